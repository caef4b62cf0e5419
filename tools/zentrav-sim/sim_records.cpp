#include "sim_records.h"

#include "sim_memory.h"

#include <cmath>
#include <cstring>

namespace sim {

namespace {

struct Course {
    int32_t id;
    double latitude;  // clubhouse
    double longitude; // clubhouse
};

const Course kCourses[] = {
    {1001, 36.5686, -121.9496},
    {2042, 56.3433, -2.8023},
    {3107, -33.8915, 151.2767},
};

constexpr double kPi = 3.14159265358979323846;

const int kPars[18] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5};

constexpr int32_t kFirstTeeTime = 1714809600; // 2024-05-04 08:00:00 UTC

class Random {
  public:
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
    double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }

  private:
    uint32_t state_;
};

void PutLe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void PutFloat(uint8_t *p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutLe32(p, bits);
}

} // namespace

std::vector<uint8_t> GenerateRounds(unsigned rounds, unsigned seed) {
    std::vector<uint8_t> out;
    Random random(seed);
    const double metresPerDegree = 111320.0;
    for (unsigned round = 0; round < rounds; ++round) {
        const Course &course = kCourses[round % (sizeof kCourses / sizeof kCourses[0])];
        const double lonScale = std::cos(course.latitude * kPi / 180.0);
        int32_t time = kFirstTeeTime + static_cast<int32_t>(round) * 86400;
        uint16_t roundStrokes = 0;
        for (int hole = 0; hole < 18; ++hole) {
            // Holes laid out around the clubhouse; each runs from its tee towards its green.
            double angle = hole * (2 * kPi / 18);
            double teeNorth = 600 * std::sin(angle), teeEast = 600 * std::cos(angle);
            double length = kPars[hole] * 100.0 + random.between(-20, 40);
            double bearing = angle + kPi / 2;
            int strokes = kPars[hole] + random.between(-1, 2);
            for (int shot = 0; shot < strokes; ++shot) {
                double along = shot == 0 ? 0 : length * (1 - std::pow(0.35, shot));
                double north = teeNorth + along * std::sin(bearing) + random.between(-8, 8);
                double east = teeEast + along * std::cos(bearing) + random.between(-8, 8);
                ++roundStrokes;
                uint8_t entry[kEntrySize] = {};
                PutLe32(entry + 0, static_cast<uint32_t>(time));
                PutFloat(entry + 4, static_cast<float>(course.latitude + north / metresPerDegree));
                PutFloat(entry + 8, static_cast<float>(course.longitude +
                                                       east / (metresPerDegree * lonScale)));
                // The receiver has no fix yet for the first stroke of a round.
                entry[12] = (hole == 0 && shot == 0) ? 0 : 1;
                PutLe32(entry + 16, static_cast<uint32_t>(course.id));
                entry[20] = static_cast<uint8_t>(hole + 1);
                entry[21] = static_cast<uint8_t>(shot + 1);
                entry[22] = static_cast<uint8_t>(roundStrokes);
                entry[23] = static_cast<uint8_t>(roundStrokes >> 8);
                out.insert(out.end(), entry, entry + kEntrySize);
                time += random.between(60, 300);
            }
            time += random.between(120, 420); // walk to the next tee
        }
    }
    out.insert(out.end(), kEntrySize, uint8_t{0xFF});
    return out;
}

void ChangeRecords(MemoryImage &memory, uint32_t length) {
    uint32_t left = length < kRecordAreaSize ? length : kRecordAreaSize;
    uint8_t bytes[4096];
    for (uint32_t at = 0; at < left; at += sizeof bytes) {
        uint32_t n = left - at < sizeof bytes ? left - at : static_cast<uint32_t>(sizeof bytes);
        memory.read(kRecordAreaAddress + at, bytes, n);
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(~bytes[i]);
        memory.write(kRecordAreaAddress + at, bytes, n);
    }
}

} // namespace sim
