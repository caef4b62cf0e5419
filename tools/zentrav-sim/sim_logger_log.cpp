#include "sim_logger_log.h"

#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kFirstFormat = 0x0000003F;
constexpr uint32_t kSecondFormat = 0x0004147F;
constexpr uint32_t kStartTime = 1714834800; // 2024-05-04 15:00:00 UTC
constexpr int kFixesInFirstSector = 150;
constexpr int kFixesBeforeChange = 200;
constexpr int kFixes = 300;
constexpr int kPointWithoutFix = kFixesBeforeChange + 39;
constexpr double kStartLatitude = 36.5686;
constexpr double kStartLongitude = -121.9496;
constexpr double kPi = 3.14159265358979323846;

void PutLe(std::vector<uint8_t> &out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutDouble(std::vector<uint8_t> &out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutLe(out, bits, 8);
}

void PutFloat(std::vector<uint8_t> &out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutLe(out, bits, 4);
}

// The header's check byte: the OR of the XORs of five byte groups of offsets 2 to 19.
std::vector<uint8_t> SectorHeader(uint32_t format) {
    std::vector<uint8_t> header(512, 0);
    for (int i = 0; i < 4; ++i)
        header[2 + i] = static_cast<uint8_t>(format >> (8 * i));
    const int groups[5][2] = {{2, 5}, {6, 7}, {8, 11}, {12, 15}, {16, 19}};
    uint8_t check = 0;
    for (const auto &group : groups) {
        uint8_t x = 0;
        for (int i = group[0]; i <= group[1]; ++i)
            x ^= header[static_cast<size_t>(i)];
        check |= x;
    }
    header[506] = '*';
    header[507] = check;
    for (int i = 508; i < 512; ++i)
        header[static_cast<size_t>(i)] = 0xBB;
    return header;
}

struct Fix {
    uint32_t time;
    uint16_t valid;
    double latitude, longitude;
    float height, speed, heading;
    int16_t hdop;
    uint8_t inView, used;
    int16_t milliseconds;
};

// A walker at 1.3 m/s on a slowly turning line over gentle ground, `east` and `north`
// metres from the start; moved on to the next fix's place.
Fix FixAt(int index, double &east, double &north) {
    const double metresPerDegree = 111320.0;
    const double lonScale = std::cos(kStartLatitude * kPi / 180.0);
    double t = index * 10.0;
    double heading = 40 + 60 * std::sin(t / 900.0);
    Fix fix{};
    fix.time = kStartTime + static_cast<uint32_t>(index) * 10;
    fix.valid = 0x0002;
    fix.latitude = kStartLatitude + north / metresPerDegree;
    fix.longitude = kStartLongitude + east / (metresPerDegree * lonScale);
    fix.height = static_cast<float>(std::round((24 + 6 * std::sin(t / 400.0)) * 10) / 10);
    fix.speed = static_cast<float>(4.5 + 0.25 * (index % 4));
    fix.heading = static_cast<float>(std::round(heading * 10) / 10);
    fix.hdop = static_cast<int16_t>(90 + (index * 7) % 50);
    fix.inView = static_cast<uint8_t>(10 + index % 3);
    fix.used = static_cast<uint8_t>(7 + index % 3);
    fix.milliseconds = static_cast<int16_t>((index * 250) % 1000);
    if (index == kPointWithoutFix) {
        fix.valid = 0x0001; // the receiver lost its fix under the trees
        fix.hdop = 0;
        fix.used = 0;
    }
    east += 13 * std::sin(heading * kPi / 180.0);
    north += 13 * std::cos(heading * kPi / 180.0);
    return fix;
}

// The fields of `format` in bit order, then "*" and the XOR of the field bytes.
void PutRecord(std::vector<uint8_t> &out, const Fix &fix, uint32_t format) {
    std::vector<uint8_t> record;
    if (format & 0x1)
        PutLe(record, fix.time, 4);
    if (format & 0x2)
        PutLe(record, fix.valid, 2);
    if (format & 0x4)
        PutDouble(record, fix.latitude);
    if (format & 0x8)
        PutDouble(record, fix.longitude);
    if (format & 0x10)
        PutFloat(record, fix.height);
    if (format & 0x20)
        PutFloat(record, fix.speed);
    if (format & 0x40)
        PutFloat(record, fix.heading);
    if (format & 0x400)
        PutLe(record, static_cast<uint16_t>(fix.hdop), 2);
    if (format & 0x1000) {
        record.push_back(fix.inView);
        record.push_back(fix.used);
    }
    if (format & 0x40000)
        PutLe(record, static_cast<uint16_t>(fix.milliseconds), 2);
    uint8_t x = 0;
    for (uint8_t b : record)
        x ^= b;
    out.insert(out.end(), record.begin(), record.end());
    out.push_back('*');
    out.push_back(x);
}

// A type-2 marker: the records after it carry `format`.
void PutFormatChange(std::vector<uint8_t> &out, uint32_t format) {
    out.insert(out.end(), 7, 0xAA);
    out.push_back(2);
    PutLe(out, format, 4);
    out.insert(out.end(), 4, 0xBB);
}

void FillSector(std::vector<uint8_t> &out) {
    out.resize((out.size() + kLoggerSectorSize - 1) / kLoggerSectorSize * kLoggerSectorSize, 0xFF);
}

} // namespace

std::vector<uint8_t> GenerateLoggerLog() {
    static_assert((kFirstFormat & ~0x4147Fu) == 0 && (kSecondFormat & ~0x4147Fu) == 0,
                  "PutRecord writes these fields only");
    std::vector<uint8_t> out = SectorHeader(kFirstFormat);
    uint32_t format = kFirstFormat;
    double east = 0, north = 0;
    for (int i = 0; i < kFixes; ++i) {
        if (i == kFixesBeforeChange) {
            PutFormatChange(out, kSecondFormat);
            format = kSecondFormat;
        }
        if (i == kFixesInFirstSector) {
            FillSector(out);
            std::vector<uint8_t> header = SectorHeader(format);
            out.insert(out.end(), header.begin(), header.end());
        }
        PutRecord(out, FixAt(i, east, north), format);
    }
    FillSector(out);
    return out;
}

} // namespace sim
