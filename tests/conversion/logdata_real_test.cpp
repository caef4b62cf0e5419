// Real logger logs, walked as a host walks them, against GPSBabel's reading of them.
#include <gtest/gtest.h>

#include "ZentravComm.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

const std::string kLogs = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/";

TEST(RealLoggerLogTest, EveryPointOfGpsbabelsReading) {
    struct Case {
        const char *log;
        size_t points;
        uint32_t mask;
    } cases[] = {
        {"mtk_logger", 817, 0x000E107F},
        // Signal-to-noise ratio without elevation and azimuth.
        {"mtk_logger_bt-qt1000xt", 585, 0x000B3E3F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        std::string log = kLogs + c.log + ".bin";
        if (!FileExists(log))
            GTEST_SKIP() << "real logs not found in " << kLogs;
        FILE *file = fopen(log.c_str(), "rb");
        uint32_t mask = 0;
        EXPECT_TRUE(IsSectValid(file, 0, &mask));
        EXPECT_EQ(c.mask, mask);
        fclose(file);

        std::vector<LogPointRecord> points = WalkLog(log);
        EXPECT_EQ(c.points, points.size());
        EXPECT_EQ("", CompareWithMtkCsv(points, ReadFile(kLogs + c.log + ".csv")));
    }
}

TEST(RealLoggerLogTest, SectorTime) {
    std::string log = kLogs + "mtk_logger.bin";
    if (!FileExists(log))
        GTEST_SKIP() << "real logs not found in " << kLogs;
    FILE *file = fopen(log.c_str(), "rb");
    EXPECT_EQ(1201439002, GetSectorTime(file, 0)); // 2008-01-27 13:03:22 UTC
    fclose(file);
}

} // namespace
