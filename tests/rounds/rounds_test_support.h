// The record files of the rounds tests.
#ifndef ZENTRAV_TESTS_ROUNDS_SUPPORT_H
#define ZENTRAV_TESTS_ROUNDS_SUPPORT_H

#include <cstring>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "support/files.h"
#include "support/rounds_fixture.h"

namespace rounds_test {

inline std::vector<DevRecordEntry> Entries(const std::vector<TestEntry> &entries) {
    std::string bytes = RecordFileBytes(entries, false);
    std::vector<DevRecordEntry> out(entries.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

inline std::string Expected(const std::string &name) {
    return zentrav_test::ReadFile(std::string(ZENTRAV_ROUNDS_EXPECTED) + "/" + name);
}

} // namespace rounds_test

#endif
