// Course maps from OpenStreetMap files: what a well-mapped course gives, which areas
// belong to which hole and what lie a place has, and every kind of bad map refused with
// what and where.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/io/xml_input.hpp>
#pragma GCC diagnostic pop

#include "osm_fixture.h"
#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"
#include "support/files.h"
#include "support/scratch.h"

using namespace zentrav;
using osm_fixture::Box;
using osm_fixture::Offset;

namespace {

const GeoPoint kOrigin{36.5, -121.9};

GeoPoint At(double east, double north) {
    return Offset(kOrigin, east, north);
}

// What a test changes of the course below.
struct Variation {
    bool holes = true;
    bool secondGreen = true;
    bool crossingFairway = false;
    bool openFairway = false;
    std::string firstRef = "1", firstPar = "4", secondRef = "2", secondHandicap = "9";
    bool firstPar0 = false; // no par tag at all
    bool impossibleNode = false;
    std::string rawLatitude; // a node's latitude written as given
    bool missingNode = false;
    bool emptyArea = false;   // a bunker of no nodes
    bool otherCourse = false; // a second course, with a broken area of its own
};

// "Seaside Links": hole 1 (par 4) runs 350 m north with a tee, a fairway, a green, a pin,
// a bunker by the green and rough about it all; hole 2 (par 3) runs 150 m east with a
// tee, a green, a bunker and a water hazard (a multipolygon with an island) short of it.
std::string Course(const Variation &v = Variation()) {
    osm_fixture::Map map;
    long edge = map.area(Box(At(0, 0), 600, 600), {});
    map.multipolygon({{edge, "outer"}}, {{"leisure", "golf_course"}, {"name", "Seaside Links"}});
    if (v.holes) {
        osm_fixture::Tags first = {{"golf", "hole"}, {"ref", v.firstRef}, {"handicap", "3"}};
        if (!v.firstPar0) {
            first.push_back({"par", v.firstPar});
        }
        map.line({At(-300, -200), At(-300, 150)}, first);
        map.line(
            {At(-250, 180), At(-100, 180)},
            {{"golf", "hole"}, {"ref", v.secondRef}, {"par", "3"}, {"handicap", v.secondHandicap}});
    }
    map.area(Box(At(-300, -200), 5, 5), {{"golf", "tee"}});
    if (v.crossingFairway) {
        map.area({At(-315, -100), At(-285, 100), At(-285, -100), At(-315, 100)},
                 {{"golf", "fairway"}});
    } else {
        map.area(Box(At(-300, 0), 15, 100), {{"golf", "fairway"}}, !v.openFairway);
    }
    map.area(Box(At(-300, 150), 12, 12), {{"golf", "green"}});
    map.node(At(-298, 153), {{"golf", "pin"}, {"ref", "1"}});
    map.area(Box(At(-280, 150), 4, 4), {{"golf", "bunker"}});
    map.area(Box(At(-300, -25), 40, 190), {{"golf", "rough"}});
    map.area(Box(At(-250, 180), 5, 5), {{"golf", "tee"}});
    if (v.secondGreen) {
        map.area(Box(At(-100, 180), 12, 12), {{"golf", "green"}});
    }
    map.area(Box(At(-100, 160), 4, 4), {{"golf", "bunker"}});
    long water = map.area(Box(At(-175, 140), 30, 15), {});
    long island = map.area(Box(At(-175, 140), 5, 5), {});
    map.multipolygon({{water, "outer"}, {island, "inner"}}, {{"golf", "lateral_water_hazard"}});
    if (v.impossibleNode) {
        long a = map.rawNode("95.0000000", "-121.9000000");
        long b = map.node(At(10, 10)), c = map.node(At(20, 10));
        map.way({a, b, c, a}, {{"golf", "bunker"}});
    }
    if (!v.rawLatitude.empty()) {
        map.rawNode(v.rawLatitude, "-121.9000000");
    }
    if (v.emptyArea) {
        map.way({}, {{"golf", "bunker"}});
    }
    if (v.missingNode) {
        long b = map.node(At(10, 10)), c = map.node(At(20, 10));
        map.way({99999, b, c, 99999}, {{"golf", "bunker"}});
    }
    if (v.otherCourse) {
        GeoPoint far = Offset(kOrigin, 5000, 0);
        long other =
            map.area(Box(far, 300, 300), {{"leisure", "golf_course"}, {"name", "Other Links"}});
        (void)other;
        map.line({Offset(far, 0, -100), Offset(far, 0, 100)},
                 {{"golf", "hole"}, {"ref", "1"}, {"par", "4"}});
        map.area(Box(Offset(far, 0, 100), 10, 10), {{"golf", "green"}});
        map.area(Box(Offset(far, 0, 0), 10, 50), {{"golf", "fairway"}}, false);
    }
    return map.xml();
}

MapResult Read(const std::string &bytes, const std::string &name = "") {
    return ReadCourseMap(bytes.data(), bytes.size(), name);
}

// The same map as OSM PBF, written by libosmium.
std::string ToPbf(const std::string &xml) {
    zentrav_test::ScratchDir folder;
    osmium::io::File in(xml.data(), xml.size(), "osm");
    osmium::io::Reader reader(in);
    osmium::io::Writer writer(folder / "map.osm.pbf", reader.header(),
                              osmium::io::overwrite::allow);
    while (osmium::memory::Buffer buffer = reader.read()) {
        writer(std::move(buffer));
    }
    writer.close();
    reader.close();
    return zentrav_test::ReadFile(folder / "map.osm.pbf");
}

std::vector<std::string> KindsOf(const CourseMap &map, const CourseHole &hole) {
    std::vector<std::string> kinds;
    for (size_t index : hole.features) {
        kinds.push_back(FeatureKindName(map.features[index].kind));
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

} // namespace

TEST(CourseMaps, AMappedCourseGivesItsHolesAndTheirAreasFromXmlAndPbf) {
    std::string xml = Course();
    for (const std::string &bytes : {xml, ToPbf(xml)}) {
        MapResult result = Read(bytes);
        ASSERT_EQ(result.status, MapStatus::kOk) << result.message();
        const CourseMap &map = result.map;
        EXPECT_EQ(map.name, "Seaside Links");
        EXPECT_EQ(map.source, "relation 1");
        ASSERT_EQ(map.holes.size(), 2u);
        EXPECT_EQ(map.par(), 7);
        const CourseHole &first = map.holes[0], &second = map.holes[1];
        EXPECT_EQ(first.number, 1);
        EXPECT_EQ(first.par, 4);
        EXPECT_EQ(first.strokeIndex, 3);
        EXPECT_EQ(second.number, 2);
        EXPECT_EQ(second.par, 3);
        EXPECT_EQ(second.strokeIndex, 9);
        // The pin where mapped, to the 1e-7 degrees of the file.
        ASSERT_TRUE(first.pin);
        EXPECT_NEAR(first.pin->latitude, At(-298, 153).latitude, 1e-7);
        EXPECT_NEAR(first.pin->longitude, At(-298, 153).longitude, 1e-7);
        EXPECT_FALSE(second.pin);
        // Each area with the hole whose line is nearest; the green by the line's end.
        EXPECT_EQ(KindsOf(map, first),
                  (std::vector<std::string>{"bunker", "fairway", "green", "rough", "tee"}));
        EXPECT_EQ(KindsOf(map, second),
                  (std::vector<std::string>{"bunker", "green", "tee", "water"}));
    }
    // An area of no nodes lies nowhere: in no course, and no harm to this one.
    Variation empty;
    empty.emptyArea = true;
    MapResult withEmpty = Read(Course(empty));
    EXPECT_EQ(withEmpty.status, MapStatus::kOk) << withEmpty.message();
    EXPECT_EQ(withEmpty.map.features.size(), Read(xml).map.features.size());
}

TEST(CourseMaps, APlaceGetsTheLieOfTheAreaItIsIn) {
    MapResult result = Read(Course());
    ASSERT_EQ(result.status, MapStatus::kOk) << result.message();
    const CourseMap &map = result.map;
    const CourseHole &first = map.holes[0];
    struct Case {
        const char *what;
        GeoPoint at;
        int stroke;
        Lie lie;
    } cases[] = {
        {"the first stroke, wherever it is recorded", At(-290, -190), 1, Lie::kTee},
        {"the hole's own tee, later", At(-300, -200), 3, Lie::kTee},
        {"the fairway", At(-300, 0), 2, Lie::kFairway},
        {"just inside the fairway", At(-314.5, 0), 2, Lie::kFairway},
        {"just outside it", At(-315.5, 0), 2, Lie::kRough},
        {"the hole's green", At(-300, 148), 3, Lie::kGreen},
        {"a bunker", At(-280, 150), 3, Lie::kBunker},
        {"the rough as mapped", At(-330, 0), 2, Lie::kRough},
        {"off every area", At(0, 0), 2, Lie::kRough},
        {"another hole's water", At(-155, 140), 2, Lie::kWater},
        {"the island in the water", At(-175, 140), 2, Lie::kRough},
        {"another hole's green", At(-100, 180), 2, Lie::kFairway},
        {"another hole's tee", At(-250, 180), 2, Lie::kFairway},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LieOf(map, first, c.at, c.stroke), c.lie) << c.what;
    }
}

TEST(CourseMaps, BadMapsAreRefusedWithWhatAndWhere) {
    auto with = [](std::function<void(Variation &)> change) {
        Variation v;
        change(v);
        return Course(v);
    };
    std::string good = Course();
    std::string pbf = ToPbf(good);
    // A blob whose header names no type, only a size.
    std::string untyped = pbf + std::string("\0\0\0\2\x18\x05", 6) + std::string(5, 'x');
    struct Case {
        const char *what;
        std::string bytes;
        MapStatus status;
        const char *says;
        const char *where;
    } cases[] = {
        {"no holes", with([](Variation &v) { v.holes = false; }), MapStatus::kInvalid,
         "the course has no holes", "relation 1"},
        {"a hole without a green", with([](Variation &v) { v.secondGreen = false; }),
         MapStatus::kInvalid, "hole 2 has no green: the nearest is 189 m from the end of its line",
         "way 3 at 36.501"},
        {"an area crossing itself", with([](Variation &v) { v.crossingFairway = true; }),
         MapStatus::kInvalid, "the area way 5 (golf=fairway) crosses itself", "way 5 at 36.500"},
        {"an area not closed", with([](Variation &v) { v.openFairway = true; }),
         MapStatus::kInvalid, "the area way 5 (golf=fairway) is not closed", "way 5 at 36.50"},
        {"a hole number twice", with([](Variation &v) { v.secondRef = "1"; }), MapStatus::kInvalid,
         "hole 1 is mapped twice: way 2 and way 3", "way 3"},
        {"a hole number that is none", with([](Variation &v) { v.firstRef = "1a"; }),
         MapStatus::kInvalid, "the golf=hole way 2 has ref \"1a\", which is no hole number",
         "way 2"},
        {"a hole without a par", with([](Variation &v) { v.firstPar0 = true; }),
         MapStatus::kInvalid, "hole 1 has no par", "way 2"},
        {"an impossible par", with([](Variation &v) { v.firstPar = "12"; }), MapStatus::kInvalid,
         "hole 1 has par \"12\", which is not possible (2 to 7)", "way 2"},
        {"a stroke index twice", with([](Variation &v) { v.secondHandicap = "3"; }),
         MapStatus::kInvalid, "hole 1 and hole 2 have the same handicap 3", "way 3"},
        {"coordinates out of range", with([](Variation &v) { v.impossibleNode = true; }),
         MapStatus::kInvalid, "has coordinates out of range", "way 14"},
        {"a coordinate too large to read", with([](Variation &v) { v.rawLatitude = "3e99999"; }),
         MapStatus::kInvalid, "a coordinate lat=\"3e99999\" is out of range", "line "},
        {"its exponent behind a character reference",
         with([](Variation &v) { v.rawLatitude = "3&#101;99"; }), MapStatus::kInvalid,
         "a coordinate lat=\"3e99\" is out of range", "line "},
        {"a node the file lacks", with([](Variation &v) { v.missingNode = true; }),
         MapStatus::kInvalid, "way 14 refers to node 99999, which the file does not hold",
         "way 14"},
        {"XML cut short", good.substr(0, good.size() / 2), MapStatus::kDamaged,
         "the OSM XML is broken or cut short", "line "},
        {"PBF cut short", pbf.substr(0, pbf.size() - 20), MapStatus::kDamaged,
         "the OSM PBF is broken or cut short", ""},
        {"a PBF blob of no type", untyped, MapStatus::kDamaged, "is not of the type OSMData", ""},
        {"XML of another kind", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"></gpx>\n",
         MapStatus::kNotOsm, "the file is XML but no OSM file", ""},
        {"OSM without its version", "<osm><node id=\"1\" lat=\"1\" lon=\"1\"/></osm>",
         MapStatus::kNotOsm, "the file is no OSM file", ""},
        {"text", "a course, hole 1 par 4\n", MapStatus::kNotOsm,
         "the file is neither OSM XML nor OSM PBF", ""},
        {"nothing", "", MapStatus::kNotOsm, "the file is empty", ""},
        {"a compressed map", "\x1f\x8b\x08\x00", MapStatus::kNotOsm,
         "the file is compressed: unpack it first", ""},
        {"no course in it", "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"1\"/></osm>",
         MapStatus::kNoCourse, "the map has no golf course", ""},
    };
    for (const Case &c : cases) {
        MapResult result = Read(c.bytes);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.message();
        EXPECT_NE(result.what.find(c.says), std::string::npos) << c.what << ": " << result.what;
        EXPECT_EQ(result.where.rfind(c.where, 0), 0u) << c.what << ": " << result.where;
        // Refused whole: nothing of the map is kept.
        EXPECT_TRUE(result.map.holes.empty() && result.map.features.empty()) << c.what;
    }
}

TEST(CourseMaps, AFileTooLargeOrNoFileIsRefusedUnread) {
    zentrav_test::ScratchDir folder;
    // A sparse file: its size is what counts, nothing of it is read.
    std::string huge = folder / "huge.osm";
    ASSERT_TRUE(zentrav_test::WriteFile(huge, ""));
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxMapBytes) + 1), 0);
    MapResult result = ReadCourseMapFile(huge, "");
    EXPECT_EQ(result.status, MapStatus::kTooLarge);
    EXPECT_NE(result.what.find("cut the course out of it first"), std::string::npos) << result.what;
    EXPECT_EQ(ReadCourseMapFile(folder.path(), "").status, MapStatus::kCannotOpen);
    EXPECT_EQ(ReadCourseMapFile(folder / "missing.osm", "").status, MapStatus::kCannotOpen);
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "good.osm", Course()));
    EXPECT_EQ(ReadCourseMapFile(folder / "good.osm", "").status, MapStatus::kOk);
}

TEST(CourseMaps, AFileOfSeveralCoursesIsReadByName) {
    Variation v;
    v.otherCourse = true;
    std::string both = Course(v);
    MapResult named = Read(both, "seaside LINKS");
    ASSERT_EQ(named.status, MapStatus::kOk) << named.message();
    EXPECT_EQ(named.map.name, "Seaside Links");
    // The other course's hole and broken fairway are not this course's.
    EXPECT_EQ(named.map.holes.size(), 2u);
    EXPECT_EQ(named.courses, (std::vector<std::string>{"Other Links", "Seaside Links"}));

    MapResult unnamed = Read(both);
    EXPECT_EQ(unnamed.status, MapStatus::kCourseNotFound);
    EXPECT_EQ(unnamed.what, "the map has 2 courses; name one: Other Links, Seaside Links");
    MapResult unknown = Read(both, "Pebble");
    EXPECT_EQ(unknown.status, MapStatus::kCourseNotFound);
    EXPECT_EQ(unknown.what, "the map has no course named \"Pebble\"; it has: Other Links, "
                            "Seaside Links");
    // The other course itself is refused for its fairway.
    MapResult other = Read(both, "Other Links");
    EXPECT_EQ(other.status, MapStatus::kInvalid);
    EXPECT_NE(other.what.find("is not closed"), std::string::npos) << other.what;
}
