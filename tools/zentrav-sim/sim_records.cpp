#include "sim_records.h"

#include "sim_memory.h"
#include "sim_random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

// The one course of the generated rounds: its id and the first tee.
constexpr int32_t kCourseId = 1001;
constexpr double kFirstTeeLatitude = 36.5686;
constexpr double kFirstTeeLongitude = -121.9496;

constexpr double kPi = 3.14159265358979323846;

const int kPars[18] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5};

// The first round's day, 2024-05-04, in days since 1970-01-01.
constexpr int32_t kFirstDay = 19847;
constexpr int32_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int32_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The year of a day since 1970-01-01.
int YearOfDay(int32_t days) {
    int year = 1970 + days / 365;
    while (DaysFromCivil(year, 1, 1) > days)
        --year;
    while (DaysFromCivil(year + 1, 1, 1) <= days)
        ++year;
    return year;
}

// The n-th Sunday (from 1) of a month, in days since 1970-01-01 (a Thursday).
int32_t NthSunday(int year, int month, int n) {
    int32_t first = DaysFromCivil(year, month, 1);
    int32_t weekday = (first + 4) % 7; // 0: Sunday
    return first + (7 - weekday) % 7 + 7 * (n - 1);
}

// The course is in California: its morning hours are UTC-7 (Pacific daylight time) from
// the second Sunday of March to the first Sunday of November, UTC-8 otherwise.
int32_t CourseUtcOffset(int32_t day) {
    int year = YearOfDay(day);
    bool summer = day >= NthSunday(year, 3, 2) && day < NthSunday(year, 11, 1);
    return (summer ? -7 : -8) * 3600;
}

// 08:00 on the course's clock, on a day since 1970-01-01.
int32_t EightInTheMorning(int32_t day) {
    return day * kSecondsPerDay + 8 * 3600 - CourseUtcOffset(day);
}

class Random {
  public:
    explicit Random(unsigned seed) : bits_(seed, 0x9E3779B9u) {}
    uint32_t next() { return bits_.next(); }
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
    double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }

  private:
    XorShift32 bits_;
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

// A hole in metres east and north of the first tee: tee, pin, and the line between.
struct HoleLayout {
    double teeEast, teeNorth;
    double pinEast, pinNorth;
};

struct Ball {
    double east, north;
};

std::vector<HoleLayout> LayOutCourse(Random &random) {
    std::vector<HoleLayout> holes;
    double east = 0, north = 0, bearing = 0.3;
    for (int hole = 0; hole < 18; ++hole) {
        int par = kPars[hole];
        double length = par == 3   ? random.between(140, 200)
                        : par == 4 ? random.between(330, 420)
                                   : random.between(450, 530);
        HoleLayout layout{east, north, east + length * std::sin(bearing),
                          north + length * std::cos(bearing)};
        holes.push_back(layout);
        // The next tee a short walk from this green, the next hole turned back towards the
        // clubhouse side, so that the course stays within a few kilometres.
        bearing += kPi * (0.45 + 0.35 * random.unit()) * (hole % 2 == 0 ? 1 : -1) + 0.35;
        east = layout.pinEast + 40 * std::sin(bearing + kPi / 2);
        north = layout.pinNorth + 40 * std::cos(bearing + kPi / 2);
    }
    return holes;
}

// The ball after a shot of `length` metres aimed at the pin, off line by `side` metres.
Ball Hit(const Ball &ball, const HoleLayout &hole, double length, double side) {
    double toEast = hole.pinEast - ball.east, toNorth = hole.pinNorth - ball.north;
    double distance = std::hypot(toEast, toNorth);
    if (distance < 1e-6) {
        return ball;
    }
    double unitEast = toEast / distance, unitNorth = toNorth / distance;
    return {ball.east + unitEast * length + unitNorth * side,
            ball.north + unitNorth * length - unitEast * side};
}

// Where each stroke of one hole is played from: a drive of 180 to 280 m on a par 4 or 5,
// a fairway wood while the green is out of reach, an approach to the green, a chip from
// its edge, then putts of a few metres. At most 10 strokes.
std::vector<Ball> PlayHole(const HoleLayout &hole, int par, Random &random) {
    std::vector<Ball> strokes;
    Ball ball{hole.teeEast, hole.teeNorth};
    for (int stroke = 1; stroke <= 10; ++stroke) {
        strokes.push_back(ball);
        double distance = std::hypot(hole.pinEast - ball.east, hole.pinNorth - ball.north);
        if (stroke == 10) {
            break;
        }
        if (stroke == 1 && par > 3) {
            ball = Hit(ball, hole, random.between(180, 280), random.between(-15, 15));
        } else if (distance > 240) {
            ball = Hit(ball, hole, random.between(170, 230), random.between(-10, 10));
        } else if (distance > 30) {
            // Amateur accuracy: short or long by up to a fifth, off line by up to a tenth.
            ball = Hit(ball, hole, distance * (0.82 + 0.22 * random.unit()),
                       distance * 0.1 * (2 * random.unit() - 1));
        } else if (distance > 8) {
            ball = Hit(ball, hole, distance - 0.5 - 2 * random.unit(), random.unit() - 0.5);
        } else if (distance < 1.5 || (distance < 3 && random.unit() < 0.5)) {
            break; // holed
        } else {
            ball = Hit(ball, hole, distance * (0.8 + 0.3 * random.unit()), random.unit() - 0.5);
        }
    }
    return strokes;
}

} // namespace

std::vector<uint8_t> GenerateRounds(unsigned rounds, unsigned seed) {
    std::vector<uint8_t> out;
    Random random(seed);
    const double metresPerDegree = 111320.0;
    const double lonScale = std::cos(kFirstTeeLatitude * kPi / 180.0);
    const std::vector<HoleLayout> course = LayOutCourse(random);
    for (unsigned round = 0; round < rounds; ++round) {
        // One round a day, teeing off between 08:00 and 09:30 on the course's clock.
        int32_t time =
            EightInTheMorning(kFirstDay + static_cast<int32_t>(round)) + random.between(0, 9) * 600;
        uint16_t roundStrokes = 0;
        for (int hole = 0; hole < 18; ++hole) {
            std::vector<Ball> strokes = PlayHole(course[hole], kPars[hole], random);
            for (size_t shot = 0; shot < strokes.size(); ++shot) {
                ++roundStrokes;
                uint8_t entry[kEntrySize] = {};
                PutLe32(entry + 0, static_cast<uint32_t>(time));
                PutFloat(entry + 4, static_cast<float>(kFirstTeeLatitude +
                                                       strokes[shot].north / metresPerDegree));
                PutFloat(entry + 8,
                         static_cast<float>(kFirstTeeLongitude +
                                            strokes[shot].east / (metresPerDegree * lonScale)));
                // A fix for every stroke, the first of the round too: the player waits on
                // the first tee while the receiver finds its satellites.
                entry[12] = 1;
                PutLe32(entry + 16, static_cast<uint32_t>(kCourseId));
                entry[20] = static_cast<uint8_t>(hole + 1);
                entry[21] = static_cast<uint8_t>(shot + 1);
                entry[22] = static_cast<uint8_t>(roundStrokes);
                entry[23] = static_cast<uint8_t>(roundStrokes >> 8);
                out.insert(out.end(), entry, entry + kEntrySize);
                time += random.between(60, 240);
            }
            time += random.between(120, 360); // walk to the next tee
        }
    }
    out.insert(out.end(), kEntrySize, uint8_t{0xFF});
    return out;
}

std::vector<uint8_t> PlayRound(const std::vector<uint8_t> &records, unsigned seed,
                               unsigned &nextDay) {
    // Whole entries up to the end marker (or the end) are kept as they are.
    size_t kept = 0;
    int64_t lastTime = -1;
    while (kept + kEntrySize <= records.size()) {
        const uint8_t *entry = records.data() + kept;
        uint32_t time = entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t(entry[3]) << 24;
        if (time == 0xFFFFFFFFu)
            break;
        lastTime = time;
        kept += kEntrySize;
    }
    // The day after the last one played (a round ends on the UTC day it began).
    int64_t firstTee = EightInTheMorning(kFirstDay);
    int64_t day = lastTime < firstTee ? 0 : lastTime / kSecondsPerDay - kFirstDay + 1;
    day = std::min<int64_t>(std::max<int64_t>(day, nextDay), 1000);
    nextDay = static_cast<unsigned>(day + 1);
    std::vector<uint8_t> all = GenerateRounds(static_cast<unsigned>(day + 1), seed);
    // The last round of the generated days, without its end marker.
    size_t end = all.size() - kEntrySize, start = end;
    while (start >= kEntrySize) {
        const uint8_t *entry = all.data() + start - kEntrySize;
        uint32_t time = entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t(entry[3]) << 24;
        if (static_cast<int64_t>(time) < EightInTheMorning(kFirstDay + static_cast<int32_t>(day)))
            break;
        start -= kEntrySize;
    }
    std::vector<uint8_t> out(records.begin(), records.begin() + static_cast<long>(kept));
    out.insert(out.end(), all.begin() + static_cast<long>(start), all.begin() + static_cast<long>(end));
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
