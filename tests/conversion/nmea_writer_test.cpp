// Log point to NMEA: sentence texts and checksums.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "ZentravComm.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

// 2022-07-18 12:34:56 UTC.
constexpr uint32_t kJuly2022 = 1658147696;

LogPointRecord ExamplePoint() {
    LogPointRecord point;
    std::memset(&point, 0, sizeof point);
    point.time = kJuly2022;
    point.fix.milliseconds = 250;
    point.latitude = 47.5;
    point.longitude = 8.25;
    point.speed = 36;
    point.heading = 90;
    point.fix.valid = 0x0002;
    return point;
}

std::string Nmea(const LogPointRecord &point, uint32_t mask) {
    FILE *stream = tmpfile();
    MtkPktToNmea(stream, point, mask);
    std::string text = StreamText(stream);
    fclose(stream);
    return text;
}

// Appends the checksum of a sentence written up to its "*".
std::string WithChecksum(const std::string &sentence) {
    unsigned sum = 0;
    for (size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    char digits[3];
    snprintf(digits, sizeof digits, "%02X", sum);
    return sentence + digits + "\r\n";
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(MtkPktToNmeaTest, WorkedExamples) {
    LogPointRecord point = ExamplePoint();
    EXPECT_EQ("[Time]\r\n" +
                  WithChecksum("$GPRMC,123456.250,A,4730.000000,N,815.000000,E,019.4,090.0,"
                               "180722,,,*"),
              Nmea(point, 0x10));
    EXPECT_EQ("[Time]\r\n" + WithChecksum("$GPVTG,090.00,T,,M,019.4,N,036.0,K*"),
              Nmea(point, 0x20));
    // The checksum digits themselves, computed apart from the library once.
    EXPECT_EQ("[Time]\r\n$GPVTG,090.00,T,,M,019.4,N,036.0,K*50\r\n", Nmea(point, 0x20));
}

TEST(MtkPktToNmeaTest, EverySentenceOfOnePoint) {
    LogPointRecord point = ExamplePoint();
    point.height = 432.125f;
    point.pdop = 232;
    point.hdop = 209;
    point.vdop = 100;
    point.satellitesUsed = 3;
    const struct {
        uint8_t number, inUse;
        int16_t elevation, azimuth, snr;
    } satellites[] = {{14, 1, 45, 270, 35},
                      {70, 0, 5, 7, 0},
                      {6, 1, 89, 359, 29},
                      {31, 1, -3, 1, 16},
                      {120, 1, 9, 9, 9}};
    int i = 0;
    for (const auto &s : satellites) {
        point.satellites[i].number = s.number;
        point.satellites[i].inUse = s.inUse;
        point.satellites[i].elevation = s.elevation;
        point.satellites[i].azimuth = s.azimuth;
        point.satellites[i].snr = s.snr;
        ++i;
    }
    EXPECT_EQ("[Time]\r\n" +
                  WithChecksum("$GPGGA,123456.250,4730.000000,N,00815.000000,E,1,03,2.1,432.125,"
                               "M,0.0,M,0.0,0*") +
                  WithChecksum("$GPGLL,4730.000000,N,815.000000,E,123456.250,A,A*") +
                  WithChecksum("$GPGSA,A,3,14,06,31,120,,,,,,,,,,,,,,,,,,,,,2.3,2.1,1.0*") +
                  WithChecksum("$GPGSV,1,1,03,06,89,359,29,14,45,270,35,31,-3,001,16*") +
                  WithChecksum("$GLGSV,1,1,01,70,05,007,00*") +
                  WithChecksum("$GPRMC,123456.250,A,4730.000000,N,815.000000,E,019.4,090.0,"
                               "180722,,,*") +
                  WithChecksum("$GPVTG,090.00,T,,M,019.4,N,036.0,K*"),
              Nmea(point, 0x3F));
}

TEST(MtkPktToNmeaTest, MaskSelectsSentences) {
    LogPointRecord point = ExamplePoint();
    point.satellites[0].number = 3;
    EXPECT_EQ("[Time]\r\n", Nmea(point, 0));
    EXPECT_EQ("[Time]\r\n", Nmea(point, 0xFFFFFFC0)); // bits above 5 name nothing
    struct Case {
        uint32_t mask;
        std::vector<std::string> prefixes;
    } cases[] = {
        {0x01, {"$GPGGA"}},
        {0x02, {"$GPGLL"}},
        {0x04, {"$GPGSA"}},
        {0x08, {"$GPGSV"}},
        {0x21, {"$GPGGA", "$GPVTG"}},
        {0x3F, {"$GPGGA", "$GPGLL", "$GPGSA", "$GPGSV", "$GPRMC", "$GPVTG"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<std::string> lines = Lines(Nmea(point, c.mask));
        ASSERT_EQ(c.prefixes.size() + 1, lines.size());
        EXPECT_EQ("[Time]", lines[0]);
        for (size_t i = 0; i < c.prefixes.size(); ++i)
            EXPECT_EQ(c.prefixes[i], lines[i + 1].substr(0, 6));
    }
}

TEST(MtkPktToNmeaTest, Coordinates) {
    struct Case {
        double latitude, longitude;
        const char *gga, *gll;
    } cases[] = {
        {5.5, 8.25, "0530.000000,N,00815.000000,E", "530.000000,N,815.000000,E"},
        {-33.5, -151.75, "3330.000000,S,15145.000000,W", "3330.000000,S,15145.000000,W"},
        {0, 0, "0000.000000,S,00000.000000,W", "0.000000,S,00.000000,W"},
        {0.05, 179.999, "0003.000000,N,17959.940000,E", "3.000000,N,17959.940000,E"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gga);
        LogPointRecord point = ExamplePoint();
        point.latitude = c.latitude;
        point.longitude = c.longitude;
        std::vector<std::string> lines = Lines(Nmea(point, 0x13));
        ASSERT_EQ(4u, lines.size());
        EXPECT_TRUE(StartsWith(lines[1], std::string("$GPGGA,123456.250,") + c.gga + ",1,"))
            << lines[1];
        EXPECT_TRUE(StartsWith(lines[2], std::string("$GPGLL,") + c.gll + ",123456.250,"))
            << lines[2];
        EXPECT_TRUE(StartsWith(lines[3], std::string("$GPRMC,123456.250,A,") + c.gll + ","))
            << lines[3];
    }
}

// One fix-quality field and one status letter, whatever the flags: the highest fix bit
// (0 to 8) decides; flags without one count as a standard fix.
TEST(MtkPktToNmeaTest, ValidityFlags) {
    struct Case {
        uint16_t valid;
        const char *quality;
        char status;
    } cases[] = {
        {0x0001, "0", 'V'}, {0x0002, "1", 'A'}, {0x0000, "1", 'A'},
        {0x0004, "2", 'A'}, {0x0006, "2", 'A'}, {0x0003, "1", 'A'},
        {0x0100, "8", 'A'}, {0x0200, "1", 'A'}, {0xFFFF, "8", 'A'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.valid);
        LogPointRecord point = ExamplePoint();
        point.fix.valid = static_cast<int16_t>(c.valid);
        std::vector<std::string> lines = Lines(Nmea(point, 0x13));
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ(WithChecksum("$GPGGA,123456.250,4730.000000,N,00815.000000,E," +
                               std::string(c.quality) + ",00,0.0,000.000,M,0.0,M,0.0,0*"),
                  lines[1] + "\r\n");
        EXPECT_EQ(WithChecksum(std::string("$GPGLL,4730.000000,N,815.000000,E,123456.250,") +
                               c.status + ",A*"),
                  lines[2] + "\r\n");
        EXPECT_EQ(WithChecksum(std::string("$GPRMC,123456.250,") + c.status +
                               ",4730.000000,N,815.000000,E,019.4,090.0,180722,,,*"),
                  lines[3] + "\r\n");
    }
}

TEST(MtkPktToNmeaTest, SatellitesInView) {
    LogPointRecord point = ExamplePoint();
    // Nine GPS satellites stored out of order, one GLONASS one, one of neither kind.
    const uint8_t numbers[] = {9, 1, 8, 2, 7, 3, 6, 4, 5, 70, 120};
    for (size_t i = 0; i < sizeof numbers; ++i) {
        point.satellites[i].number = numbers[i];
        point.satellites[i].elevation = static_cast<int16_t>(numbers[i] * 2);
        point.satellites[i].azimuth = static_cast<int16_t>(numbers[i] * 3);
        point.satellites[i].snr = static_cast<int16_t>(numbers[i] + 10);
    }
    EXPECT_EQ("[Time]\r\n" +
                  WithChecksum("$GPGSV,3,1,09,01,02,003,11,02,04,006,12,03,06,009,13,04,08,012,"
                               "14*") +
                  WithChecksum("$GPGSV,3,2,09,05,10,015,15,06,12,018,16,07,14,021,17,08,16,024,"
                               "18*") +
                  WithChecksum("$GPGSV,3,3,09,09,18,027,19*") +
                  WithChecksum("$GLGSV,1,1,01,70,140,210,80*"),
              Nmea(point, 0x08));

    // The constellation edges.
    LogPointRecord edges = ExamplePoint();
    const uint8_t borders[] = {54, 55, 64, 65, 96, 97, 192, 193, 200, 201};
    for (size_t i = 0; i < sizeof borders; ++i)
        edges.satellites[i].number = borders[i];
    std::vector<std::string> lines = Lines(Nmea(edges, 0x08));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(WithChecksum("$GPGSV,1,1,03,54,00,000,00,193,00,000,00,200,00,000,00*"),
              lines[1] + "\r\n");
    EXPECT_EQ(WithChecksum("$GLGSV,1,1,02,65,00,000,00,96,00,000,00*"), lines[2] + "\r\n");

    // No satellite at all: no GSV sentence.
    EXPECT_EQ("[Time]\r\n", Nmea(ExamplePoint(), 0x08));
}

TEST(MtkPktToNmeaTest, ActiveSatellites) {
    LogPointRecord point = ExamplePoint();
    for (int i = 0; i < 30; ++i) {
        point.satellites[i].number = static_cast<uint8_t>(i + 1);
        point.satellites[i].inUse = 1;
    }
    std::vector<std::string> lines = Lines(Nmea(point, 0x04));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(WithChecksum("$GPGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,"
                           "20,21,22,23,24,0.0,0.0,0.0*"),
              lines[1] + "\r\n");

    struct Case {
        int used;
        int fixType;
    } cases[] = {{0, 1}, {1, 2}, {3, 2}, {4, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.used);
        LogPointRecord some = ExamplePoint();
        // In-use flags other than 1 do not count.
        some.satellites[0].number = 40;
        some.satellites[0].inUse = 2;
        for (int i = 0; i < c.used; ++i) {
            some.satellites[i + 1].number = static_cast<uint8_t>(i + 1);
            some.satellites[i + 1].inUse = 1;
        }
        std::string line = Lines(Nmea(some, 0x04))[1];
        EXPECT_EQ("$GPGSA,A," + std::to_string(c.fixType) + ",", line.substr(0, 11));
        EXPECT_EQ(std::string::npos, line.find(",40,"));
        // Always 24 satellite slots between the fix type and the dilutions.
        size_t commas = 0;
        for (char ch : line)
            commas += ch == ',';
        EXPECT_EQ(2u + 1 + 24 + 2, commas);
    }
}

// The caller's record is copied in: nothing it holds changes, the satellites' order
// included.
TEST(MtkPktToNmeaTest, RecordIsLeftAsItWas) {
    LogPointRecord point = ExamplePoint();
    point.satellites[0].number = 9;
    point.satellites[1].number = 2;
    LogPointRecord before = point;
    Nmea(point, 0x3F);
    EXPECT_EQ(0, std::memcmp(&before, &point, sizeof point));
    MtkPktToNmea(nullptr, point, 0x3F); // no stream: nothing happens
}

// Extreme values give whole sentences, each with its checksum.
TEST(MtkPktToNmeaTest, ExtremeValuesKeepTheirChecksums) {
    LogPointRecord point = ExamplePoint();
    point.latitude = -1.7e308;
    point.longitude = 1.7e308;
    point.height = -3.4e38f;
    point.speed = 3.4e38f;
    point.heading = -3.4e38f;
    point.fix.milliseconds = -1;
    point.time = 0xFFFFFFFFu;
    for (const std::string &line : Lines(Nmea(point, 0x3F))) {
        if (line == "[Time]")
            continue;
        SCOPED_TRACE(line.substr(0, 40));
        size_t star = line.rfind('*');
        ASSERT_NE(std::string::npos, star);
        EXPECT_EQ(star + 3, line.size());
        EXPECT_EQ(WithChecksum(line.substr(0, star + 1)), line + "\r\n");
    }
}

} // namespace
