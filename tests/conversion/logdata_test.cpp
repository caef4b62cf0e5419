// The logger log reader: sector headers, marker records and data records.
#include <gtest/gtest.h>

#include <cstring>

#include "ZentravComm.h"
#include "support/bytes.h"
#include "support/conversion_support.h"

using namespace conversion_test;
using zentrav_test::Bytes;

namespace {

// A stream holding `bytes`, positioned at its start.
class LogStream {
  public:
    explicit LogStream(const std::string &bytes) : file_(tmpfile()) {
        fwrite(bytes.data(), 1, bytes.size(), file_);
        rewind(file_);
    }
    ~LogStream() { fclose(file_); }
    LogStream(const LogStream &) = delete;
    LogStream &operator=(const LogStream &) = delete;
    FILE *get() const { return file_; }
    long position() const { return ftell(file_); }

  private:
    FILE *file_;
};

LogPointRecord WithMask(uint32_t mask) {
    LogPointRecord point;
    std::memset(&point, 0, sizeof point);
    point.formatMask = mask;
    return point;
}

// --- Sector headers ---------------------------------------------------------------------------

std::string Header(const std::string &bytes2to19, int check) {
    std::string header(512, '\xFF');
    header.replace(2, bytes2to19.size(), bytes2to19);
    header[ZENTRAV_SECTOR_MARK_OFFSET] = '*';
    header[ZENTRAV_SECTOR_CHECK_OFFSET] = static_cast<char>(check);
    header.replace(ZENTRAV_SECTOR_FILL_OFFSET, 4, "\xBB\xBB\xBB\xBB");
    return header;
}

TEST(IsSectValidTest, CheckByteIsTheOrOfTheGroups) {
    std::string zeros(14, '\0');
    struct Case {
        const char *legend;
        std::string header;
        bool valid;
        uint32_t mask;
    } cases[] = {
        {"mask 3F, settings zero", Header(Bytes({0x3F, 0, 0, 0}) + zeros, 0x3F), true, 0x3F},
        {"or, not xor", Header(Bytes({0x3F, 0, 0, 0, 0x01, 0}) + zeros.substr(2), 0x3F), true,
         0x3F},
        {"xor rejected", Header(Bytes({0x3F, 0, 0, 0, 0x01, 0}) + zeros.substr(2), 0x3E), false, 0},
        {"each group counts",
         Header(Bytes({0x01, 0, 0, 0, 0x02, 0, 0x04, 0, 0, 0, 0x08, 0, 0, 0, 0x10, 0, 0, 0}), 0x1F),
         true, 0x01},
        {"group bytes xor within", Header(Bytes({0x0F, 0x0F, 0, 0}) + zeros, 0x00), true, 0x0F0F},
        {"wrong check", Header(Bytes({0x3F, 0, 0, 0}) + zeros, 0x3E), false, 0},
        {"erased mask", Header(Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + zeros, 0x00), false, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        LogStream stream(c.header + std::string(100, '\x55'));
        uint32_t mask = 0;
        EXPECT_EQ(c.valid, IsSectValid(stream.get(), 0, &mask));
        if (c.valid || c.mask == 0xFFFFFFFF) {
            EXPECT_EQ(c.mask, mask);
        }
        EXPECT_EQ(512, stream.position());
    }
}

TEST(IsSectValidTest, FrameBytesAreChecked) {
    std::string good = Header(Bytes({0x3F, 0, 0, 0}) + std::string(14, '\0'), 0x3F);
    struct Case {
        const char *legend;
        size_t at;
        char value;
    } cases[] = {
        {"no star", ZENTRAV_SECTOR_MARK_OFFSET, '+'},
        {"BB 0", ZENTRAV_SECTOR_FILL_OFFSET, '\xBA'},
        {"BB 1", ZENTRAV_SECTOR_FILL_OFFSET + 1, '\0'},
        {"BB 2", 510, '\xBC'},
        {"BB 3", 511, '\xFF'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        std::string header = good;
        header[c.at] = c.value;
        LogStream stream(header);
        uint32_t mask = 0x1234;
        EXPECT_FALSE(IsSectValid(stream.get(), 0, &mask));
        EXPECT_EQ(0x1234u, mask);
    }
}

TEST(IsSectValidTest, HeaderAtAnOffsetAndShortFiles) {
    std::string header = SectorHeader(0x3F);
    LogStream stream(std::string(65536, '\xFF') + header + header.substr(0, 300));
    uint32_t mask = 0;
    EXPECT_TRUE(IsSectValid(stream.get(), 65536, &mask));
    EXPECT_EQ(0x3Fu, mask);
    EXPECT_EQ(65536 + 512, stream.position());
    EXPECT_FALSE(IsSectValid(stream.get(), 0, &mask));          // erased sector
    EXPECT_FALSE(IsSectValid(stream.get(), 2 * 65536, &mask));  // cut short
    EXPECT_FALSE(IsSectValid(stream.get(), 10 * 65536, &mask)); // beyond the end
    EXPECT_FALSE(IsSectValid(stream.get(), -512, &mask));
    EXPECT_FALSE(IsSectValid(nullptr, 0, &mask));
}

// --- Records --------------------------------------------------------------------------------

TEST(ParseLogDataTest, DataRecordFieldsLandAtTheirOffsets) {
    MtkPoint point;
    point.time = 0x5A000000u + 12345;
    point.valid = 0x0004;
    point.latitude = 57.719581;
    point.longitude = -12.016372;
    point.height = 98.47f;
    point.speed = 12.5f;
    point.heading = 271.5f;
    point.raw7 = 0x7777;
    point.raw8 = 0x88888888u;
    point.pdop = 232;
    point.hdop = 209;
    point.vdop = -100;
    point.satellitesInView = 9;
    point.satellitesUsed = 3;
    point.satellites = {{14, true, 45, 270, 35}, {31, false, -3, 1, 16}, {6, true, 89, 359, 29}};
    point.raw17 = 'B';
    point.milliseconds = 836;
    point.distance = 76.99;
    const uint32_t everything = 0xFFFFF;
    std::string bytes = PointBytes(point, everything);
    LogStream stream(bytes + "\xFF\xFF\xFF\xFF");

    LogPointRecord record = WithMask(everything);
    ASSERT_EQ(0u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(bytes.size(), record.byteCount);
    EXPECT_EQ(static_cast<long>(bytes.size()), stream.position());
    EXPECT_EQ(everything, record.formatMask);
    EXPECT_EQ(point.time, record.time);
    EXPECT_EQ(0x0004, record.fix.valid);
    EXPECT_EQ(point.latitude, record.latitude);
    EXPECT_EQ(point.longitude, record.longitude);
    EXPECT_EQ(point.height, record.height);
    EXPECT_EQ(point.speed, record.speed);
    EXPECT_EQ(point.heading, record.heading);
    EXPECT_EQ(0x7777, record.fix.raw7);
    EXPECT_EQ(0x88888888u, record.raw8);
    EXPECT_EQ(232, record.pdop);
    EXPECT_EQ(209, record.hdop);
    EXPECT_EQ(-100, record.vdop);
    EXPECT_EQ(9, record.satelliteCountRaw);
    EXPECT_EQ(3, record.satellitesUsed);
    EXPECT_EQ('B', record.fix.raw17);
    EXPECT_EQ(836, record.fix.milliseconds);
    EXPECT_EQ(76.99, record.distance);
    for (size_t i = 0; i < point.satellites.size(); ++i) {
        SCOPED_TRACE(i);
        const LogSatellite &got = record.satellites[i];
        EXPECT_EQ(point.satellites[i].number, got.number);
        EXPECT_EQ(point.satellites[i].inUse ? 1 : 0, got.inUse);
        EXPECT_EQ(3, got.count);
        EXPECT_EQ(point.satellites[i].elevation, got.elevation);
        EXPECT_EQ(point.satellites[i].azimuth, got.azimuth);
        EXPECT_EQ(point.satellites[i].snr, got.snr);
    }
    EXPECT_EQ(0, record.satellites[3].number);
    EXPECT_EQ(0, record.reserved22);
    EXPECT_EQ(0, record.reserved46);

    EXPECT_EQ(2u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(static_cast<long>(bytes.size()), stream.position());
}

TEST(ParseLogDataTest, RecordSizes) {
    MtkPoint point;
    point.time = 1;
    point.satellites = {{1, true, 0, 0, 10}, {2, true, 0, 0, 20}, {3, false, 0, 0, 30}};
    struct Case {
        uint32_t mask;
        size_t size;
    } cases[] = {
        {0xF, 4 + 2 + 8 + 8 + 2},
        {0x0, 2},
        {0x3F, 4 + 2 + 8 + 8 + 4 + 4 + 2},
        // Counts, then three satellites of identity and SNR.
        {0x1000 | 0x2000 | 0x10000, 2 + 3 * (4 + 2) + 2},
        // Elevation alone: no identity, so no count; the group is read once.
        {0x4000, 2 + 2},
        {0x80000 | 0x40000 | 0x20000, 8 + 2 + 2 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        std::string bytes = PointBytes(point, c.mask);
        ASSERT_EQ(c.size, bytes.size());
        LogStream stream(bytes);
        LogPointRecord record = WithMask(c.mask);
        EXPECT_EQ(0u, ParseLogData(stream.get(), &record));
        EXPECT_EQ(c.size, record.byteCount);
    }
}

TEST(ParseLogDataTest, EarlierContentsAreClearedButTheMaskIsKept) {
    LogStream stream(PointBytes(MtkPoint(), 0x1));
    LogPointRecord record;
    std::memset(&record, 0x77, sizeof record);
    record.formatMask = 0x1;
    ASSERT_EQ(0u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(0x1u, record.formatMask);
    EXPECT_EQ(0, record.fix.valid);
    EXPECT_EQ(0.0, record.latitude);
    EXPECT_EQ(0, record.satellites[31].snr);
}

TEST(ParseLogDataTest, MarkerRecords) {
    struct Case {
        const char *legend;
        std::string bytes;
        unsigned result;
        uint32_t type, value;
    } cases[] = {
        {"format change",
         Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x02, 0x3F, 0, 0, 0, 0xBB, 0xBB, 0xBB,
                0xBB}),
         1, 2, 0x3F},
        {"value bytes unchecked",
         Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x07, 0x3F, 0x99, 0, 0x80, 0xBB, 0xBB,
                0xBB, 0xBB}),
         1, 7, 0x8000993F},
        {"bad AA byte",
         Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAB, 0xAA, 0x02, 0x3F, 0, 0, 0, 0xBB, 0xBB, 0xBB,
                0xBB}),
         3, 0, 0},
        {"bad BB byte",
         Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x02, 0x3F, 0, 0, 0, 0xBB, 0xBB, 0xBA,
                0xBB}),
         3, 0, 0},
        {"cut short", Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x02, 0x3F}), 3, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        LogStream stream(c.bytes);
        LogPointRecord record = WithMask(0xF);
        EXPECT_EQ(c.result, ParseLogData(stream.get(), &record));
        if (c.result == 1) {
            EXPECT_EQ(16u, record.byteCount);
            EXPECT_EQ(c.type, record.marker.markerType);
            EXPECT_EQ(c.value, record.marker.markerValue);
            EXPECT_EQ(16, stream.position());
        } else {
            EXPECT_EQ(0, stream.position());
        }
        EXPECT_EQ(0xFu, record.formatMask); // the host applies a format change itself
    }
}

TEST(ParseLogDataTest, BadRecordsLeaveThePositionAtTheirStart) {
    MtkPoint point;
    point.time = 99;
    std::string good = PointBytes(point, 0xF);
    std::string badStar = good, badXor = good;
    badStar[good.size() - 2] = '+';
    badXor[good.size() - 1] ^= 1;
    struct Case {
        const char *legend;
        std::string bytes;
    } cases[] = {
        {"no star", badStar},
        {"wrong xor", badXor},
        {"cut short", good.substr(0, good.size() - 1)},
        {"empty", ""},
        {"three bytes", "\x01\x02\x03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        std::string prefix = PointBytes(point, 0xF);
        LogStream stream(prefix + c.bytes);
        LogPointRecord record = WithMask(0xF);
        ASSERT_EQ(0u, ParseLogData(stream.get(), &record));
        EXPECT_EQ(3u, ParseLogData(stream.get(), &record));
        EXPECT_EQ(0u, record.byteCount);
        EXPECT_EQ(static_cast<long>(prefix.size()), stream.position());
        EXPECT_EQ(3u, ParseLogData(stream.get(), &record)); // again, without moving
        EXPECT_EQ(static_cast<long>(prefix.size()), stream.position());
    }
    LogPointRecord record = WithMask(0xF);
    EXPECT_EQ(3u, ParseLogData(nullptr, &record));
}

// More than 32 satellites: only 32 entries are read, the rest spills into the following
// fields and the trailer no longer matches.
TEST(ParseLogDataTest, SatelliteCountAboveThirtyTwo) {
    MtkPoint point;
    for (int i = 0; i < 33; ++i)
        point.satellites.push_back({static_cast<uint8_t>(i + 1), true, 1, 2, 3});
    LogStream stream(PointBytes(point, 0x2000 | 0x10000));
    LogPointRecord record = WithMask(0x2000 | 0x10000);
    EXPECT_EQ(3u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(0, stream.position());

    point.satellites.resize(32);
    LogStream fits(PointBytes(point, 0x2000 | 0x10000));
    record = WithMask(0x2000 | 0x10000);
    EXPECT_EQ(0u, ParseLogData(fits.get(), &record));
    EXPECT_EQ(32, record.satellites[31].number);
}

// Loggers write only the identity bytes when no satellite is in view, whatever the
// elevation, azimuth and SNR bits say; both forms are read.
TEST(ParseLogDataTest, RecordWithoutSatellites) {
    MtkPoint point;
    point.time = 1436957606;
    point.latitude = 52.5;
    point.distance = 3.5;
    const uint32_t masks[] = {0x2000 | 0x10000 | 0x80000 | 0xD, 0x3E000 | 0x1,
                              0x2000 | 0x4000 | 0x1};
    for (uint32_t mask : masks) {
        SCOPED_TRACE(mask);
        for (bool identityOnly : {true, false}) {
            SCOPED_TRACE(identityOnly);
            std::string bytes = PointBytes(point, mask, identityOnly);
            LogStream stream(bytes + PointBytes(point, mask, identityOnly));
            LogPointRecord record = WithMask(mask);
            ASSERT_EQ(0u, ParseLogData(stream.get(), &record));
            EXPECT_EQ(bytes.size(), record.byteCount);
            EXPECT_EQ(static_cast<long>(bytes.size()), stream.position());
            EXPECT_EQ(point.time, record.time);
            EXPECT_EQ(0, record.satellites[0].count);
            EXPECT_EQ(0, record.satellites[0].snr);
            ASSERT_EQ(0u, ParseLogData(stream.get(), &record));
        }
    }
}

// The second reading is only for records without satellites: a record that lists
// satellites and fails its trailer stays not valid.
TEST(ParseLogDataTest, SecondReadingOnlyWithoutSatellites) {
    MtkPoint point;
    point.satellites = {{5, true, 10, 20, 30}};
    std::string bytes = PointBytes(point, 0x2000 | 0x10000);
    bytes[bytes.size() - 1] ^= 0x40;
    LogStream stream(bytes);
    LogPointRecord record = WithMask(0x2000 | 0x10000);
    EXPECT_EQ(3u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(0, stream.position());

    // Without satellites and with a broken trailer in both readings.
    std::string empty = PointBytes(MtkPoint(), 0x2000 | 0x10000, true);
    empty[empty.size() - 2] = '#';
    LogStream broken(empty + std::string(8, '\0'));
    record = WithMask(0x2000 | 0x10000);
    EXPECT_EQ(3u, ParseLogData(broken.get(), &record));
    EXPECT_EQ(0, broken.position());
    EXPECT_EQ(0u, record.byteCount);
}

TEST(ParseLogDataTest, EndOfTheWrittenLog) {
    LogStream stream(std::string(4, '\xFF') + "rest");
    LogPointRecord record = WithMask(0xF);
    EXPECT_EQ(2u, ParseLogData(stream.get(), &record));
    EXPECT_EQ(0, stream.position());
}

// --- Sector time ------------------------------------------------------------------------------

TEST(GetSectorTimeTest, FirstDataRecordAfterFormatChanges) {
    MtkPoint point;
    point.time = 1201439002;
    point.latitude = 1;
    MtkLogWriter log;
    log.BeginSector(0x2);  // the header's format carries no time
    log.Marker(7, 0x1234); // not a format change
    log.FormatChange(0x3F);
    log.Point(point);
    log.BeginSector(0x1);
    log.bytes() += std::string(4, '\xFF');
    log.BeginSector(0x1);
    log.bytes() += "garbage";
    std::string image = log.Finish();
    image += SectorHeader(0xFFFFFFFF);
    LogStream stream(image);
    EXPECT_EQ(1201439002, GetSectorTime(stream.get(), 0));
    EXPECT_EQ(-1, GetSectorTime(stream.get(), 65536));     // end right after the header
    EXPECT_EQ(-1, GetSectorTime(stream.get(), 2 * 65536)); // a bad record
    EXPECT_EQ(-1, GetSectorTime(stream.get(), 3 * 65536)); // erased format
    EXPECT_EQ(-1, GetSectorTime(stream.get(), 4 * 65536)); // beyond the end
    EXPECT_EQ(-1, GetSectorTime(stream.get(), 100));       // not a header
    EXPECT_EQ(-1, GetSectorTime(nullptr, 0));
}

TEST(GetSectorTimeTest, MarkerFromTheExample) {
    MtkPoint point;
    point.time = 77;
    std::string image = SectorHeader(0x2) +
                        Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x02, 0x3F, 0, 0, 0, 0xBB,
                               0xBB, 0xBB, 0xBB}) +
                        PointBytes(point, 0x3F);
    LogStream stream(image);
    EXPECT_EQ(77, GetSectorTime(stream.get(), 0));
}

} // namespace
