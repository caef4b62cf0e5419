// Course maps as the rounds library reads OpenStreetMap files (XML and PBF): anything at
// all is either a map whose every hole can be played on or a refusal with a reason, never
// a crash, a hang or an exception.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"

namespace {

bool Closed(const std::vector<zentrav::GeoPoint> &ring) {
    return ring.size() >= 4 && ring.front().latitude == ring.back().latitude &&
           ring.front().longitude == ring.back().longitude;
}

void Check(const zentrav::CourseMap &map) {
    if (map.holes.empty())
        abort();
    std::set<int> numbers;
    for (const zentrav::CourseHole &hole : map.holes) {
        if (!numbers.insert(hole.number).second || hole.par < 2 || hole.par > 7 ||
            hole.line.size() < 2 || hole.features.empty())
            abort();
        bool green = false;
        for (size_t index : hole.features) {
            if (index >= map.features.size())
                abort();
            green = green || map.features[index].kind == zentrav::FeatureKind::kGreen;
        }
        if (!green)
            abort();
        // Every place of the hole has a lie.
        for (const zentrav::GeoPoint &point : hole.line) {
            if (std::fabs(point.latitude) > 90 || std::fabs(point.longitude) > 180)
                abort();
            (void)zentrav::LieOf(map, hole, point, 2);
        }
    }
    for (const zentrav::MapFeature &feature : map.features) {
        for (const zentrav::MapPolygon &polygon : feature.polygons) {
            if (!Closed(polygon.outer))
                abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const char *name : {"", "Seed Links"}) {
        zentrav::MapResult result = zentrav::ReadCourseMap(data, size, name);
        if (result.status == zentrav::MapStatus::kOk) {
            Check(result.map);
        } else if (result.what.empty() || !result.map.holes.empty()) {
            abort(); // a refusal says why and keeps nothing
        }
    }
    return 0;
}
