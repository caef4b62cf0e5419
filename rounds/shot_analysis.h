// A round shot by shot over the map of its course: each position's lie, its distance to
// the hole and what the shot from it gained; per hole the putts, green in regulation,
// fairway hit, proximity, up and down and sand save, and strokes gained by category.
// Positions without a fix or with an impossible place or time are left out of every
// figure and counted, never guessed; a figure that needs one of them is unknown.
#ifndef ZENTRAV_ROUNDS_SHOT_ANALYSIS_H
#define ZENTRAV_ROUNDS_SHOT_ANALYSIS_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "rounds/course_map.h"
#include "rounds/lie.h"
#include "rounds/rounds.h"
#include "rounds/strokes_gained.h"

namespace zentrav {

// A position this far from the line of its hole is not where the hole is played.
constexpr double kFarFromHoleMetres = 1000;

// Why positions were left out, by reason.
struct Exclusions {
    int noFix = 0;
    int impossibleTime = 0;
    int impossiblePosition = 0;
    int farFromHole = 0; // with a map: further than kFarFromHoleMetres from the hole
    int outOfOrder = 0;  // a stroke number not above the one before
    int total() const {
        return noFix + impossibleTime + impossiblePosition + farFromHole + outOfOrder;
    }
    void add(const Exclusions &other);
};

// What a position's distance to the hole is measured to.
enum class HoleReference { kNone, kPin, kLastStroke };
// "none", "pin", "last stroke".
const char *HoleReferenceName(HoleReference reference);

struct ShotFacts {
    const Position *position = nullptr; // in the round analysed, which must outlive this
    int stroke = 0;
    // Why the position is left out: "no fix", "impossible time", "impossible position",
    // "far from the hole", "stroke out of order"; "" for a position that counts.
    std::string excluded;
    Lie lie = Lie::kUnknown;
    std::optional<double> toHoleMetres;
    // Of the shot played from here, up to the next position that counts (or into the
    // hole): the distance to the hole it took off, the strokes it took (more than one
    // where stroke numbers are missing between, as after a penalty), and, with a lie at
    // both ends, its expected strokes and strokes gained. None where a position between
    // was left out.
    std::optional<double> gainedMetres;
    int strokesTaken = 0;
    std::optional<double> expectedStrokes;
    std::optional<double> strokesGained;
    std::optional<SgCategory> category;
};

struct StrokesGainedTotals {
    std::array<double, 4> byCategory{}; // indexed by SgCategory
    int measured = 0;                   // shots whose strokes gained is known
    int unmeasured = 0;                 // shots from a position that counts, not known
    double total() const;
    void add(const StrokesGainedTotals &other);
};

// A count of chances and what became of them (greens in regulation, fairways, ...).
struct Tally {
    int made = 0, of = 0;
    void count(const std::optional<bool> &outcome);
};

struct HoleFacts {
    int number = 0;
    const CourseHole *mapped = nullptr; // the map's hole, or none
    int strokes = 0;
    HoleReference reference = HoleReference::kNone;
    std::vector<ShotFacts> shots; // one per position, in file order
    // Unknown without a map (or a hole the map lacks), or where a position they need was
    // left out.
    std::optional<int> putts; // strokes played from the green
    std::optional<bool> greenInRegulation;
    std::optional<bool> fairwayHit; // par 4 and 5, where the hole has a fairway
    std::optional<double> proximityMetres;
    // Nothing where there was no chance (the green hit in regulation) or it is not known.
    std::optional<bool> upAndDown, sandSave;
    StrokesGainedTotals strokesGained;
    Exclusions excluded;
};

struct RoundFacts {
    const Round *round = nullptr;
    const CourseMap *map = nullptr;
    const Baseline *baseline = nullptr;
    std::vector<HoleFacts> holes;

    int strokes = 0;
    int mappedHoles = 0, mappedPar = 0, mappedStrokes = 0; // over the holes the map has
    int putts = 0, puttHoles = 0;                          // over holes whose putts are known
    Tally greensInRegulation, fairways, upAndDowns, sandSaves;
    std::optional<double> proximityMetres; // the mean over holes where it is known
    int proximityHoles = 0;
    StrokesGainedTotals strokesGained;
    Exclusions excluded;
};

// The lie of a ball at `point` struck as stroke `stroke` of `hole`: the tee for stroke
// 1; then the hole's own green, any bunker, any water, the hole's own tee, any fairway
// (another hole's green or tee is played as fairway), and rough for the rest.
Lie LieOf(const CourseMap &map, const CourseHole &hole, const GeoPoint &point, int stroke);

// The analysis of a round; `map` may be nullptr (then lies are unknown, and so is all
// that needs them). The round and the map must outlive the result.
RoundFacts AnalyseRound(const Round &round, const CourseMap *map, const Baseline &baseline);

} // namespace zentrav

#endif
