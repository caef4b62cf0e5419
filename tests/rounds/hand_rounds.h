// A course near the equator and two rounds on it whose strokes gained were worked out by
// hand from the baseline table (shot_analysis_test.cpp shows the working): the map as
// OpenStreetMap XML, the rounds as record entries.
#ifndef ZENTRAV_TESTS_ROUNDS_HAND_ROUNDS_H
#define ZENTRAV_TESTS_ROUNDS_HAND_ROUNDS_H

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osm_fixture.h"
#include "rounds/osm_reader.h"
#include "rounds/rounds.h"
#include "rounds_test_support.h"

namespace hand_rounds {

using osm_fixture::Box;
using osm_fixture::Offset;
using zentrav::GeoPoint;

inline constexpr double kYard = 0.9144, kFoot = 0.3048;
inline constexpr int32_t kCourse = 7;

// Near the equator a float keeps a degree to a millimetre: the distances below are those
// of the hand-worked rounds to well within a thousandth of a stroke.
inline const GeoPoint kPins[3] = {{0.1, 0.10}, {0.1, 0.12}, {0.1, 0.14}};
inline const int kPars[3] = {4, 3, 5};

// A place `metres` from a hole's pin, towards `azimuth` (degrees from north).
inline GeoPoint From(int hole, double azimuth, double metres) {
    GeoPoint at;
    GeographicLib::Geodesic::WGS84().Direct(kPins[hole - 1].latitude, kPins[hole - 1].longitude,
                                            azimuth, metres, at.latitude, at.longitude);
    return at;
}

// Where the strokes of the two rounds are played from.
inline GeoPoint Tee(int hole) {
    const double yards[3] = {400, 180, 520};
    return From(hole, 180, yards[hole - 1] * kYard);
}
inline GeoPoint OnGreen(int hole, double feet) {
    return From(hole, 180, feet * kFoot);
}

// The course: per hole a tee, a green from 1 m beyond the pin to 14 m short of it, the
// pin, and the fairways, rough, bunkers and water the two rounds find.
inline std::string Course(bool pins = true) {
    osm_fixture::Map map;
    map.area(Box({0.1, 0.12}, 3000, 1000), {{"leisure", "golf_course"}, {"name", "Null Links"}});
    const char *indexes[3] = {"1", "3", "2"};
    for (int hole = 1; hole <= 3; ++hole) {
        map.line({Tee(hole), kPins[hole - 1]}, {{"golf", "hole"},
                                                {"ref", std::to_string(hole)},
                                                {"par", std::to_string(kPars[hole - 1])},
                                                {"handicap", indexes[hole - 1]}});
        map.area(Box(Tee(hole), 5, 5), {{"golf", "tee"}});
        map.area(Box(Offset(kPins[hole - 1], 0, -6.5), 4, 7.5), {{"golf", "green"}});
        if (pins) {
            map.node(kPins[hole - 1], {{"golf", "pin"}});
        }
    }
    map.area(Box(From(1, 180, 150 * kYard), 10, 10), {{"golf", "fairway"}});
    map.area(Box(From(1, 160, 160 * kYard), 8, 8), {{"golf", "rough"}});
    map.area(Box(From(1, 90, 10 * kYard), 3, 3), {{"golf", "bunker"}});
    map.area(Box(From(2, 90, 20 * kYard), 3, 3), {{"golf", "bunker"}});
    map.area(Box(From(3, 180, 90 * kYard), 10, 10), {{"golf", "fairway"}});
    map.area(Box(From(3, 180, 260 * kYard), 10, 10), {{"golf", "fairway"}});
    map.area(Box(From(3, 135, 40 * kYard), 5, 5), {{"golf", "water_hazard"}});
    return map.xml();
}

struct Stroke {
    int hole, seq;
    GeoPoint at;
    uint8_t valid = 1;
    int32_t time = 0; // 0: a minute after the stroke before
};

inline std::vector<TestEntry> Entries(const std::vector<Stroke> &strokes, int32_t start) {
    std::vector<TestEntry> entries;
    int32_t time = start;
    uint16_t total = 0;
    for (const Stroke &stroke : strokes) {
        time += 60;
        entries.push_back(
            {stroke.time != 0 ? stroke.time : time, static_cast<float>(stroke.at.latitude),
             static_cast<float>(stroke.at.longitude), stroke.valid, kCourse,
             static_cast<uint8_t>(stroke.hole), static_cast<uint8_t>(stroke.seq), ++total});
    }
    return entries;
}

// Round A: a par, a birdie from the bunker, a double bogey through the water.
inline std::vector<Stroke> RoundA() {
    return {
        {1, 1, Tee(1)},
        {1, 2, From(1, 180, 150 * kYard)},
        {1, 3, OnGreen(1, 20)},
        {1, 4, OnGreen(1, 3)},
        {2, 1, Tee(2)},
        {2, 2, From(2, 90, 20 * kYard)},
        {2, 3, OnGreen(2, 8)},
        {3, 1, Tee(3)},
        {3, 2, From(3, 200, 270 * kYard)},
        {3, 3, From(3, 180, 90 * kYard)},
        {3, 4, From(3, 135, 40 * kYard)},
        {3, 5, OnGreen(3, 30)},
        {3, 6, OnGreen(3, 4)},
    };
}

// Round B: a par saved from the bunker, a bogey with a penalty stroke (no position for
// stroke 2 of hole 2), a birdie.
inline std::vector<Stroke> RoundB() {
    return {
        {1, 1, Tee(1)},
        {1, 2, From(1, 160, 160 * kYard)},
        {1, 3, From(1, 90, 10 * kYard)},
        {1, 4, OnGreen(1, 6)},
        {2, 1, Tee(2)},
        {2, 3, From(2, 225, 60 * kYard)},
        {2, 4, OnGreen(2, 15)},
        {3, 1, Tee(3)},
        {3, 2, From(3, 180, 260 * kYard)},
        {3, 3, OnGreen(3, 40)},
        {3, 4, OnGreen(3, 10)},
    };
}

// The entries of rounds played a day apart.
inline std::vector<TestEntry> Played(const std::vector<std::vector<Stroke>> &rounds) {
    std::vector<TestEntry> all;
    int32_t day = 0;
    for (const std::vector<Stroke> &round : rounds) {
        std::vector<TestEntry> entries = Entries(round, kMorning + day);
        all.insert(all.end(), entries.begin(), entries.end());
        day += 86400;
    }
    return all;
}

// The course read as a map, and rounds on it cut from their entries.
inline zentrav::CourseMap ReadCourse(bool pins = true) {
    std::string xml = Course(pins);
    zentrav::MapResult result = zentrav::ReadCourseMap(xml.data(), xml.size(), "");
    EXPECT_EQ(result.status, zentrav::MapStatus::kOk) << result.message();
    return result.map;
}

inline zentrav::RecordRounds Rounds(const std::vector<std::vector<Stroke>> &rounds) {
    std::vector<DevRecordEntry> raw = rounds_test::Entries(Played(rounds));
    return zentrav::CutRounds(raw.data(), raw.size());
}

} // namespace hand_rounds

#endif
