#include "sim_course_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sim_course.h"
#include "sim_random.h"

namespace sim {

const char *const kCourseName = "Zentrav Sim Links";

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDiscVertices = 24;

using Tags = std::vector<std::pair<std::string, std::string>>;

// Objects in the order OpenStreetMap files keep them: nodes, ways, relations, each by id.
class OsmWriter {
  public:
    long node(const Ball &ball, const Tags &tags = {}) {
        long id = static_cast<long>(nodes_.size()) + 1;
        char line[160];
        std::snprintf(line, sizeof line,
                      "  <node id=\"%ld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"", id,
                      LatitudeOf(ball), LongitudeOf(ball));
        std::string text = line;
        text += tags.empty() ? "/>\n" : ">\n" + TagLines(tags) + "  </node>\n";
        nodes_.push_back(text);
        south_ = std::min(south_, LatitudeOf(ball));
        north_ = std::max(north_, LatitudeOf(ball));
        west_ = std::min(west_, LongitudeOf(ball));
        east_ = std::max(east_, LongitudeOf(ball));
        return id;
    }
    long way(const std::vector<long> &nodes, const Tags &tags) {
        long id = static_cast<long>(ways_.size()) + 1;
        std::string text = "  <way id=\"" + std::to_string(id) + "\" version=\"1\">\n";
        for (long node : nodes) {
            text += "    <nd ref=\"" + std::to_string(node) + "\"/>\n";
        }
        ways_.push_back(text + TagLines(tags) + "  </way>\n");
        return id;
    }
    // A closed way round the points.
    long area(const std::vector<Ball> &ring, const Tags &tags) {
        std::vector<long> nodes;
        for (const Ball &ball : ring) {
            nodes.push_back(node(ball));
        }
        nodes.push_back(nodes.front());
        return way(nodes, tags);
    }
    void multipolygon(long outerWay, const Tags &tags) {
        long id = static_cast<long>(relations_.size()) + 1;
        std::string text = "  <relation id=\"" + std::to_string(id) + "\" version=\"1\">\n";
        text +=
            "    <member type=\"way\" ref=\"" + std::to_string(outerWay) + "\" role=\"outer\"/>\n";
        Tags all = {{"type", "multipolygon"}};
        all.insert(all.end(), tags.begin(), tags.end());
        relations_.push_back(text + TagLines(all) + "  </relation>\n");
    }
    std::string text() const {
        char bounds[200];
        std::snprintf(
            bounds, sizeof bounds,
            "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n", south_,
            west_, north_, east_);
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<osm version=\"0.6\" generator=\"zentrav-sim\">\n";
        out += bounds;
        for (const std::vector<std::string> *part : {&nodes_, &ways_, &relations_}) {
            for (const std::string &object : *part) {
                out += object;
            }
        }
        return out + "</osm>\n";
    }

  private:
    static std::string TagLines(const Tags &tags) {
        std::string text;
        for (const auto &tag : tags) {
            text += "    <tag k=\"" + tag.first + "\" v=\"" + tag.second + "\"/>\n";
        }
        return text;
    }

    std::vector<std::string> nodes_, ways_, relations_;
    double south_ = 90, north_ = -90, west_ = 180, east_ = -180;
};

std::vector<Ball> Corners(const HoleLayout &hole, const Band &band) {
    return {hole.at({band.alongFrom, band.acrossFrom}), hole.at({band.alongTo, band.acrossFrom}),
            hole.at({band.alongTo, band.acrossTo}), hole.at({band.alongFrom, band.acrossTo})};
}

std::vector<Ball> Round(const HoleLayout &hole, const Disc &disc) {
    std::vector<Ball> ring;
    for (int i = 0; i < kDiscVertices; ++i) {
        double angle = 2 * kPi * i / kDiscVertices;
        ring.push_back(hole.at({disc.centre.along + disc.radius * std::cos(angle),
                                disc.centre.across + disc.radius * std::sin(angle)}));
    }
    return ring;
}

} // namespace

std::string CourseMapXml(unsigned seed) {
    Random random(seed);
    const std::vector<HoleLayout> course = LayOutCourse(random);
    OsmWriter osm;
    // The course's edge: round everything, 60 m out.
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    for (const HoleLayout &hole : course) {
        std::vector<Ball> corners = Corners(hole, hole.rough);
        std::vector<Ball> water = Corners(hole, hole.water);
        if (hole.hasWater) {
            corners.insert(corners.end(), water.begin(), water.end());
        }
        for (const Ball &ball : corners) {
            west = std::min(west, ball.east);
            east = std::max(east, ball.east);
            south = std::min(south, ball.north);
            north = std::max(north, ball.north);
        }
    }
    long edge = osm.area({{west - 60, south - 60},
                          {east + 60, south - 60},
                          {east + 60, north + 60},
                          {west - 60, north + 60}},
                         {});
    osm.multipolygon(
        edge,
        {{"leisure", "golf_course"}, {"name", kCourseName}, {"timezone", "America/Los_Angeles"}});
    for (int number = 1; number <= kHoles; ++number) {
        const HoleLayout &hole = course[static_cast<size_t>(number - 1)];
        std::string ref = std::to_string(number);
        long tee = osm.node({hole.teeEast, hole.teeNorth});
        long end = osm.node({hole.pinEast, hole.pinNorth});
        osm.way({tee, end}, {{"golf", "hole"},
                             {"ref", ref},
                             {"par", std::to_string(kPars[number - 1])},
                             {"handicap", std::to_string(kStrokeIndexes[number - 1])}});
        osm.node({hole.pinEast, hole.pinNorth}, {{"golf", "pin"}, {"ref", ref}});
        osm.area(Corners(hole, hole.tee), {{"golf", "tee"}});
        osm.area(Round(hole, hole.green), {{"golf", "green"}});
        if (hole.hasFairway) {
            osm.area(Corners(hole, hole.fairway), {{"golf", "fairway"}});
        }
        osm.area(Corners(hole, hole.rough), {{"golf", "rough"}});
        osm.area(Round(hole, hole.greenBunker), {{"golf", "bunker"}, {"natural", "sand"}});
        if (hole.hasFairwayBunker) {
            osm.area(Round(hole, hole.fairwayBunker), {{"golf", "bunker"}, {"natural", "sand"}});
        }
        if (hole.hasWater) {
            osm.area(Corners(hole, hole.water),
                     {{"golf", "lateral_water_hazard"}, {"natural", "water"}});
        }
    }
    return osm.text();
}

} // namespace sim
