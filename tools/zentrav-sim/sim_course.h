// The one course the simulated golfer plays: where its holes lie and the shape of each
// (tee, green, fairway, rough, bunkers, water), all from the seed, so that the rounds and
// the map the simulator writes (sim_course_map.h) agree.
#ifndef ZENTRAV_SIM_COURSE_H
#define ZENTRAV_SIM_COURSE_H

#include <cstdint>
#include <vector>

namespace sim {

class Random;

constexpr int32_t kCourseId = 1001;
constexpr double kFirstTeeLatitude = 36.5686;
constexpr double kFirstTeeLongitude = -121.9496;
constexpr int kHoles = 18;
// Holes with a lateral water hazard along the landing zone.
constexpr int kWaterHoleCount = 2;
extern const int kPars[kHoles];
extern const int kStrokeIndexes[kHoles];

// Metres east and north of the first tee.
struct Ball {
    double east, north;
};

// Degrees of a place in metres east and north of the first tee, as the records and the
// map both convert them.
double LatitudeOf(const Ball &ball);
double LongitudeOf(const Ball &ball);

// Places along a hole: `along` metres from its tee towards its pin, `across` metres to
// the right of that line.
struct Axis {
    double along, across;
};

// A rectangle and a circle in the axis of a hole.
struct Band {
    double alongFrom, alongTo, acrossFrom, acrossTo;
};
struct Disc {
    Axis centre;
    double radius;
};

struct HoleLayout {
    double teeEast, teeNorth;
    double pinEast, pinNorth;
    double length;
    Band tee;         // around the tee
    Disc green;       // around the pin
    bool hasFairway;  // par 4 and 5
    Band fairway;     // from the drives' landing zone to short of the green
    Band rough;       // along the whole hole, either side
    Disc greenBunker; // right of the green
    bool hasFairwayBunker;
    Disc fairwayBunker; // left of the landing zone
    bool hasWater;
    Band water; // a lateral water hazard right of the landing zone

    Ball at(const Axis &axis) const;
    Axis axisOf(const Ball &ball) const;
};

// The course of a seed: the first numbers the seed's generator gives.
std::vector<HoleLayout> LayOutCourse(Random &random);

// The ball moved, by at most `margin` metres, off any edge of its hole's areas that it
// lies within `margin` of: a GPS position rounded to a float is then still on the side of
// the edge the shot meant.
Ball Settle(const HoleLayout &hole, const Ball &ball);

} // namespace sim

#endif
