// The map of one hole as the report draws it: north up, over the course's map where one
// is kept (tees, fairways, rough, greens, bunkers, water, the pin) or over plain ground,
// with a scale bar; the shots as lines in play order, each position's mark styled by its
// lie, each stroke's number at its mark and each length beside its line, placed so that no
// label covers another, a mark or a line.
#ifndef ZENTRAV_ROUNDS_HOLE_MAP_H
#define ZENTRAV_ROUNDS_HOLE_MAP_H

#include <optional>
#include <string>
#include <vector>

#include "rounds/course_map.h"
#include "rounds/report.h"
#include "rounds/shot_analysis.h"

namespace zentrav {

// What the map of a hole is drawn from.
struct HoleMapInput {
    const Hole *hole = nullptr;
    const HoleFacts *facts = nullptr;   // the hole's analysis (lies, distances), or none
    const CourseMap *map = nullptr;     // the course's map, or none
    const CourseHole *mapped = nullptr; // the map's hole, or none
    HolePlaces places;                  // a course file's tee and green, where known
};

// Drawing units per metre at which the hole's frame (tee to green, and its shots) fills
// the drawing.
double HoleFitScale(const HoleMapInput &input);
// The one scale the holes of a round are drawn at, from each hole's fit: the smallest of
// them, leaving out holes too large to share it (they keep their own, smaller scale).
double SharedMapScale(const std::vector<double> &fits);

struct HoleMapDrawing {
    std::string svg;
    // Sentences for the caption: what the drawing gathered or could not label.
    std::string notes;
    std::vector<Lie> lies; // the lies of the marks drawn, for the legend
    int marks = 0;
};

// The SVG of the hole at `unitsPerMetre` (its fit or the round's scale, whichever is
// smaller); `id` makes its element ids unique in the page.
HoleMapDrawing DrawHoleMap(const HoleMapInput &input, double unitsPerMetre, LengthUnit unit,
                           const std::string &id);

// The CSS class of a mark of that lie: "lie-fairway".
std::string LieClass(Lie lie);

} // namespace zentrav

#endif
