#include "sim_course.h"

#include <algorithm>
#include <cmath>

#include "sim_random.h"

namespace sim {

const int kPars[kHoles] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5};
// Odd on the front nine, even on the back, as clubs allocate them.
const int kStrokeIndexes[kHoles] = {9, 5, 15, 1, 11, 7, 17, 3, 13, 10, 16, 4, 8, 2, 12, 18, 6, 14};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = 111320.0;
// How far a ball is kept from the edges of its hole's areas.
constexpr double kMargin = 2.0;
// The holes with a lateral water hazard along the landing zone (from 0).
constexpr int kWaterHoles[kWaterHoleCount] = {4, 13};

double LongitudeScale() {
    return std::cos(kFirstTeeLatitude * kPi / 180.0);
}

Axis NudgeBand(const Band &band, Axis p) {
    bool inside = p.along >= band.alongFrom && p.along <= band.alongTo &&
                  p.across >= band.acrossFrom && p.across <= band.acrossTo;
    if (inside) {
        double toEdge[4] = {p.along - band.alongFrom, band.alongTo - p.along,
                            p.across - band.acrossFrom, band.acrossTo - p.across};
        int nearest = static_cast<int>(std::min_element(toEdge, toEdge + 4) - toEdge);
        double shift = kMargin - toEdge[nearest];
        if (shift > 0) {
            double *coordinate = nearest < 2 ? &p.along : &p.across;
            *coordinate += nearest % 2 == 0 ? shift : -shift;
        }
        return p;
    }
    Axis edge{std::clamp(p.along, band.alongFrom, band.alongTo),
              std::clamp(p.across, band.acrossFrom, band.acrossTo)};
    double distance = std::hypot(p.along - edge.along, p.across - edge.across);
    if (distance < kMargin) {
        p.along = edge.along + (p.along - edge.along) / distance * kMargin;
        p.across = edge.across + (p.across - edge.across) / distance * kMargin;
    }
    return p;
}

Axis NudgeDisc(const Disc &disc, Axis p) {
    double da = p.along - disc.centre.along, dc = p.across - disc.centre.across;
    double distance = std::hypot(da, dc);
    if (distance < 1e-9 || std::fabs(distance - disc.radius) >= kMargin) {
        return p;
    }
    double wanted = distance >= disc.radius ? disc.radius + kMargin : disc.radius - kMargin;
    return {disc.centre.along + da / distance * wanted,
            disc.centre.across + dc / distance * wanted};
}

} // namespace

double LatitudeOf(const Ball &ball) {
    return kFirstTeeLatitude + ball.north / kMetresPerDegree;
}

double LongitudeOf(const Ball &ball) {
    return kFirstTeeLongitude + ball.east / (kMetresPerDegree * LongitudeScale());
}

Ball HoleLayout::at(const Axis &axis) const {
    double unitEast = (pinEast - teeEast) / length, unitNorth = (pinNorth - teeNorth) / length;
    return {teeEast + unitEast * axis.along + unitNorth * axis.across,
            teeNorth + unitNorth * axis.along - unitEast * axis.across};
}

Axis HoleLayout::axisOf(const Ball &ball) const {
    double unitEast = (pinEast - teeEast) / length, unitNorth = (pinNorth - teeNorth) / length;
    double east = ball.east - teeEast, north = ball.north - teeNorth;
    return {east * unitEast + north * unitNorth, east * unitNorth - north * unitEast};
}

std::vector<HoleLayout> LayOutCourse(Random &random) {
    std::vector<HoleLayout> holes;
    double east = 0, north = 0, bearing = 0.3;
    for (int hole = 0; hole < kHoles; ++hole) {
        int par = kPars[hole];
        double length = par == 3   ? random.between(140, 200)
                        : par == 4 ? random.between(330, 420)
                                   : random.between(450, 530);
        HoleLayout layout{};
        layout.teeEast = east;
        layout.teeNorth = north;
        layout.pinEast = east + length * std::sin(bearing);
        layout.pinNorth = north + length * std::cos(bearing);
        layout.length = length;
        // Edges at least twice the margin apart, so a ball can keep clear of both.
        layout.tee = {-5, 5, -6, 6};
        layout.green = {{length, 0}, 15};
        layout.hasFairway = par >= 4;
        layout.fairway = {150, length - 20, -18, 18};
        layout.rough = {-12, length + 30, -45, 45};
        layout.greenBunker = {{length - 2, 25}, 5};
        layout.hasFairwayBunker = par >= 4;
        layout.fairwayBunker = {{230, -30}, 7};
        layout.hasWater = std::find(std::begin(kWaterHoles), std::end(kWaterHoles), hole) !=
                          std::end(kWaterHoles);
        layout.water = {180, 300, 30, 58};
        holes.push_back(layout);
        // The next tee a short walk from this green, the next hole turned back towards the
        // clubhouse side, so that the course stays within a few kilometres.
        bearing += kPi * (0.45 + 0.35 * random.unit()) * (hole % 2 == 0 ? 1 : -1) + 0.35;
        east = layout.pinEast + 40 * std::sin(bearing + kPi / 2);
        north = layout.pinNorth + 40 * std::cos(bearing + kPi / 2);
    }
    return holes;
}

Ball Settle(const HoleLayout &hole, const Ball &ball) {
    Axis p = hole.axisOf(ball);
    for (int pass = 0; pass < 4; ++pass) {
        p = NudgeBand(hole.tee, p);
        p = NudgeDisc(hole.green, p);
        if (hole.hasFairway) {
            p = NudgeBand(hole.fairway, p);
        }
        p = NudgeBand(hole.rough, p);
        p = NudgeDisc(hole.greenBunker, p);
        if (hole.hasFairwayBunker) {
            p = NudgeDisc(hole.fairwayBunker, p);
        }
        if (hole.hasWater) {
            p = NudgeBand(hole.water, p);
        }
    }
    return hole.at(p);
}

} // namespace sim
