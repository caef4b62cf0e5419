// The shape of a golf course as the analysis of a round needs it: per hole its number,
// par, stroke index, the line of play, and the areas (tees, green, fairways, rough,
// bunkers, water) that belong to it, with the pin where it is mapped; per tee set its
// ratings; the course's name and time zone. Filled by the map reader (osm_reader.h) or
// by hand (tests, course files).
#ifndef ZENTRAV_ROUNDS_COURSE_MAP_H
#define ZENTRAV_ROUNDS_COURSE_MAP_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zentrav {

struct GeoPoint {
    double latitude = 0, longitude = 0;
};

// One polygon: an outer ring and its holes, each ring closed (first point == last).
struct MapPolygon {
    std::vector<GeoPoint> outer;
    std::vector<std::vector<GeoPoint>> inners;
};

// Where a lie can be. The order is that of the lie a position in several areas gets
// (course_map.cpp says why).
enum class FeatureKind { kTee, kGreen, kFairway, kRough, kBunker, kWater };

// "tee", "green", "fairway", "rough", "bunker", "water".
const char *FeatureKindName(FeatureKind kind);

struct MapFeature {
    FeatureKind kind = FeatureKind::kRough;
    // Where the map has it: "way 123", "relation 45".
    std::string source;
    std::vector<MapPolygon> polygons;
};

struct CourseHole {
    int number = 0;
    int par = 0;
    std::optional<int> strokeIndex; // the map's handicap: 1 the hardest
    std::string source;             // "way 123"
    std::vector<GeoPoint> line;     // tee to green, as mapped
    std::optional<GeoPoint> pin;
    // Indexes into CourseMap::features: the areas that belong to this hole (a feature may
    // belong to several holes, a shared green or a rough between two fairways).
    std::vector<size_t> features;
};

// The ratings of one set of tees: for 18 holes, and where rated for each nine.
struct NineRating {
    double courseRating = 0;
    double slopeRating = 0;
};

struct TeeRating {
    std::string name; // "white", as the course names it
    double courseRating = 0;
    double slopeRating = 0;
    std::optional<NineRating> front, back;
};

struct CourseMap {
    std::string name;
    std::string source; // the leisure=golf_course area: "way 9", "relation 3"
    std::vector<MapPolygon> boundary;
    std::vector<MapFeature> features;
    std::vector<CourseHole> holes; // by number, ascending
    std::vector<TeeRating> tees;
    std::string timeZone; // a zone database name, or "" where not known

    const CourseHole *hole(int number) const;
    const TeeRating *tee(const std::string &name) const;
    int par() const;
};

// Whether the point is inside one of the polygons (on an outer ring and outside its
// holes); a point on an edge counts as inside either side, as a ball on a line does.
bool Inside(const std::vector<MapPolygon> &polygons, const GeoPoint &point);

// Metres from the point to the nearest edge of the polygons, 0 inside them. Distances
// here are planar in a local frame, good to well under a metre over a course.
double MetresToPolygons(const std::vector<MapPolygon> &polygons, const GeoPoint &point);

// Metres from the point to a line of points.
double MetresToLine(const std::vector<GeoPoint> &line, const GeoPoint &point);

// Metres between the polygons and a line: 0 where they touch or cross.
double MetresBetween(const std::vector<MapPolygon> &polygons, const std::vector<GeoPoint> &line);

} // namespace zentrav

#endif
