// The conversion tests' zones: a test body runs in a child process whose environment has
// the zone (conversion_test::RunInZone); its failures fail the test.
#ifndef ZENTRAV_TESTS_CONVERSION_IN_ZONE_H
#define ZENTRAV_TESTS_CONVERSION_IN_ZONE_H

#include <gtest/gtest.h>

#include <functional>

#include "support/conversion_support.h"

namespace conversion_test {

inline void InZone(const char *zone, const std::function<void()> &body) {
    int result = RunInZone(zone, [&body] {
        // Only the child's own failures: the test may have failed before.
        const ::testing::TestResult *test =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int before = test->total_part_count();
        body();
        for (int i = before; i < test->total_part_count(); ++i) {
            if (test->GetTestPartResult(i).failed()) {
                return 1;
            }
        }
        return 0;
    });
    EXPECT_EQ(0, result) << "in the zone " << (zone != nullptr ? zone : "(TZ unset)");
}

} // namespace conversion_test

#endif
