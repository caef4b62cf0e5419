// OpenStreetMap XML files for the map tests, written by hand as a mapper's editor would
// save them: nodes, then ways, then relations, each with its tags.
#ifndef ZENTRAV_TESTS_ROUNDS_OSM_FIXTURE_H
#define ZENTRAV_TESTS_ROUNDS_OSM_FIXTURE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "rounds/course_map.h"

namespace osm_fixture {

using zentrav::GeoPoint;
using Tags = std::vector<std::pair<std::string, std::string>>;

// A place `east` and `north` metres from `origin`, near enough for the shapes of a map.
inline GeoPoint Offset(const GeoPoint &origin, double east, double north) {
    const double pi = 3.14159265358979323846;
    return {origin.latitude + north / 111132.0,
            origin.longitude + east / (111320.0 * std::cos(origin.latitude * pi / 180))};
}

// A ring (not closed) of a box about a centre, half-sizes in metres.
inline std::vector<GeoPoint> Box(const GeoPoint &centre, double halfEast, double halfNorth) {
    return {Offset(centre, -halfEast, -halfNorth), Offset(centre, halfEast, -halfNorth),
            Offset(centre, halfEast, halfNorth), Offset(centre, -halfEast, halfNorth)};
}

class Map {
  public:
    long node(const GeoPoint &point, const Tags &tags = {}) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "  <node id=\"%ld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"", ++lastNode_,
                      point.latitude, point.longitude);
        nodes_ += line;
        nodes_ += tags.empty() ? "/>\n" : ">\n" + TagLines(tags) + "  </node>\n";
        return lastNode_;
    }
    long way(const std::vector<long> &nodes, const Tags &tags) {
        std::string text = "  <way id=\"" + std::to_string(++lastWay_) + "\" version=\"1\">\n";
        for (long node : nodes) {
            text += "    <nd ref=\"" + std::to_string(node) + "\"/>\n";
        }
        ways_ += text + TagLines(tags) + "  </way>\n";
        return lastWay_;
    }
    // A way through the points, closed unless said otherwise.
    long area(const std::vector<GeoPoint> &ring, const Tags &tags, bool closed = true) {
        std::vector<long> nodes;
        for (const GeoPoint &point : ring) {
            nodes.push_back(node(point));
        }
        if (closed) {
            nodes.push_back(nodes.front());
        }
        return way(nodes, tags);
    }
    long line(const std::vector<GeoPoint> &points, const Tags &tags) {
        return area(points, tags, false);
    }
    // A multipolygon of ways by role.
    long multipolygon(const std::vector<std::pair<long, std::string>> &members, const Tags &tags) {
        std::string text =
            "  <relation id=\"" + std::to_string(++lastRelation_) + "\" version=\"1\">\n";
        for (const auto &member : members) {
            text += "    <member type=\"way\" ref=\"" + std::to_string(member.first) +
                    "\" role=\"" + member.second + "\"/>\n";
        }
        Tags all = {{"type", "multipolygon"}};
        all.insert(all.end(), tags.begin(), tags.end());
        relations_ += text + TagLines(all) + "  </relation>\n";
        return lastRelation_;
    }
    // A node entry written as given (an impossible coordinate, say).
    long rawNode(const std::string &lat, const std::string &lon) {
        nodes_ += "  <node id=\"" + std::to_string(++lastNode_) + "\" version=\"1\" lat=\"" + lat +
                  "\" lon=\"" + lon + "\"/>\n";
        return lastNode_;
    }
    std::string xml() const {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<osm version=\"0.6\" generator=\"hand\">\n" +
               nodes_ + ways_ + relations_ + "</osm>\n";
    }

  private:
    static std::string TagLines(const Tags &tags) {
        std::string text;
        for (const auto &tag : tags) {
            text += "    <tag k=\"" + tag.first + "\" v=\"" + tag.second + "\"/>\n";
        }
        return text;
    }

    long lastNode_ = 0, lastWay_ = 0, lastRelation_ = 0;
    std::string nodes_, ways_, relations_;
};

} // namespace osm_fixture

#endif
