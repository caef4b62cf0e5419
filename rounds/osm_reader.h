// Course maps from OpenStreetMap files (XML .osm and .osm.pbf), read with libosmium: the
// golf=hole ways (ref, par, handicap), the golf=tee, green, fairway, rough, bunker,
// water_hazard and lateral_water_hazard areas (closed ways and multipolygon relations)
// and the golf=pin nodes inside a leisure=golf_course area, with its name. A map that
// cannot be played on is refused with what is wrong and where, never half read.
#ifndef ZENTRAV_ROUNDS_OSM_READER_H
#define ZENTRAV_ROUNDS_OSM_READER_H

#include <cstddef>
#include <string>
#include <vector>

#include "rounds/course_map.h"

namespace zentrav {

// A larger file is no map of a course: cut the course out of it first (`osmium extract`).
constexpr size_t kMaxMapBytes = 128u * 1024 * 1024;
// A hole more than this from its green's nearest edge has no green.
constexpr double kGreenReachMetres = 60;
// A feature further than this from every hole belongs to none (a practice bunker).
constexpr double kFeatureReachMetres = 150;

enum class MapStatus {
    kOk,
    kCannotOpen,     // missing, unreadable, or not a regular file
    kTooLarge,       // more than kMaxMapBytes, or more objects than a course has
    kNotOsm,         // neither OSM XML nor OSM PBF
    kDamaged,        // broken or truncated XML or PBF
    kInvalid,        // read, but no course can be played on it (what and where say why)
    kNoCourse,       // no leisure=golf_course area
    kCourseNotFound, // none of that name, or several and no name given
    kUnsupported,    // a build without libosmium
};

struct MapResult {
    MapStatus status = MapStatus::kOk;
    CourseMap map;     // complete when status is kOk, empty otherwise
    std::string what;  // "hole 7 has no green"
    std::string where; // "way 123 at 36.56860,-121.94960", "line 12, column 4", ""
    // The names of the file's courses, in file order ("" for one without a name).
    std::vector<std::string> courses;

    // "what (where)", or "what" alone.
    std::string message() const;
};

// "ok", "cannot open", "too large", ...
const char *MapStatusName(MapStatus status);

// Reads the course named `courseName` (compared without regard to ASCII case; "" when the
// file holds one course) from the bytes of an OSM XML or PBF file.
MapResult ReadCourseMap(const void *bytes, size_t size, const std::string &courseName);
// The same of a file, which must be a regular file of at most kMaxMapBytes.
MapResult ReadCourseMapFile(const std::string &path, const std::string &courseName);

// Whether this build reads maps at all.
bool HaveMapReader();

} // namespace zentrav

#endif
