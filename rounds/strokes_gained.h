// Strokes gained: what a shot did against a baseline of the strokes a reference player
// needs to hole out from a distance and lie. A shot's strokes gained is the expected
// strokes before it, less those after it, less the strokes it took (1, or more where a
// penalty stroke was added).
#ifndef ZENTRAV_ROUNDS_STROKES_GAINED_H
#define ZENTRAV_ROUNDS_STROKES_GAINED_H

#include <optional>
#include <string>
#include <vector>

#include "rounds/lie.h"

namespace zentrav {

enum class SgCategory { kOffTheTee, kApproach, kAroundTheGreen, kPutting };

// "off the tee", "approach", "around the green", "putting".
const char *SgCategoryName(SgCategory category);
// "offTheTee", "approach", "aroundTheGreen", "putting": the keys of the JSON.
const char *SgCategoryKey(SgCategory category);

// The around-the-green zone: within 30 yards of the hole.
constexpr double kAroundTheGreenMetres = 30 * 0.9144;

// One published table of expected strokes to hole out.
struct Baseline {
    const char *name;   // "pga-tour", as options name it
    const char *source; // the publication, for the docs and the output
    // Expected strokes to hole out from `metres` (straight to the hole) in `lie`; nothing
    // for an unknown lie or a distance that is not a number.
    std::optional<double> expected(Lie lie, double metres) const;

    // Rows of the table: distance (yards off the green, feet on it) and strokes.
    struct Row {
        double distance, strokes;
    };
    const Row *tee, *fairway, *rough, *sand, *recovery, *green;
    int teeRows, fairwayRows, roughRows, sandRows, recoveryRows, greenRows;
};

// The baseline of that name, or nullptr; "" is the default, "pga-tour".
const Baseline *FindBaseline(const std::string &name);
// The names of the baselines this library has.
std::vector<std::string> BaselineNames();

// The category of a shot played from `lie`, `metres` from the hole, as stroke `stroke` of
// a hole of par `par`: off the tee (the tee shot of a par 4 or 5), putting (from the
// green), around the green (within 30 yards, off the green), approach (the rest, the tee
// shot of a par 3 among them).
SgCategory CategoryOf(Lie lie, double metres, int stroke, int par);

} // namespace zentrav

#endif
