// The NMEA text, byte for byte, against the vsnprintf-and-strftime writer it replaced
// (reference_nmea.cpp): points of every kind of value, every sentence alone and all
// together, whole logs, and the host's rounding mode and locale.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "reference_writer.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

double DoubleOfBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values that printing gets wrong most easily: ties at one to six decimals, the ends of
// the fast range, non-finite values; then random ones.
class Values {
  public:
    explicit Values(uint64_t seed) : random_(seed) {}

    double Next() {
        static const double kEdges[] = {0.0,
                                        -0.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        HUGE_VAL,
                                        -HUGE_VAL,
                                        DBL_MAX,
                                        -DBL_MAX,
                                        DBL_MIN,
                                        DoubleOfBits(1),
                                        -DoubleOfBits(1),
                                        1.0 / 128,
                                        3.0 / 128,
                                        -5.0 / 128,
                                        0.25,
                                        0.75,
                                        -0.25,
                                        0.125,
                                        0.5,
                                        1.5,
                                        2.5,
                                        -2.5,
                                        0.05,
                                        0.15,
                                        0.0000005,
                                        9.9999995,
                                        99.95,
                                        999.95,
                                        99999.95,
                                        999999999.9999999,
                                        1e9,
                                        -1e9,
                                        1e9 - 1.0 / 1024,
                                        123456789.125,
                                        4294967295.5,
                                        1e15,
                                        1e300,
                                        5743.174857,
                                        1200.982325,
                                        -3351.36,
                                        15112.9,
                                        7.0e-45,
                                        2.2e-16,
                                        1e-7};
        if (edge_ < sizeof kEdges / sizeof kEdges[0])
            return kEdges[edge_++];
        switch (random_() % 5) {
        case 0:
            return DoubleOfBits(random_());
        case 1: // a tie at some number of decimals
            return static_cast<double>((static_cast<int64_t>(random_() % 2000001) - 1000000) | 1) /
                   std::ldexp(1.0, static_cast<int>(random_() % 24));
        case 2:
            return std::uniform_real_distribution<double>(-18000.0, 18000.0)(random_);
        case 3:
            return static_cast<float>(
                std::uniform_real_distribution<double>(-180.0, 180.0)(random_));
        default:
            return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random_),
                              static_cast<int>(random_() % 80) - 40);
        }
    }
    uint64_t Bits() { return random_(); }

  private:
    std::mt19937_64 random_;
    size_t edge_ = 0;
};

LogPointRecord RandomPoint(Values &values) {
    LogPointRecord point;
    auto *bytes = reinterpret_cast<uint8_t *>(&point);
    for (size_t i = 0; i < sizeof point; ++i)
        bytes[i] = static_cast<uint8_t>(values.Bits());
    point.latitude = values.Next();
    point.longitude = values.Next();
    point.height = static_cast<float>(values.Next());
    point.speed = static_cast<float>(values.Next());
    point.heading = static_cast<float>(values.Next());
    // Satellites of both constellations, in use or not, in most points.
    if (values.Bits() % 4 != 0)
        for (LogSatellite &satellite : point.satellites) {
            satellite.number = static_cast<uint8_t>(values.Bits() % 100);
            satellite.inUse = static_cast<uint8_t>(values.Bits() % 3);
        }
    return point;
}

std::string Written(const std::function<void(FILE *)> &write) {
    FILE *stream = tmpfile();
    write(stream);
    std::string text = StreamText(stream);
    fclose(stream);
    return text;
}

std::string Reference(const LogPointRecord &point, uint32_t mask) {
    return Written([&](FILE *stream) { ReferenceNmea(stream, point, mask); });
}

std::string Library(const LogPointRecord &point, uint32_t mask) {
    return Written([&](FILE *stream) { MtkPktToNmea(stream, point, mask); });
}

std::string Text(const LogPointRecord &point, uint32_t mask) {
    std::vector<char> text(ZENTRAV_NMEA_POINT_TEXT_MAX);
    int length = MtkPktToNmeaText(text.data(), static_cast<int>(text.size()), &point, mask);
    return length < 0 ? std::string("(failed)")
                      : std::string(text.data(), static_cast<size_t>(length));
}

// Every sentence alone and all of them, over edge and random points.
void ExpectPointsAsReference(uint64_t seed, int count) {
    Values values(seed);
    for (int i = 0; i < count; ++i) {
        LogPointRecord point = RandomPoint(values);
        for (uint32_t mask : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x3Fu}) {
            std::string expected = Reference(point, mask);
            ASSERT_EQ(expected, Library(point, mask)) << "point " << i << ", mask " << mask;
            ASSERT_EQ(expected, Text(point, mask)) << "point " << i << ", mask " << mask;
        }
    }
}

TEST(NmeaBytes, PointsOfEveryKindAsTheReference) {
    ExpectPointsAsReference(29, 5000);
}

TEST(NmeaBytes, WholeLogsAsTheReference) {
    std::vector<std::string> logs;
    for (const char *name : {"mtk_logger.bin", "mtk_logger_bt-qt1000xt.bin"}) {
        std::string path = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/" + name;
        if (FileExists(path))
            logs.push_back(path);
    }
    // A generated log too, present without the real ones: format changes and satellites.
    MtkLogWriter writer;
    const uint32_t kFormats[] = {0x000B3E3F, 0x0007FFFF, 0x0000003D};
    for (int sector = 0; sector < 3; ++sector) {
        writer.BeginSector(kFormats[sector]);
        for (int i = 0; i < 200; ++i) {
            MtkPoint point;
            point.time = static_cast<uint32_t>(1436957606 + 7919 * i + 86400 * 400 * sector);
            point.valid = static_cast<uint16_t>(i % 5 == 0 ? 0x0001 : 0x0002);
            point.latitude = -52.634804 + 0.37 * i;
            point.longitude = 171.263404 - 0.91 * i;
            point.height = static_cast<float>(i - 30);
            point.speed = static_cast<float>(i % 13) * 0.5f;
            point.pdop = static_cast<int16_t>(i * 7);
            point.hdop = static_cast<int16_t>(i * 3);
            point.vdop = 100;
            point.milliseconds = static_cast<int16_t>(i * 5);
            for (int s = 0; s < i % 12; ++s) {
                MtkSatellite satellite;
                satellite.number = static_cast<uint8_t>(s * 7 + 1);
                satellite.inUse = s % 2 != 0;
                satellite.snr = static_cast<int16_t>(20 + s);
                point.satellites.push_back(satellite);
            }
            point.satellitesInView = static_cast<uint8_t>(point.satellites.size());
            writer.Point(point);
        }
    }
    ScratchDir folder;
    logs.push_back(folder / "generated-log.bin");
    WriteFile(logs.back(), writer.Finish());

    for (const std::string &path : logs) {
        for (uint32_t mask : {0x3Fu, 0x35u}) {
            std::string expected, actual, text;
            long points = 0;
            ForEachLogPoint(path, [&](const LogPointRecord &point) {
                expected += Reference(point, mask);
                actual += Library(point, mask);
                text += Text(point, mask);
                ++points;
            });
            EXPECT_GT(points, 0) << path;
            EXPECT_EQ(expected, actual) << path << ", mask " << mask;
            EXPECT_EQ(expected, text) << path << ", mask " << mask;
        }
    }
}

// Outside the C locale's point and rounding to nearest, printf writes the numbers.
TEST(NmeaBytes, RoundingModeOfTheHostIsFollowed) {
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        ExpectPointsAsReference(31, 300);
        std::fesetround(FE_TONEAREST);
    }
}

TEST(NmeaBytes, LocaleOfTheHostIsFollowed) {
    const char *comma = nullptr;
    for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    if (comma == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    ExpectPointsAsReference(37, 300);
    std::setlocale(LC_NUMERIC, "C");
}

TEST(NmeaBytes, TextNeedsItsRoom) {
    LogPointRecord point;
    std::memset(&point, 0, sizeof point);
    std::vector<char> text(ZENTRAV_NMEA_POINT_TEXT_MAX);
    EXPECT_EQ(MtkPktToNmeaText(text.data(), ZENTRAV_NMEA_POINT_TEXT_MAX - 1, &point, 0x3F), -1);
    EXPECT_EQ(MtkPktToNmeaText(nullptr, ZENTRAV_NMEA_POINT_TEXT_MAX, &point, 0x3F), -1);
    EXPECT_EQ(MtkPktToNmeaText(text.data(), ZENTRAV_NMEA_POINT_TEXT_MAX, nullptr, 0x3F), -1);
    EXPECT_EQ(MtkPktToNmeaText(text.data(), ZENTRAV_NMEA_POINT_TEXT_MAX, &point, 0), 8);
    EXPECT_EQ(std::string(text.data(), 8), "[Time]\r\n");
}

} // namespace
