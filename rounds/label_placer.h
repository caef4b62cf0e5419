// A small label placer for the drawings of the report: each label is tried in the places
// its caller offers, nearest first, and takes the first where it covers no other label,
// no mark and no line. Far places come with a leader line back to what they name, which
// later labels keep clear of too. A label with no room left is refused, so that the caller
// can gather it with others or say in words that it is missing.
#ifndef ZENTRAV_ROUNDS_LABEL_PLACER_H
#define ZENTRAV_ROUNDS_LABEL_PLACER_H

#include <optional>
#include <string>
#include <vector>

namespace zentrav {

// A rectangle in drawing units, y growing downwards as in SVG.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool overlaps(const Box &other) const;
    Box grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
};

struct Point {
    double x = 0, y = 0;
};

struct Segment {
    Point from, to;
};

// Whether the segment passes through the box (an end inside counts).
bool Crosses(const Segment &segment, const Box &box);

// The box a line of text takes at a font size, from per-character widths of the wide
// sans-serif faces the style sheet names (DejaVu Sans, Verdana), so that a browser's text
// is never wider than this. `baseline` is the y of the text's baseline, `left` its start.
Box TextBox(const std::string &text, double fontSize, double left, double baseline,
            bool bold = false);
double TextWidth(const std::string &text, double fontSize, bool bold = false);
// Where the baseline lies below a box's top for that font size.
double BaselineBelowTop(double fontSize);

// One place a label may take: its box, and the leader from what it names (none when the
// label sits right beside it).
struct LabelSpot {
    Box box;
    std::optional<Segment> leader;
};

class LabelPlacer {
  public:
    // Labels stay inside the drawing, `inset` from its edges.
    LabelPlacer(double width, double height, double inset);

    // Things a label must not cover: a mark's box, a line drawn `halfWidth` either side.
    void AddObstacle(const Box &box);
    void AddObstacle(const Segment &line, double halfWidth);

    // The first of the spots that is free; it becomes an obstacle (its leader too). A
    // leader may pass through the obstacles `mayCross` (the marks the label names).
    std::optional<LabelSpot> Place(const std::vector<LabelSpot> &spots,
                                   const std::vector<Box> &mayCross = {});
    // Whether a spot is free, without taking it.
    bool Free(const LabelSpot &spot, const std::vector<Box> &mayCross = {}) const;

    // Spots for a label of `width` × `height` around a point: beside it at `clearance`
    // in eight directions, then on rings further out with a leader (when `leaders`).
    static std::vector<LabelSpot> Around(Point at, double clearance, double width, double height,
                                         bool leaders);
    // Spots for a label beside a line: either side of it at points along it, middle first,
    // then (with `leaders`) further out from its middle with a leader.
    static std::vector<LabelSpot> Beside(const Segment &line, double clearance, double width,
                                         double height, bool leaders);

  private:
    struct Stroke {
        Segment line;
        double halfWidth;
    };
    Box area_;
    std::vector<Box> boxes_;
    std::vector<Stroke> lines_;
};

} // namespace zentrav

#endif
