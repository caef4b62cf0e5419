#include "rounds/course_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrav {

const char *FeatureKindName(FeatureKind kind) {
    switch (kind) {
    case FeatureKind::kTee:
        return "tee";
    case FeatureKind::kGreen:
        return "green";
    case FeatureKind::kFairway:
        return "fairway";
    case FeatureKind::kRough:
        return "rough";
    case FeatureKind::kBunker:
        return "bunker";
    case FeatureKind::kWater:
        return "water";
    }
    return "rough";
}

const CourseHole *CourseMap::hole(int number) const {
    for (const CourseHole &hole : holes) {
        if (hole.number == number) {
            return &hole;
        }
    }
    return nullptr;
}

const TeeRating *CourseMap::tee(const std::string &name) const {
    for (const TeeRating &rating : tees) {
        if (rating.name == name) {
            return &rating;
        }
    }
    return nullptr;
}

int CourseMap::par() const {
    int total = 0;
    for (const CourseHole &hole : holes) {
        total += hole.par;
    }
    return total;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Metres east and north of an origin: the ellipsoid's radii of curvature at the origin's
// latitude, which over the few kilometres of a course is within centimetres.
struct Frame {
    double latitude0, longitude0, northPerDegree, eastPerDegree;

    explicit Frame(const GeoPoint &origin)
        : latitude0(origin.latitude), longitude0(origin.longitude) {
        double phi = origin.latitude * kPi / 180;
        northPerDegree = 111132.954 - 559.822 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi);
        eastPerDegree = 111412.84 * std::cos(phi) - 93.5 * std::cos(3 * phi);
    }
    struct Xy {
        double x, y;
    };
    Xy operator()(const GeoPoint &point) const {
        double east = point.longitude - longitude0;
        // The short way round, for a course on the antimeridian.
        if (east > 180) {
            east -= 360;
        } else if (east < -180) {
            east += 360;
        }
        return {east * eastPerDegree, (point.latitude - latitude0) * northPerDegree};
    }
};

using Xy = Frame::Xy;

double SegmentDistance(const Xy &p, const Xy &a, const Xy &b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double Cross(const Xy &o, const Xy &a, const Xy &b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool SegmentsMeet(const Xy &a, const Xy &b, const Xy &c, const Xy &d) {
    double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return true;
    }
    // Collinear or touching: a shared point is within a millimetre of the other segment.
    return SegmentDistance(a, c, d) < 1e-3 || SegmentDistance(b, c, d) < 1e-3 ||
           SegmentDistance(c, a, b) < 1e-3 || SegmentDistance(d, a, b) < 1e-3;
}

// Crossing number of a ring, in a frame around the point (so that the test is planar
// even where a ring spans the antimeridian); a point on an edge is inside.
bool InsideRing(const std::vector<GeoPoint> &ring, const Frame &frame) {
    bool inside = false;
    const Xy p{0, 0};
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        Xy a = frame(ring[i]), b = frame(ring[j]);
        if (SegmentDistance(p, a, b) < 1e-3) {
            return true;
        }
        if ((a.y > 0) != (b.y > 0) && 0 < (b.x - a.x) * (0 - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

template <typename Visit> void ForEachEdge(const std::vector<MapPolygon> &polygons, Visit visit) {
    auto ring = [&](const std::vector<GeoPoint> &points) {
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            visit(points[i], points[i + 1]);
        }
    };
    for (const MapPolygon &polygon : polygons) {
        ring(polygon.outer);
        for (const std::vector<GeoPoint> &inner : polygon.inners) {
            ring(inner);
        }
    }
}

} // namespace

bool Inside(const std::vector<MapPolygon> &polygons, const GeoPoint &point) {
    Frame frame(point);
    for (const MapPolygon &polygon : polygons) {
        if (polygon.outer.size() < 3 || !InsideRing(polygon.outer, frame)) {
            continue;
        }
        bool inHole = false;
        for (const std::vector<GeoPoint> &inner : polygon.inners) {
            if (inner.size() >= 3 && InsideRing(inner, frame)) {
                // On the edge of a hole is on the polygon.
                inHole = MetresToLine(inner, point) >= 1e-3;
                if (inHole) {
                    break;
                }
            }
        }
        if (!inHole) {
            return true;
        }
    }
    return false;
}

double MetresToPolygons(const std::vector<MapPolygon> &polygons, const GeoPoint &point) {
    if (Inside(polygons, point)) {
        return 0;
    }
    Frame frame(point);
    double best = std::numeric_limits<double>::infinity();
    ForEachEdge(polygons, [&](const GeoPoint &a, const GeoPoint &b) {
        best = std::min(best, SegmentDistance({0, 0}, frame(a), frame(b)));
    });
    return best;
}

double MetresToLine(const std::vector<GeoPoint> &line, const GeoPoint &point) {
    if (line.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    Frame frame(point);
    if (line.size() == 1) {
        Xy only = frame(line[0]);
        return std::hypot(only.x, only.y);
    }
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, SegmentDistance({0, 0}, frame(line[i]), frame(line[i + 1])));
    }
    return best;
}

double MetresBetween(const std::vector<MapPolygon> &polygons, const std::vector<GeoPoint> &line) {
    if (line.empty() || polygons.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    for (const GeoPoint &point : line) {
        if (Inside(polygons, point)) {
            return 0;
        }
    }
    Frame frame(line.front());
    double best = std::numeric_limits<double>::infinity();
    ForEachEdge(polygons, [&](const GeoPoint &a, const GeoPoint &b) {
        Xy pa = frame(a), pb = frame(b);
        for (size_t i = 0; i < line.size(); ++i) {
            Xy q = frame(line[i]);
            best = std::min(best, SegmentDistance(q, pa, pb));
            if (i + 1 < line.size()) {
                Xy r = frame(line[i + 1]);
                if (SegmentsMeet(pa, pb, q, r)) {
                    best = 0;
                }
                best =
                    std::min(best, std::min(SegmentDistance(pa, q, r), SegmentDistance(pb, q, r)));
            }
        }
    });
    return best;
}

} // namespace zentrav
