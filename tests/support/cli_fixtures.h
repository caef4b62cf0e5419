// Files the zentrav tests make: update files for flash, and a short round of record
// entries.
#ifndef ZENTRAV_TESTS_SUPPORT_CLI_FIXTURES_H
#define ZENTRAV_TESTS_SUPPORT_CLI_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/record_entries.h"

namespace cli_fixtures {

struct Child {
    uint32_t address;
    std::string data;
    int checksumError = 0; // added to the checksum field
};

// An update file: the count, 40 bytes, the child offsets, up to the 1184-byte head; then
// each child's 16-byte descriptor (address, length, byte sum, unused) and its data.
inline std::string UpdateFile(const std::vector<Child> &children,
                              uint32_t countField = 0xFFFFFFFF) {
    std::string head;
    AppendLittleEndian(
        head, countField != 0xFFFFFFFF ? countField : static_cast<uint32_t>(children.size()), 4);
    head += std::string(40, '\0');
    std::string body;
    uint32_t offset = 1184;
    for (const Child &child : children) {
        AppendLittleEndian(head, offset, 4);
        uint32_t sum = 0;
        for (unsigned char c : child.data) {
            sum += c;
        }
        std::string descriptor;
        AppendLittleEndian(descriptor, child.address, 4);
        AppendLittleEndian(descriptor, static_cast<uint32_t>(child.data.size()), 4);
        AppendLittleEndian(descriptor, sum + static_cast<uint32_t>(child.checksumError), 4);
        AppendLittleEndian(descriptor, 0, 4);
        body += descriptor + child.data;
        offset += static_cast<uint32_t>(descriptor.size() + child.data.size());
    }
    head.resize(1184, '\0');
    return head + body;
}

using ::kMorning;

} // namespace cli_fixtures

#endif
