#include "sim_records.h"

#include "sim_course.h"
#include "sim_memory.h"
#include "sim_random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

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

// Where each stroke of one hole is played from: a drive of 180 to 280 m on a par 4 or 5
// (some into the rough, the fairway bunker or the water hazard beside the landing zone),
// a fairway wood while the green is out of reach, an approach to the green (some into
// the bunker beside it), a chip from its edge, then putts of a few metres. A ball in the
// water is played as it lies; `intoWater` sends the drive there. At most 10 strokes.
std::vector<Ball> PlayHole(const HoleLayout &hole, int par, bool intoWater, Random &random) {
    std::vector<Ball> strokes;
    Ball ball{hole.teeEast, hole.teeNorth};
    for (int stroke = 1; stroke <= 10; ++stroke) {
        ball = Settle(hole, ball);
        strokes.push_back(ball);
        double distance = std::hypot(hole.pinEast - ball.east, hole.pinNorth - ball.north);
        if (stroke == 10) {
            break;
        }
        if (stroke == 1 && par > 3) {
            double length = random.between(180, 280), side = random.between(-15, 15);
            double where = random.unit(), jitter = random.unit() - 0.5;
            // A drive is 180 to 280 m wherever it ends, also once moved off an edge.
            auto ending = [&](double across) {
                length = std::clamp(length, 184.0, 276.0);
                return hole.at({std::sqrt(length * length - across * across), across});
            };
            if (hole.hasWater && (intoWater || where < 0.15)) {
                length = std::max(length, 200.0);
                ball = ending(44 + 10 * jitter);
            } else if (hole.hasFairwayBunker && where < 0.23) {
                ball = hole.at({hole.fairwayBunker.centre.along + 4 * jitter,
                                hole.fairwayBunker.centre.across - 3 * jitter});
            } else if (where < 0.45) {
                // Wide of the fairway, short of the water where there is some.
                double wide =
                    hole.hasWater && jitter > 0 ? 24 + 6 * jitter : 24 + 32 * std::fabs(jitter);
                ball = ending(jitter > 0 ? wide : -wide);
            } else {
                ball = Hit(ball, hole, length, side);
            }
        } else if (distance > 240) {
            ball = Hit(ball, hole, random.between(170, 230), random.between(-10, 10));
        } else if (distance > 30) {
            double into = random.unit();
            if (into < 0.12) {
                ball = hole.at({hole.greenBunker.centre.along + 4 * (random.unit() - 0.5),
                                hole.greenBunker.centre.across + 4 * (random.unit() - 0.5)});
            } else {
                // Amateur accuracy: short or long by up to a fifth, off line by up to a
                // tenth.
                ball = Hit(ball, hole, distance * (0.82 + 0.22 * random.unit()),
                           distance * 0.1 * (2 * random.unit() - 1));
            }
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
    const std::vector<HoleLayout> course = LayOutCourse(random);
    for (unsigned round = 0; round < rounds; ++round) {
        // One round a day, teeing off between 08:00 and 09:30 on the course's clock.
        int32_t time =
            EightInTheMorning(kFirstDay + static_cast<int32_t>(round)) + random.between(0, 9) * 600;
        uint16_t roundStrokes = 0;
        // Every round finds the water once, on the holes that have some in turn.
        int waterHole = -1;
        for (int hole = 0, seen = 0; hole < kHoles; ++hole) {
            if (course[hole].hasWater && seen++ == static_cast<int>(round % kWaterHoleCount)) {
                waterHole = hole;
            }
        }
        for (int hole = 0; hole < kHoles; ++hole) {
            std::vector<Ball> strokes =
                PlayHole(course[hole], kPars[hole], hole == waterHole, random);
            for (size_t shot = 0; shot < strokes.size(); ++shot) {
                ++roundStrokes;
                uint8_t entry[kEntrySize] = {};
                PutLe32(entry + 0, static_cast<uint32_t>(time));
                PutFloat(entry + 4, static_cast<float>(LatitudeOf(strokes[shot])));
                PutFloat(entry + 8, static_cast<float>(LongitudeOf(strokes[shot])));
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
    out.insert(out.end(), all.begin() + static_cast<long>(start),
               all.begin() + static_cast<long>(end));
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
