// The logger log reader on streams of every buffering: records are read in place from a
// large buffer, copied out of a small one, or read byte by byte from an unbuffered
// stream, and bytes read past a record are given back. Whatever the way, every call
// must give the same result, the same record and the same position, and leave the
// stream's end-of-file flag as the others do.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

constexpr uint32_t kFormat = 0x000B3E3F; // identities and SNR: records with and without satellites

MtkPoint Point(int i) {
    MtkPoint point;
    point.time = static_cast<uint32_t>(1436957606 + i * 5);
    point.latitude = 52.6 + i * 1e-4;
    point.longitude = 1.26 - i * 1e-4;
    point.height = static_cast<float>(i % 40);
    point.speed = static_cast<float>(i % 7);
    point.pdop = 232;
    point.hdop = 209;
    point.vdop = 100;
    int satellites = i % 9; // none in every ninth record: its group is the identity alone
    point.satellitesInView = static_cast<uint8_t>(satellites);
    for (int s = 0; s < satellites; ++s) {
        MtkSatellite satellite;
        satellite.number = static_cast<uint8_t>(s * 3 + 1);
        satellite.snr = static_cast<int16_t>(20 + s);
        point.satellites.push_back(satellite);
    }
    point.distance = i * 1.5;
    return point;
}

// Two sectors of records, a format change and markers among them, then damage.
std::string Log(std::mt19937 &random) {
    MtkLogWriter log;
    for (int sector = 0; sector < 2; ++sector) {
        log.BeginSector(kFormat);
        for (int i = 0; i < 700; ++i) {
            if (i == 350)
                log.FormatChange(kFormat | 0x40); // heading added
            if (i % 97 == 0)
                log.Marker(4, 0x12345678);
            if (PointBytes(Point(i), log.mask()).size() + 16 > log.Room())
                break;
            log.Point(Point(i));
        }
    }
    std::string bytes = log.Finish();
    for (int damage = random() % 12; damage > 0; --damage)
        bytes[512 + random() % (bytes.size() - 512)] = static_cast<char>(random());
    if (random() % 2 == 0) // a log cut short, in the middle of a record
        bytes.resize(512 + random() % (bytes.size() - 512));
    return bytes;
}

struct Step {
    unsigned result;
    long position;
    bool atEnd;
    std::vector<uint8_t> record;
    bool operator==(const Step &other) const {
        return result == other.result && position == other.position && atEnd == other.atEnd &&
               record == other.record;
    }
};

// Walks the log from the first sector's records as a host does, skipping a few bytes
// after a record that is not valid and changing the format now and then, as told by
// `seed`; every call's outcome in order.
std::vector<Step> Walk(FILE *file, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    LogPointRecord point;
    std::memset(&point, 0, sizeof point);
    point.formatMask = kFormat;
    fseek(file, 512, SEEK_SET);
    for (int call = 0; call < 3000; ++call) {
        unsigned result = ParseLogData(file, &point);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&point);
        steps.push_back({result, ftell(file), feof(file) != 0,
                         std::vector<uint8_t>(bytes, bytes + sizeof point)});
        if (result == 1 && point.marker.markerType == 2)
            point.formatMask = point.marker.markerValue;
        else if (result == 2 || (result == 3 && random() % 4 == 0))
            break;
        else if (result == 3)
            fseek(file, static_cast<long>(1 + random() % 40), SEEK_CUR);
        if (random() % 200 == 0)
            point.formatMask = static_cast<uint32_t>(random()) & 0xFFFFF;
    }
    return steps;
}

TEST(LogStreamTest, EveryBufferingReadsTheSameRecordsAndLeavesTheSamePosition) {
    std::mt19937 random(2026);
    // 0: unbuffered; 64 and 300: smaller than the longest record; then the usual sizes.
    const size_t kBuffers[] = {0, 64, 300, 383, 1000, 4096, 65536};
    for (int trial = 0; trial < 12; ++trial) {
        std::string log = Log(random);
        uint32_t seed = static_cast<uint32_t>(random());
        std::vector<Step> reference;
        for (size_t buffer : kBuffers) {
            FILE *file = tmpfile();
            ASSERT_NE(nullptr, file);
            // The C library would take a size without a buffer of the caller's as a hint only.
            std::vector<char> storage(buffer > 0 ? buffer : 1);
            if (buffer == 0)
                setvbuf(file, nullptr, _IONBF, 0);
            else
                setvbuf(file, storage.data(), _IOFBF, buffer);
            fwrite(log.data(), 1, log.size(), file);
            rewind(file);
            std::vector<Step> steps = Walk(file, seed);
            fclose(file);
            if (buffer == 0) {
                reference = steps;
                continue;
            }
            ASSERT_EQ(reference.size(), steps.size()) << "trial " << trial << ", buffer " << buffer;
            for (size_t i = 0; i < steps.size(); ++i)
                ASSERT_TRUE(reference[i] == steps[i])
                    << "trial " << trial << ", buffer " << buffer << ", call " << i << ": result "
                    << steps[i].result << " at " << steps[i].position << ", unbuffered "
                    << reference[i].result << " at " << reference[i].position;
        }
        // The walk reads records of every kind, also in the logs that are not damaged.
        EXPECT_GT(reference.size(), 10u) << "trial " << trial;
    }
}

// A record in a stream's buffer is read in place; one that ends the buffer is read
// across the refill. Both give the records a buffer of any size gives.
TEST(LogStreamTest, RecordsAcrossBufferRefillsAreWhole) {
    MtkLogWriter log;
    log.BeginSector(kFormat);
    for (int i = 0; i < 500; ++i)
        log.Point(Point(i));
    std::string bytes = log.Finish();
    ScratchDir dir;
    WriteFile(dir.file("log.bin"), bytes);
    std::vector<LogPointRecord> points = WalkLog(dir.file("log.bin"));
    ASSERT_EQ(500u, points.size());
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(1436957606u + static_cast<uint32_t>(i) * 5, points[i].time) << i;
        EXPECT_EQ(i % 9, points[i].satellites[0].count & 0xFF) << i;
    }
}

} // namespace
