// Standard NMEA sentences into the standard-sentence area (1448 to 1575) of the record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "replies/replies.h"
#include "sentence.h"

namespace {

constexpr size_t kAreaStart = 1448;
constexpr size_t kAreaEnd = 1576;

int Standard(const std::string &body, DeviceInfoRecord &record) {
    std::string sentence = Framed(body);
    return ParseStandardSentence(0, 0, 0x0200, sentence.c_str(), static_cast<int>(sentence.size()),
                                 &record);
}

// A record whose every byte is 0xA5, so bytes a parser must not touch stand out.
DeviceInfoRecord PatternRecord() {
    DeviceInfoRecord record;
    memset(&record, 0xA5, sizeof record);
    return record;
}

bool OutsideAreaIsPattern(const DeviceInfoRecord &record) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if ((i < kAreaStart || i >= kAreaEnd) && bytes[i] != 0xA5)
            return false;
    return true;
}

bool AreaIsZeroFrom(const DeviceInfoRecord &record, size_t from) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
    for (size_t i = from; i < kAreaEnd; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(NmeaRmc, AllFields) {
    DeviceInfoRecord record = PatternRecord();
    EXPECT_EQ(
        Standard("$GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E", record), 1);
    const RmcFields &rmc = record.rmc;
    EXPECT_EQ(record.nmeaKind, ZENTRAV_NMEA_KIND_RMC);
    EXPECT_EQ(rmc.rmcTime, 81020);
    EXPECT_EQ(rmc.rmcStatus, 'A');
    EXPECT_DOUBLE_EQ(rmc.rmcLatitude, 5130.12);
    EXPECT_DOUBLE_EQ(rmc.rmcLongitude, 7.5);
    EXPECT_FLOAT_EQ(rmc.rmcSpeed, 5.5f);
    EXPECT_FLOAT_EQ(rmc.rmcCourse, 90.0f);
    EXPECT_EQ(rmc.rmcDate, 150623);
    EXPECT_FLOAT_EQ(rmc.rmcVariation, 2.0f);
    EXPECT_EQ(rmc.rmcVariationSense, 'E');
    for (uint8_t b : rmc.reserved1458)
        EXPECT_EQ(b, 0);
    EXPECT_TRUE(OutsideAreaIsPattern(record));
    EXPECT_TRUE(AreaIsZeroFrom(record, 1504));
}

TEST(NmeaRmc, Hemispheres) {
    const struct {
        const char *ns;
        const char *ew;
        double latitude;
        double longitude;
    } cases[] = {
        {"N", "E", 5130.12, 7.5},   {"S", "W", -5130.12, -7.5}, {"s", "w", 5130.12, 7.5},
        {"SS", "WE", 5130.12, 7.5}, {"", "", 5130.12, 7.5},
    };
    for (const auto &c : cases) {
        DeviceInfoRecord record = PatternRecord();
        Standard(std::string("$GNRMC,081020.000,A,5130.1200,") + c.ns + ",00007.5000," + c.ew +
                     ",5.5,90.0,150623,,",
                 record);
        EXPECT_DOUBLE_EQ(record.rmc.rmcLatitude, c.latitude) << c.ns;
        EXPECT_DOUBLE_EQ(record.rmc.rmcLongitude, c.longitude) << c.ew;
    }
}

TEST(NmeaRmc, EmptyFields) {
    DeviceInfoRecord record = PatternRecord();
    EXPECT_EQ(Standard("$GNRMC,,V,,,,,,,,,", record), 1);
    EXPECT_EQ(record.nmeaKind, ZENTRAV_NMEA_KIND_RMC);
    EXPECT_EQ(record.rmc.rmcStatus, 'V');
    EXPECT_EQ(record.rmc.rmcVariationSense, 0);
    EXPECT_EQ(record.rmc.rmcTime, 0);
    EXPECT_EQ(record.rmc.rmcLatitude, 0.0);
    EXPECT_EQ(record.rmc.rmcSpeed, 0.0f);
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

TEST(NmeaRmc, EmptyStatusIsZero) {
    DeviceInfoRecord record = PatternRecord();
    Standard("$GPRMC,081020.000,,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E", record);
    EXPECT_EQ(record.rmc.rmcStatus, 0);
}

// The mode indicator of NMEA 2.3 is not read.
TEST(NmeaRmc, ModeIndicatorIgnored) {
    DeviceInfoRecord record = PatternRecord();
    Standard("$GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,,,A", record);
    EXPECT_EQ(record.rmc.rmcVariationSense, 0);
    EXPECT_TRUE(AreaIsZeroFrom(record, 1504));
}

TEST(NmeaGsa, TwentyFourSatelliteFields) {
    DeviceInfoRecord record = PatternRecord();
    std::string body = "$GPGSA,A,3,04,05,,09,12";
    for (int i = 0; i < 19; ++i)
        body += ",";
    body += ",2.5,1.3,2.1";
    EXPECT_EQ(Standard(body, record), 1);
    const GsaFields &gsa = record.gsa;
    EXPECT_EQ(record.nmeaKind, ZENTRAV_NMEA_KIND_GSA);
    EXPECT_EQ(gsa.gsaMode, 'A');
    EXPECT_EQ(gsa.gsaFixType, 3);
    const int32_t expected[24] = {4, 5, 9, 12};
    EXPECT_EQ(memcmp(gsa.gsaSatellites, expected, sizeof expected), 0);
    EXPECT_FLOAT_EQ(gsa.gsaPdop, 2.5f);
    EXPECT_FLOAT_EQ(gsa.gsaHdop, 1.3f);
    EXPECT_FLOAT_EQ(gsa.gsaVdop, 2.1f);
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

// The base standard's 12 fields: the DOP fields are taken as satellites, then the VDOP
// text is converted again for every read that finds no field.
TEST(NmeaGsa, TwelveSatelliteFields) {
    DeviceInfoRecord record = PatternRecord();
    EXPECT_EQ(Standard("$GNGSA,M,2,01,02,03,,,,,,,,,,5.7,3.2,4.8", record), 1);
    const GsaFields &gsa = record.gsa;
    EXPECT_EQ(gsa.gsaMode, 'M');
    EXPECT_EQ(gsa.gsaFixType, 2);
    const int32_t expected[24] = {1, 2, 3, 5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    EXPECT_EQ(memcmp(gsa.gsaSatellites, expected, sizeof expected), 0);
    EXPECT_FLOAT_EQ(gsa.gsaPdop, 4.8f);
    EXPECT_FLOAT_EQ(gsa.gsaHdop, 4.8f);
    EXPECT_FLOAT_EQ(gsa.gsaVdop, 4.8f);
}

// No more than 24 entries, however many fields the sentence carries.
TEST(NmeaGsa, ExtraFieldsTakeNoEntries) {
    DeviceInfoRecord record = PatternRecord();
    std::string body = "$GPGSA,A,3";
    for (int i = 1; i <= 40; ++i)
        body += "," + std::to_string(i);
    Standard(body, record);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(record.gsa.gsaSatellites[i], i + 1);
    EXPECT_FLOAT_EQ(record.gsa.gsaPdop, 25.0f);
    EXPECT_FLOAT_EQ(record.gsa.gsaVdop, 27.0f);
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

std::string GsvSentence(const char *address, int count, int number, int inView, int groupsSent) {
    std::string body = std::string(address) + "," + std::to_string(count) + "," +
                       std::to_string(number) + "," + std::to_string(inView);
    for (int g = 0; g < groupsSent; ++g)
        for (int v = 0; v < 4; ++v)
            body += "," + std::to_string((g + 1) * 10 + v);
    return body;
}

struct GsvCase {
    int count;
    int number;
    int inView;
    int groupsSent;
    int groupsStored;
};

void PrintTo(const GsvCase &c, std::ostream *os) {
    *os << c.count << "," << c.number << "," << c.inView;
}

// Groups stored: four before the last sentence, what is left of inView in the last one,
// never more than the six that fit before offset 1576.
const GsvCase kGsvCases[] = {
    {3, 1, 11, 4, 4},  {3, 2, 11, 4, 4},
    {3, 3, 11, 3, 3},  {1, 1, 0, 0, 0},
    {3, 3, 8, 0, 0},   {2, 2, 7, 3, 3},
    {1, 1, 6, 6, 6},   {1, 1, 9, 9, 6},
    {1, 1, 999, 9, 6}, {-2147483647 - 1, 0, 5, 6, 6},
};

class NmeaGsv : public testing::TestWithParam<GsvCase> {};

TEST_P(NmeaGsv, GroupCount) {
    const GsvCase &c = GetParam();
    DeviceInfoRecord record = PatternRecord();
    EXPECT_EQ(Standard(GsvSentence("$GPGSV", c.count, c.number, c.inView, c.groupsSent), record),
              1);
    const GsvFields &gsv = record.gsv;
    EXPECT_EQ(record.nmeaKind, ZENTRAV_NMEA_KIND_GSV);
    EXPECT_EQ(gsv.gsvMessageCount, c.count);
    EXPECT_EQ(gsv.gsvMessageNumber, c.number);
    EXPECT_EQ(gsv.gsvInView, c.inView);
    for (int g = 0; g < c.groupsStored; ++g)
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(gsv.gsvSatellites[g][v], (g + 1) * 10 + v) << "group " << g;
    EXPECT_TRUE(AreaIsZeroFrom(record, 1468 + 16 * static_cast<size_t>(c.groupsStored)));
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

INSTANTIATE_TEST_SUITE_P(Replies, NmeaGsv, testing::ValuesIn(kGsvCases),
                         [](const testing::TestParamInfo<GsvCase> &info) {
                             const GsvCase &c = info.param;
                             return CaseName(info.index, std::to_string(c.count) + "_" +
                                                             std::to_string(c.number) + "_" +
                                                             std::to_string(c.inView));
                         });

// The last group read short: missing fields convert the previous text again.
TEST(NmeaGsvGroups, MissingGroupFieldsRepeatThePreviousField) {
    DeviceInfoRecord record = PatternRecord();
    Standard("$GPGSV,1,1,02,05,40,120,35,07", record);
    const int32_t expected[2][4] = {{5, 40, 120, 35}, {7, 7, 7, 7}};
    EXPECT_EQ(memcmp(record.gsv.gsvSatellites, expected, sizeof expected), 0);
}

struct AddressCase {
    const char *body;
    int result;
    int kind;
};

void PrintTo(const AddressCase &c, std::ostream *os) {
    *os << c.body;
}

const AddressCase kAddressCases[] = {
    {"$GLGSV,1,1,01,65,10,20,30", 1, 3},
    {"$GNGSV,1,1,01,65,10,20,30", 0, 0},
    {"$GLRMC,,A,,,,,,,,,", 0, 0},
    {"$GLGSA,A,3", 0, 0},
    {"$GPGGA,081020.000,5130.1200,N,00007.5000,E,1,08,0.9,45.0,M,47.0,M,,", 0, 0},
    {"$PMTK001,604,3", 0, 0},
    {"$PZRV997,0,a,b,c", 0, 0},
    {"$GPRM", 0, 0},
    {"", 0, 0},
};

class NmeaAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(NmeaAddress, RecognisedTalkersOnly) {
    const AddressCase &c = GetParam();
    DeviceInfoRecord record = PatternRecord();
    EXPECT_EQ(Standard(c.body, record), c.result);
    EXPECT_EQ(record.nmeaKind, c.kind);
    if (c.result == 0) {
        EXPECT_TRUE(AreaIsZeroFrom(record, kAreaStart));
    }
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

INSTANTIATE_TEST_SUITE_P(Replies, NmeaAddress, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase> &info) {
                             return CaseName(info.index, info.param.body);
                         });

TEST(NmeaArea, LastSentenceOnly) {
    DeviceInfoRecord record = PatternRecord();
    Standard(GsvSentence("$GPGSV", 1, 1, 6, 6), record);
    Standard("$GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E", record);
    EXPECT_EQ(record.nmeaKind, ZENTRAV_NMEA_KIND_RMC);
    EXPECT_TRUE(AreaIsZeroFrom(record, 1504));
    EXPECT_EQ(record.rmc.rmcStatus, 'A');
    for (uint8_t b : record.rmc.reserved1484)
        EXPECT_EQ(b, 0);
}

// Bytes after the length are not part of the sentence, even when they look like fields.
TEST(NmeaArea, ReadsStopAtTheLength) {
    DeviceInfoRecord record = PatternRecord();
    const char text[] = "$GPGSV,1,1,04,05,40,120,35";
    EXPECT_EQ(ParseStandardSentence(0, 0, 0x0200, text, 14, &record), 1); // "$GPGSV,1,1,04,"
    EXPECT_EQ(record.gsv.gsvInView, 4);
    const int32_t expected[4] = {4, 4, 4, 4};
    EXPECT_EQ(memcmp(record.gsv.gsvSatellites[0], expected, sizeof expected), 0);
}

TEST(NmeaArea, OverlongFieldIsCut) {
    DeviceInfoRecord record = PatternRecord();
    std::string digits(400, '1');
    Standard("$GPRMC," + digits + ",A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E", record);
    EXPECT_EQ(record.rmc.rmcStatus, 'A');
    EXPECT_DOUBLE_EQ(record.rmc.rmcLatitude, 5130.12);
    EXPECT_TRUE(OutsideAreaIsPattern(record));
}

} // namespace
