#include "rounds/label_placer.h"

#include <algorithm>
#include <cmath>

namespace zentrav {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Advance widths in em, the wider of DejaVu Sans and Verdana for each character, so that
// whichever of them a browser picks draws no wider than the placer thinks.
double CharacterWidth(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return 0.636;
    }
    switch (c) {
    case ' ':
        return 0.352;
    case '.':
    case ',':
        return 0.364;
    case ':':
        return 0.454;
    case '-':
        return 0.431;
    case '+':
        return 0.838;
    case 'i':
    case 'j':
    case 'l':
        return 0.278;
    case 'f':
        return 0.352;
    case 't':
        return 0.394;
    case 'r':
        return 0.427;
    case 's':
        return 0.521;
    case 'z':
        return 0.525;
    case 'c':
        return 0.55;
    case 'k':
        return 0.592;
    case 'v':
    case 'x':
    case 'y':
        return 0.592;
    case 'm':
        return 0.974;
    case 'w':
        return 0.818;
    case 'M':
        return 0.863;
    case 'W':
        return 0.989;
    default:
        break;
    }
    if (c >= 'a' && c <= 'z') {
        return 0.636;
    }
    if (c >= 'A' && c <= 'Z') {
        return 0.76;
    }
    return 1.0;
}

// How far a box of width × height reaches from its centre in the direction (ux, uy).
double Reach(double ux, double uy, double width, double height) {
    return std::fabs(ux) * width / 2 + std::fabs(uy) * height / 2;
}

Box Centred(Point centre, double width, double height) {
    return {centre.x - width / 2, centre.y - height / 2, centre.x + width / 2,
            centre.y + height / 2};
}

Point Nearest(const Box &box, Point to) {
    return {std::clamp(to.x, box.left, box.right), std::clamp(to.y, box.top, box.bottom)};
}

double Cross(Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool SegmentsCross(const Segment &a, const Segment &b) {
    double d1 = Cross(b.from, b.to, a.from), d2 = Cross(b.from, b.to, a.to);
    double d3 = Cross(a.from, a.to, b.from), d4 = Cross(a.from, a.to, b.to);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Rings of spots with a leader from `at`, the label's near side `clearance` + `extra` away.
void AddRings(std::vector<LabelSpot> &spots, Point at, double clearance, double width,
              double height) {
    const double steps[] = {1, 2, 3.5, 5.5, 8};
    for (double step : steps) {
        double extra = step * (height + 4);
        for (int k = 0; k < 16; ++k) {
            // East first, then alternately either side of it round to the west.
            int turn = (k + 1) / 2 * (k % 2 == 1 ? 1 : -1);
            double angle = turn * kPi / 8;
            double ux = std::cos(angle), uy = std::sin(angle);
            Point centre{at.x + ux * (clearance + extra + Reach(ux, uy, width, height)),
                         at.y + uy * (clearance + extra + Reach(ux, uy, width, height))};
            Box box = Centred(centre, width, height);
            Point start{at.x + ux * clearance, at.y + uy * clearance};
            spots.push_back({box, Segment{start, Nearest(box, at)}});
        }
    }
}

} // namespace

bool Box::overlaps(const Box &other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
}

bool Crosses(const Segment &segment, const Box &box) {
    // Liang-Barsky: clip the segment's parameter range to each pair of edges.
    double x0 = segment.from.x, y0 = segment.from.y;
    double dx = segment.to.x - x0, dy = segment.to.y - y0;
    double low = 0, high = 1;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {x0 - box.left, box.right - x0, y0 - box.top, box.bottom - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) {
            low = std::max(low, t);
        } else {
            high = std::min(high, t);
        }
        if (low > high) {
            return false;
        }
    }
    return true;
}

double TextWidth(const std::string &text, double fontSize, bool bold) {
    double em = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && (c & 0xC0) == 0x80) {
            continue; // a continuation byte: its character was counted at its lead
        }
        em += CharacterWidth(c);
    }
    return em * fontSize * (bold ? 1.1 : 1.0) * 1.03;
}

double BaselineBelowTop(double fontSize) {
    return 1.01 * fontSize;
}

Box TextBox(const std::string &text, double fontSize, double left, double baseline, bool bold) {
    return {left, baseline - BaselineBelowTop(fontSize), left + TextWidth(text, fontSize, bold),
            baseline + 0.25 * fontSize};
}

LabelPlacer::LabelPlacer(double width, double height, double inset)
    : area_{inset, inset, width - inset, height - inset} {}

void LabelPlacer::AddObstacle(const Box &box) {
    boxes_.push_back(box);
}

void LabelPlacer::AddObstacle(const Segment &line, double halfWidth) {
    lines_.push_back({line, halfWidth});
}

bool LabelPlacer::Free(const LabelSpot &spot, const std::vector<Box> &mayCross) const {
    const Box &box = spot.box;
    if (box.left < area_.left || box.top < area_.top || box.right > area_.right ||
        box.bottom > area_.bottom) {
        return false;
    }
    for (const Box &taken : boxes_) {
        if (box.overlaps(taken)) {
            return false;
        }
        // A leader starts at what it names: it may pass through the marks the label
        // belongs to, nothing else.
        if (spot.leader && Crosses(*spot.leader, taken)) {
            bool own = false;
            for (const Box &mine : mayCross) {
                own |= mine.left == taken.left && mine.top == taken.top &&
                       mine.right == taken.right && mine.bottom == taken.bottom;
            }
            if (!own) {
                return false;
            }
        }
    }
    for (const Stroke &line : lines_) {
        if (Crosses(line.line, box.grown(line.halfWidth))) {
            return false;
        }
        // A leader may cross a shot's line, not another leader.
        if (spot.leader && line.halfWidth < 1 && SegmentsCross(*spot.leader, line.line)) {
            return false;
        }
    }
    return true;
}

std::optional<LabelSpot> LabelPlacer::Place(const std::vector<LabelSpot> &spots,
                                            const std::vector<Box> &mayCross) {
    for (const LabelSpot &spot : spots) {
        if (Free(spot, mayCross)) {
            boxes_.push_back(spot.box);
            if (spot.leader) {
                lines_.push_back({*spot.leader, 0.75});
            }
            return spot;
        }
    }
    return std::nullopt;
}

std::vector<LabelSpot> LabelPlacer::Around(Point at, double clearance, double width, double height,
                                           bool leaders) {
    std::vector<LabelSpot> spots;
    // Right, above right, below right, left, ..., as a reader looks for a mark's number.
    const double directions[][2] = {{1, 0},       {0.7, -0.7}, {0.7, 0.7}, {-1, 0},
                                    {-0.7, -0.7}, {-0.7, 0.7}, {0, -1},    {0, 1}};
    // The box's nearest corner (or side) `clearance` from the point, so that a wide label
    // set diagonally still sits beside it rather than a label's width away.
    auto offset = [&](double u, double size) {
        return u == 0 ? 0.0 : std::copysign(clearance * std::fabs(u) + size / 2, u);
    };
    for (const auto &direction : directions) {
        double ux = direction[0], uy = direction[1];
        spots.push_back(
            {Centred({at.x + offset(ux, width), at.y + offset(uy, height)}, width, height), {}});
    }
    if (leaders) {
        AddRings(spots, at, clearance, width, height);
    }
    return spots;
}

std::vector<LabelSpot> LabelPlacer::Beside(const Segment &line, double clearance, double width,
                                           double height, bool leaders) {
    std::vector<LabelSpot> spots;
    double dx = line.to.x - line.from.x, dy = line.to.y - line.from.y;
    double length = std::hypot(dx, dy);
    Point middle{(line.from.x + line.to.x) / 2, (line.from.y + line.to.y) / 2};
    if (length > 0) {
        double nx = -dy / length, ny = dx / length;
        const double along[] = {0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8};
        for (double offset : {clearance, clearance + height}) {
            for (double t : along) {
                Point at{line.from.x + dx * t, line.from.y + dy * t};
                for (int side : {1, -1}) {
                    double ux = nx * side, uy = ny * side;
                    double reach = offset + Reach(ux, uy, width, height);
                    spots.push_back(
                        {Centred({at.x + ux * reach, at.y + uy * reach}, width, height), {}});
                }
            }
        }
    }
    if (leaders) {
        AddRings(spots, middle, clearance, width, height);
    }
    return spots;
}

} // namespace zentrav
