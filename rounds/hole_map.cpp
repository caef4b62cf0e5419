#include "rounds/hole_map.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "rounds/gpx.h"
#include "rounds/label_placer.h"

namespace zentrav {

namespace {

// The drawing, in SVG user units. Its width is about that of a phone's screen in CSS
// pixels, so that text of 12.5 units stays at least 12 px there, and a map scales up, not
// down, on a larger screen.
constexpr double kWidth = 360, kMinHeight = 220, kMaxHeight = 520;
// Room around the frame for the labels of marks at its edge.
constexpr double kPad = 30;
constexpr double kBand = 26;
// A frame at least this wide and tall, so that a few positions on one spot do not fill
// the map.
constexpr double kMinimumSpanMetres = 60;
// A hole that fits only below this scale (over 850 m across) does not set the round's.
constexpr double kSmallestSharedScale = 0.35;
constexpr double kLargestScale = 3;
constexpr double kNumberFont = 13.5, kLabelFont = 12.5;
constexpr double kMarkRadius = 5, kFirstMarkRadius = 6.5;
constexpr double kLineHalfWidth = 1.25;
// Marks closer than this (between their edges) are too close for a number each.
constexpr double kTouchUnits = 3;
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = kEarthRadiusMetres * kPi / 180;
const char *const kFarFromHole = "far from the hole";

std::string Number(double value) {
    return CNumber(value, 1);
}

// Whether position i of the hole gets a mark: a fix and a place, and, over a map, not
// further from the hole than a shot of it can be.
bool Drawn(const HoleMapInput &input, size_t i) {
    const Position &position = input.hole->positions[i];
    if (!OnMap(position)) {
        return false;
    }
    return !(input.facts && i < input.facts->shots.size() &&
             input.facts->shots[i].excluded == kFarFromHole);
}

std::vector<GeoPoint> FramePoints(const HoleMapInput &input) {
    std::vector<GeoPoint> points;
    if (input.mapped) {
        points.insert(points.end(), input.mapped->line.begin(), input.mapped->line.end());
        if (input.mapped->pin) {
            points.push_back(*input.mapped->pin);
        }
        for (size_t index : input.mapped->features) {
            const MapFeature &feature = input.map->features[index];
            if (feature.kind == FeatureKind::kTee || feature.kind == FeatureKind::kGreen) {
                for (const MapPolygon &polygon : feature.polygons) {
                    points.insert(points.end(), polygon.outer.begin(), polygon.outer.end());
                }
            }
        }
    } else {
        for (const auto &place : {input.places.tee, input.places.green}) {
            if (place) {
                points.push_back(*place);
            }
        }
    }
    for (size_t i = 0; i < input.hole->positions.size(); ++i) {
        if (Drawn(input, i)) {
            const Position &position = input.hole->positions[i];
            points.push_back({position.latitude, position.longitude});
        }
    }
    return points;
}

// A plane around the frame's centre: an equirectangular projection, exact enough over the
// few hundred metres of a hole, north up and the same scale both ways.
struct Frame {
    double latitude = 0, longitude = 0, cosLatitude = 1;
    double eastMetres = kMinimumSpanMetres, northMetres = kMinimumSpanMetres;
    double scale = 1, height = kMinHeight;

    Point at(const GeoPoint &point) const {
        double east = (point.longitude - longitude) * cosLatitude * kMetresPerDegree;
        double north = (point.latitude - latitude) * kMetresPerDegree;
        return {kWidth / 2 + east * scale, height / 2 - north * scale};
    }
};

Frame FrameOf(const HoleMapInput &input) {
    Frame frame;
    std::vector<GeoPoint> points = FramePoints(input);
    if (points.empty()) {
        return frame;
    }
    double south = 90, north = -90, west = 180, east = -180;
    for (const GeoPoint &point : points) {
        south = std::min(south, point.latitude);
        north = std::max(north, point.latitude);
        west = std::min(west, point.longitude);
        east = std::max(east, point.longitude);
    }
    frame.latitude = (south + north) / 2;
    frame.longitude = (west + east) / 2;
    frame.cosLatitude = std::cos(frame.latitude * kPi / 180);
    frame.eastMetres =
        std::max((east - west) * frame.cosLatitude * kMetresPerDegree, kMinimumSpanMetres);
    frame.northMetres = std::max((north - south) * kMetresPerDegree, kMinimumSpanMetres);
    return frame;
}

double FitOf(const Frame &frame) {
    return std::min({(kWidth - 2 * kPad) / frame.eastMetres,
                     (kMaxHeight - 2 * kPad) / frame.northMetres, kLargestScale});
}

// The path of polygons in the frame ("" when none reaches into the drawing): rings as
// closed subpaths, drawn with the even-odd rule so that inner rings are holes.
std::string PathData(const std::vector<MapPolygon> &polygons, const Frame &frame) {
    std::string data;
    auto ring = [&](const std::vector<GeoPoint> &points) {
        std::string text;
        std::string last;
        for (const GeoPoint &point : points) {
            Point at = frame.at(point);
            std::string here = Number(at.x) + " " + Number(at.y);
            if (here != last) {
                text += (text.empty() ? "M" : "L") + here;
                last = here;
            }
        }
        return text.empty() ? text : text + "Z";
    };
    for (const MapPolygon &polygon : polygons) {
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const GeoPoint &point : polygon.outer) {
            Point at = frame.at(point);
            left = std::min(left, at.x);
            right = std::max(right, at.x);
            top = std::min(top, at.y);
            bottom = std::max(bottom, at.y);
        }
        if (right < 0 || left > kWidth || bottom < 0 || top > frame.height) {
            continue;
        }
        data += ring(polygon.outer);
        for (const auto &inner : polygon.inners) {
            data += ring(inner);
        }
    }
    return data;
}

std::string JoinedNumbers(const std::vector<int> &numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        text += (i == 0                    ? ""
                 : i + 1 == numbers.size() ? " and "
                                           : ", ") +
                std::to_string(numbers[i]);
    }
    return text;
}

// The longest round length (1, 2, 2.5 or 5 times a power of ten) of at most `units`.
double ScaleBarLength(double unitsPerLength, double units) {
    double best = 1;
    for (double power = 1; power <= 10000; power *= 10) {
        for (double step : {1.0, 2.0, 2.5, 5.0}) {
            if (step * power * unitsPerLength <= units) {
                best = step * power;
            }
        }
    }
    return best;
}

struct Mark {
    size_t index = 0; // in the hole's positions
    Point at;
    double radius = kMarkRadius;
    Lie lie = Lie::kUnknown;
};

Box MarkBox(const Mark &mark) {
    double r = mark.radius + 1.5;
    return {mark.at.x - r, mark.at.y - r, mark.at.x + r, mark.at.y + r};
}

struct Label {
    std::string text, cls, data;
    double x = 0, baseline = 0;
    std::optional<Segment> leader;
};

struct Placed {
    std::vector<Label> labels;
    std::string groupFigures; // "3 putts, the first from 9.2 m"
    bool shortGroup = false;  // the note shows the strokes' numbers alone
    std::vector<int> unplacedNumbers, unplacedLengths;
    bool groupPlaced = true;
};

// Size of a label's spot: the text's box with a unit of room about it.
struct Size {
    double width, height;
};
Size SpotSize(const std::string &text, double font, bool bold) {
    return {TextWidth(text, font, bold) + 2, BaselineBelowTop(font) + 0.25 * font + 2};
}

Label LabelAt(const LabelSpot &spot, std::string text, std::string cls, std::string data,
              double font) {
    Label label;
    label.text = std::move(text);
    label.cls = std::move(cls);
    label.data = std::move(data);
    label.x = spot.box.left + 1;
    label.baseline = spot.box.top + 1 + BaselineBelowTop(font);
    label.leader = spot.leader;
    return label;
}

} // namespace

std::string LieClass(Lie lie) {
    return std::string("lie-") + LieName(lie);
}

double HoleFitScale(const HoleMapInput &input) {
    return FitOf(FrameOf(input));
}

double SharedMapScale(const std::vector<double> &fits) {
    double shared = kLargestScale, smallest = kLargestScale;
    bool any = false;
    for (double fit : fits) {
        smallest = std::min(smallest, fit);
        if (fit >= kSmallestSharedScale) {
            shared = std::min(shared, fit);
            any = true;
        }
    }
    // Every hole too large to share a scale: then all at the smallest.
    return any ? shared : smallest;
}

HoleMapDrawing DrawHoleMap(const HoleMapInput &input, double unitsPerMetre, LengthUnit unit,
                           const std::string &id) {
    const Hole &hole = *input.hole;
    Frame frame = FrameOf(input);
    frame.scale = std::min(unitsPerMetre, FitOf(frame));
    frame.height = std::clamp(frame.northMetres * frame.scale + 2 * kPad, kMinHeight, kMaxHeight);
    // Below the map, a band for the scale bar and north, which cover nothing there.
    const double width = kWidth, height = frame.height + kBand;

    std::vector<Mark> marks;
    for (size_t i = 0; i < hole.positions.size(); ++i) {
        if (Drawn(input, i)) {
            const Position &position = hole.positions[i];
            Mark mark;
            mark.index = i;
            mark.at = frame.at({position.latitude, position.longitude});
            mark.radius = marks.empty() ? kFirstMarkRadius : kMarkRadius;
            if (input.facts && i < input.facts->shots.size()) {
                mark.lie = input.facts->shots[i].lie;
            }
            marks.push_back(mark);
        }
    }

    HoleMapDrawing drawing;
    drawing.marks = static_cast<int>(marks.size());
    std::string svg = "<svg class=\"hole-map\" viewBox=\"0 0 " + CNumber(width, 0) + " " +
                      Number(height) + "\" role=\"img\" aria-labelledby=\"" + id + "-title " + id +
                      "-desc\">\n";
    svg +=
        "<title id=\"" + id + "-title\">Map of hole " + std::to_string(hole.number) + "</title>\n";
    std::string description;
    for (const Mark &mark : marks) {
        const Position &position = hole.positions[mark.index];
        description += (description.empty() ? "" : "; ") + std::string("stroke ") +
                       std::to_string(position.seq);
        if (mark.lie != Lie::kUnknown) {
            description += std::string(" from the ") + LieName(mark.lie);
        }
        if (position.shotMetres) {
            description += ", " + LengthIn(unit, *position.shotMetres);
        }
    }
    svg += "<desc id=\"" + id + "-desc\">" +
           HtmlEscaped(marks.empty() ? std::string("No position of this hole has a fix.")
                                     : std::to_string(marks.size()) +
                                           (marks.size() == 1 ? " shot" : " shots") +
                                           " drawn in play order: " + description + ".") +
           "</desc>\n";

    // The ground: the course's own where a map has it, plain otherwise.
    svg += std::string("<rect class=\"ground") + (input.map ? " off-course" : "") +
           "\" x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" + Number(height) +
           "\"/>\n";
    if (input.map) {
        std::string course = PathData(input.map->boundary, frame);
        if (!course.empty()) {
            svg += "<path class=\"course-area\" fill-rule=\"evenodd\" d=\"" + course + "\"/>\n";
        }
        std::set<size_t> own;
        if (input.mapped) {
            own.insert(input.mapped->features.begin(), input.mapped->features.end());
        }
        // Rough under fairways under tees and greens, then the hazards over them all.
        const FeatureKind order[] = {FeatureKind::kRough,  FeatureKind::kFairway,
                                     FeatureKind::kTee,    FeatureKind::kGreen,
                                     FeatureKind::kBunker, FeatureKind::kWater};
        for (FeatureKind kind : order) {
            for (size_t f = 0; f < input.map->features.size(); ++f) {
                const MapFeature &feature = input.map->features[f];
                if (feature.kind != kind) {
                    continue;
                }
                std::string data = PathData(feature.polygons, frame);
                if (!data.empty()) {
                    svg += std::string("<path class=\"feature ") + FeatureKindName(kind) +
                           (own.count(f) ? " own" : "") + "\" fill-rule=\"evenodd\" d=\"" + data +
                           "\"/>\n";
                }
            }
        }
        if (input.mapped && input.mapped->line.size() >= 2) {
            std::string points;
            for (const GeoPoint &point : input.mapped->line) {
                Point at = frame.at(point);
                points += (points.empty() ? "" : " ") + Number(at.x) + "," + Number(at.y);
            }
            svg += "<polyline class=\"hole-line\" points=\"" + points + "\"/>\n";
        }
    }

    LabelPlacer base(width, frame.height, 2);
    std::string furniture = "<rect class=\"band\" x=\"0\" y=\"" + Number(frame.height) +
                            "\" width=\"" + Number(width) + "\" height=\"" + Number(kBand) +
                            "\"/>\n";
    // The scale bar, in the unit of the lengths.
    {
        double metresPerLength = unit == LengthUnit::kYards ? kMetresPerYard : 1;
        double unitsPerLength = frame.scale * metresPerLength;
        double length = ScaleBarLength(unitsPerLength, 120);
        double bar = length * unitsPerLength;
        std::string text = CNumber(length, length == std::floor(length) ? 0 : 1) +
                           (unit == LengthUnit::kYards ? " yd" : " m");
        double x0 = 10, baseline = frame.height + 18;
        furniture += "<g class=\"scale-bar\"><rect class=\"scale-dark\" x=\"" + Number(x0) +
                     "\" y=\"" + Number(baseline - 7) + "\" width=\"" + Number(bar / 2) +
                     "\" height=\"5\"/><rect class=\"scale-light\" x=\"" + Number(x0 + bar / 2) +
                     "\" y=\"" + Number(baseline - 7) + "\" width=\"" + Number(bar / 2) +
                     "\" height=\"5\"/><text class=\"scale\" x=\"" + Number(x0 + bar + 6) +
                     "\" y=\"" + Number(baseline) + "\">" + HtmlEscaped(text) + "</text></g>\n";
    }
    {
        double x = width - 14, top = frame.height + 4;
        furniture += "<g class=\"north\"><title>North is up</title><path d=\"M" + Number(x) + " " +
                     Number(top) + "L" + Number(x + 5.5) + " " + Number(top + 17) + "L" +
                     Number(x) + " " + Number(top + 13) + "L" + Number(x - 5.5) + " " +
                     Number(top + 17) + "Z\"/><text x=\"" + Number(x - 22) + "\" y=\"" +
                     Number(top + 14) + "\">N</text></g>\n";
    }
    // The pin where the map has one, else the green and tee a course file gives.
    std::string places;
    auto flag = [&](Point at, const std::string &title) {
        places += "<g class=\"pin\"><title>" + HtmlEscaped(title) + "</title><line x1=\"" +
                  Number(at.x) + "\" y1=\"" + Number(at.y) + "\" x2=\"" + Number(at.x) +
                  "\" y2=\"" + Number(at.y - 16) + "\"/><path d=\"M" + Number(at.x) + " " +
                  Number(at.y - 16) + "L" + Number(at.x + 10) + " " + Number(at.y - 12.5) + "L" +
                  Number(at.x) + " " + Number(at.y - 9) + "Z\"/></g>\n";
        base.AddObstacle(Box{at.x - 2, at.y - 17, at.x + 11, at.y + 2});
    };
    if (input.mapped && input.mapped->pin) {
        flag(frame.at(*input.mapped->pin), "The pin");
    } else if (!input.mapped) {
        if (input.places.green) {
            flag(frame.at(*input.places.green), "The green, as the course file places it");
        }
        if (input.places.tee) {
            Point at = frame.at(*input.places.tee);
            places += "<rect class=\"tee-mark\" x=\"" + Number(at.x - 4) + "\" y=\"" +
                      Number(at.y - 4) +
                      "\" width=\"8\" height=\"8\"><title>The tee, as the "
                      "course file places it</title></rect>\n";
            base.AddObstacle(Box{at.x - 5, at.y - 5, at.x + 5, at.y + 5});
        }
    }

    // Lines first, so that the marks lie on top of them. A line between two marks that a
    // position left out separates is dashed: its length is not known.
    std::string lines;
    for (size_t m = 1; m < marks.size(); ++m) {
        const Mark &from = marks[m - 1], &to = marks[m];
        bool adjacent = to.index == from.index + 1;
        lines += std::string("<line class=\"") + (adjacent ? "shot-line" : "shot-line gap") +
                 "\" data-stroke=\"" + std::to_string(hole.positions[from.index].seq) + "\" x1=\"" +
                 Number(from.at.x) + "\" y1=\"" + Number(from.at.y) + "\" x2=\"" + Number(to.at.x) +
                 "\" y2=\"" + Number(to.at.y) + "\"/>\n";
        base.AddObstacle(Segment{from.at, to.at}, kLineHalfWidth + 1);
    }
    std::string circles;
    for (size_t m = 0; m < marks.size(); ++m) {
        const Mark &mark = marks[m];
        const Position &position = hole.positions[mark.index];
        std::string stroke = std::to_string(position.seq);
        std::string title = "Stroke " + stroke;
        if (mark.lie != Lie::kUnknown) {
            title += std::string(", from the ") + LieName(mark.lie);
        }
        const ShotFacts *shot = input.facts ? &input.facts->shots[mark.index] : nullptr;
        if (shot && shot->toHoleMetres && input.facts->reference == HoleReference::kPin) {
            title += ", " + LengthIn(unit, *shot->toHoleMetres) + " to the hole";
        }
        circles += std::string("<circle class=\"shot") + (m == 0 ? " first " : " ") +
                   LieClass(mark.lie) + "\" cx=\"" + Number(mark.at.x) + "\" cy=\"" +
                   Number(mark.at.y) + "\" r=\"" + Number(mark.radius) + "\" data-stroke=\"" +
                   stroke + "\"><title>" + HtmlEscaped(title) + "</title></circle>\n";
        base.AddObstacle(MarkBox(mark));
        drawing.lies.push_back(mark.lie);
    }

    // The marks at the end of the hole that may share one label: the putts where the lies
    // are known, else the marks near the last one.
    size_t groupStart = marks.size();
    bool putts = false;
    if (!marks.empty()) {
        size_t start = marks.size();
        while (start > 0 && marks[start - 1].lie == Lie::kGreen) {
            --start;
        }
        if (marks.size() - start >= 2) {
            groupStart = start;
            putts = true;
        } else if (!input.map) {
            // Without lies, the marks at the end that touch one another.
            start = marks.size() - 1;
            auto touches = [&](size_t m) {
                for (size_t k = m + 1; k < marks.size(); ++k) {
                    if (std::hypot(marks[m].at.x - marks[k].at.x, marks[m].at.y - marks[k].at.y) <
                        marks[m].radius + marks[k].radius + kTouchUnits) {
                        return true;
                    }
                }
                return false;
            };
            while (start > 0 && touches(start - 1)) {
                --start;
            }
            if (marks.size() - start >= 2) {
                groupStart = start;
            }
        }
    }
    bool cramped = false;
    for (size_t m = groupStart + 1; m < marks.size(); ++m) {
        for (size_t k = groupStart; k < m; ++k) {
            if (std::hypot(marks[m].at.x - marks[k].at.x, marks[m].at.y - marks[k].at.y) <
                marks[m].radius + marks[k].radius + kTouchUnits) {
                cramped = true;
            }
        }
    }

    // One label of the hole: the number at mark m, the length of the line from mark m, or
    // the gathered marks' note.
    auto number = [&](Placed &placed, LabelPlacer &placer, size_t m) {
        const Mark &mark = marks[m];
        std::string stroke = std::to_string(hole.positions[mark.index].seq);
        Size size = SpotSize(stroke, kNumberFont, true);
        auto spot = placer.Place(
            LabelPlacer::Around(mark.at, mark.radius + 2.5, size.width, size.height, true),
            {MarkBox(mark)});
        if (spot) {
            placed.labels.push_back(
                LabelAt(*spot, stroke, "stroke", " data-stroke=\"" + stroke + "\"", kNumberFont));
        } else {
            placed.unplacedNumbers.push_back(hole.positions[mark.index].seq);
        }
    };
    auto length = [&](Placed &placed, LabelPlacer &placer, size_t m, bool gather) {
        if (m + 1 >= marks.size()) {
            return;
        }
        const Mark &from = marks[m], &to = marks[m + 1];
        const Position &position = hole.positions[from.index];
        if (to.index != from.index + 1 || !position.shotMetres || (gather && m >= groupStart)) {
            return;
        }
        std::string text = LengthIn(unit, *position.shotMetres);
        Size size = SpotSize(text, kLabelFont, false);
        auto spot = placer.Place(LabelPlacer::Beside(Segment{from.at, to.at}, kLineHalfWidth + 2,
                                                     size.width, size.height, true),
                                 {MarkBox(from), MarkBox(to)});
        std::string stroke = std::to_string(position.seq);
        if (spot) {
            placed.labels.push_back(
                LabelAt(*spot, text, "length", " data-stroke=\"" + stroke + "\"", kLabelFont));
        } else {
            placed.unplacedLengths.push_back(position.seq);
        }
    };
    auto group = [&](Placed &placed, LabelPlacer &placer) {
        const Position &first = hole.positions[marks[groupStart].index];
        const Position &last = hole.positions[marks.back().index];
        size_t count = marks.size() - groupStart;
        std::optional<double> metres;
        if (putts && input.facts) {
            metres = input.facts->shots[marks[groupStart].index].toHoleMetres;
        } else {
            double d =
                GeodesicMetres(first.latitude, first.longitude, last.latitude, last.longitude);
            if (std::isfinite(d)) {
                metres = d;
            }
        }
        std::string what = std::to_string(count) + (putts ? " putts" : " strokes");
        std::string text = std::to_string(first.seq) + "\xE2\x80\x93" + std::to_string(last.seq) +
                           ": " + what + (metres ? ", " + LengthIn(unit, *metres) : std::string());
        placed.groupFigures =
            what + (!metres ? std::string()
                    : putts ? ", the first from " + LengthIn(unit, *metres)
                            : ", the first " + LengthIn(unit, *metres) + " from the last");
        Point centre{0, 0};
        for (size_t m = groupStart; m < marks.size(); ++m) {
            centre.x += marks[m].at.x / double(count);
            centre.y += marks[m].at.y / double(count);
        }
        double reach = 0;
        std::string strokes;
        std::vector<Box> groupBoxes;
        for (size_t m = groupStart; m < marks.size(); ++m) {
            reach = std::max(reach, std::hypot(marks[m].at.x - centre.x, marks[m].at.y - centre.y) +
                                        marks[m].radius);
            groupBoxes.push_back(MarkBox(marks[m]));
            strokes +=
                (strokes.empty() ? "" : " ") + std::to_string(hole.positions[marks[m].index].seq);
        }
        // Where the note has no room, the strokes' numbers alone: the caption says the
        // rest.
        std::string numbers = text.substr(0, text.find(':'));
        for (const std::string &label : {text, numbers}) {
            Size size = SpotSize(label, kLabelFont, true);
            auto spot = placer.Place(
                LabelPlacer::Around(centre, reach + 2.5, size.width, size.height, true),
                groupBoxes);
            if (spot) {
                placed.labels.push_back(LabelAt(*spot, label, "stroke-group",
                                                " data-strokes=\"" + strokes + "\"", kLabelFont));
                placed.shortGroup = label == numbers;
                return;
            }
        }
        placed.groupPlaced = false;
        for (size_t m = groupStart; m < marks.size(); ++m) {
            placed.unplacedNumbers.push_back(hole.positions[marks[m].index].seq);
        }
    };
    // Labels placed first take the best places: a few orders are tried, and the one that
    // leaves the fewest out is kept (a number counts more than a length).
    enum class Order { kNumbersFirst, kPlayOrder, kGroupFirst, kLengthsFirst };
    auto place = [&](bool gather, Order order) {
        Placed placed;
        LabelPlacer placer = base;
        size_t numbered = gather ? groupStart : marks.size();
        auto numbers = [&] {
            for (size_t m = 0; m < numbered; ++m) {
                number(placed, placer, m);
            }
        };
        auto lengths = [&] {
            for (size_t m = 0; m < marks.size(); ++m) {
                length(placed, placer, m, gather);
            }
        };
        auto note = [&] {
            if (gather) {
                group(placed, placer);
            }
        };
        switch (order) {
        case Order::kNumbersFirst:
            numbers();
            note();
            lengths();
            break;
        case Order::kPlayOrder:
            for (size_t m = 0; m < marks.size(); ++m) {
                if (m < numbered) {
                    number(placed, placer, m);
                }
                length(placed, placer, m, gather);
            }
            note();
            break;
        case Order::kGroupFirst:
            note();
            numbers();
            lengths();
            break;
        case Order::kLengthsFirst:
            lengths();
            numbers();
            note();
            break;
        }
        return placed;
    };
    auto cost = [](const Placed &placed) {
        size_t leaders = 0;
        for (const Label &label : placed.labels) {
            leaders += label.leader.has_value();
        }
        return 100 * placed.unplacedNumbers.size() + 10 * placed.unplacedLengths.size() +
               (placed.shortGroup ? 5 : 0) + leaders;
    };
    std::vector<bool> ways;
    if (!cramped || groupStart == marks.size()) {
        ways.push_back(false);
    }
    if (groupStart < marks.size()) {
        ways.push_back(true);
    }
    Placed placed;
    bool gather = false;
    bool found = false;
    for (bool way : ways) {
        for (Order order :
             {Order::kNumbersFirst, Order::kPlayOrder, Order::kGroupFirst, Order::kLengthsFirst}) {
            if (order == Order::kGroupFirst && !way) {
                continue;
            }
            Placed tried = place(way, order);
            if (!found || cost(tried) < cost(placed)) {
                placed = std::move(tried);
                gather = way;
                found = true;
            }
            if (cost(placed) == 0) {
                break;
            }
        }
        if (found && cost(placed) == 0) {
            break;
        }
    }

    std::string labels;
    for (const Label &label : placed.labels) {
        if (label.leader) {
            lines += "<line class=\"leader\" x1=\"" + Number(label.leader->from.x) + "\" y1=\"" +
                     Number(label.leader->from.y) + "\" x2=\"" + Number(label.leader->to.x) +
                     "\" y2=\"" + Number(label.leader->to.y) + "\"/>\n";
        }
        labels += "<text class=\"" + label.cls + "\"" + label.data + " x=\"" + Number(label.x) +
                  "\" y=\"" + Number(label.baseline) + "\">" + HtmlEscaped(label.text) +
                  "</text>\n";
    }
    svg += places + lines + circles + labels + furniture + "</svg>\n";
    drawing.svg = svg;

    std::string notes;
    if (gather && placed.groupPlaced) {
        const Position &first = hole.positions[marks[groupStart].index];
        const Position &last = hole.positions[marks.back().index];
        size_t count = marks.size() - groupStart;
        notes += "Strokes " + std::to_string(first.seq) + (count == 2 ? " and " : " to ") +
                 std::to_string(last.seq) + ", too close together to label apart, share one label" +
                 (placed.shortGroup ? " (the map had room for their numbers alone)" : "") + ": " +
                 placed.groupFigures + ". ";
    }
    if (!placed.unplacedNumbers.empty()) {
        notes += std::string(placed.unplacedNumbers.size() == 1 ? "The number of stroke "
                                                                : "The numbers of strokes ") +
                 JoinedNumbers(placed.unplacedNumbers) + " found no room on the map. ";
    }
    if (!placed.unplacedLengths.empty()) {
        bool one = placed.unplacedLengths.size() == 1;
        notes += std::string(one ? "The length of stroke " : "The lengths of strokes ") +
                 JoinedNumbers(placed.unplacedLengths) + " found no room on the map; the " +
                 "scorecard has " + (one ? "it. " : "them. ");
    }
    if (frame.scale < unitsPerMetre) {
        notes += "Drawn at a smaller scale than the other holes, to fit. ";
    }
    if (!notes.empty()) {
        notes.pop_back();
    }
    drawing.notes = notes;
    return drawing;
}

} // namespace zentrav
