// The map is read in three passes over the bytes, so that only what the course needs is
// held however large the file: the relations first (which ways make the golf areas), then
// those ways (which nodes they need), then the nodes. libosmium's area assembler turns the
// closed ways and multipolygon relations into polygons and finds what is wrong with them.
#include "rounds/osm_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#if defined(ZENTRAV_HAVE_OSMIUM)
// GCC 12 sees a read past an empty string in libosmium's tag builder where the length
// was checked before; the warning is not about this code.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <expat.h>
#include <osmium/area/assembler.hpp>
#include <osmium/area/problem_reporter.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/io/xml_input.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/area.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/relation.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/thread/pool.hpp>
#include <protozero/exception.hpp>
#include <protozero/pbf_reader.hpp>
#pragma GCC diagnostic pop
#endif

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "rounds/timezone.h"

namespace zentrav {

std::string MapResult::message() const {
    return where.empty() ? what : what + " (" + where + ")";
}

const char *MapStatusName(MapStatus status) {
    switch (status) {
    case MapStatus::kOk:
        return "ok";
    case MapStatus::kCannotOpen:
        return "cannot open";
    case MapStatus::kTooLarge:
        return "too large";
    case MapStatus::kNotOsm:
        return "not OSM";
    case MapStatus::kDamaged:
        return "damaged";
    case MapStatus::kInvalid:
        return "invalid";
    case MapStatus::kNoCourse:
        return "no course";
    case MapStatus::kCourseNotFound:
        return "course not found";
    case MapStatus::kUnsupported:
        return "unsupported";
    }
    return "invalid";
}

namespace {

MapResult Refused(MapStatus status, std::string what, std::string where = "") {
    MapResult result;
    result.status = status;
    result.what = std::move(what);
    result.where = std::move(where);
    return result;
}

} // namespace

#if defined(ZENTRAV_HAVE_OSMIUM)

namespace {

enum class Format { kNone, kXml, kPbf };

Format FormatOf(const unsigned char *bytes, size_t size) {
    size_t at = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        at = 3; // a UTF-8 byte order mark
    }
    while (at < size &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
        ++at;
    }
    if (at < size && bytes[at] == '<') {
        return Format::kXml;
    }
    // A PBF file begins with the length of its first blob header, whose type is OSMHeader.
    static const char kHeader[] = "\x0A\x09OSMHeader";
    if (size >= 4 + sizeof kHeader - 1 && bytes[0] == 0 && bytes[1] == 0 &&
        std::memcmp(bytes + 4, kHeader, sizeof kHeader - 1) == 0) {
        return Format::kPbf;
    }
    return Format::kNone;
}

// More than a course holds: a file this full is a region, not a course.
constexpr size_t kMaxKeptWays = 100000;
constexpr size_t kMaxKeptRelations = 20000;
constexpr size_t kMaxWayNodes = 4000000;
constexpr size_t kMaxMembers = 200000;
constexpr int kMaxHoleNumber = 36;

using osmium::object_id_type;

// What a golf tag makes of an object.
enum class Role { kNone, kCourse, kHole, kArea, kPin };

struct Tagged {
    Role role = Role::kNone;
    FeatureKind kind = FeatureKind::kRough;
    const char *tag = "";
};

Tagged Classify(const osmium::TagList &tags) {
    const char *leisure = tags["leisure"];
    if (leisure != nullptr && std::strcmp(leisure, "golf_course") == 0) {
        return {Role::kCourse, FeatureKind::kRough, "leisure=golf_course"};
    }
    const char *golf = tags["golf"];
    if (golf == nullptr) {
        return {};
    }
    static const struct {
        const char *value;
        Role role;
        FeatureKind kind;
        const char *tag;
    } kValues[] = {
        {"hole", Role::kHole, FeatureKind::kRough, "golf=hole"},
        {"pin", Role::kPin, FeatureKind::kRough, "golf=pin"},
        {"tee", Role::kArea, FeatureKind::kTee, "golf=tee"},
        {"green", Role::kArea, FeatureKind::kGreen, "golf=green"},
        {"fairway", Role::kArea, FeatureKind::kFairway, "golf=fairway"},
        {"rough", Role::kArea, FeatureKind::kRough, "golf=rough"},
        {"bunker", Role::kArea, FeatureKind::kBunker, "golf=bunker"},
        {"water_hazard", Role::kArea, FeatureKind::kWater, "golf=water_hazard"},
        {"lateral_water_hazard", Role::kArea, FeatureKind::kWater, "golf=lateral_water_hazard"},
    };
    for (const auto &value : kValues) {
        if (std::strcmp(golf, value.value) == 0) {
            return {value.role, value.kind, value.tag};
        }
    }
    return {};
}

// What is wrong with the framing of a PBF file: its blobs, each a length, a header naming
// its type and size, and the blob. libosmium reads a header without a type through a
// null pointer, so that is found here first. "" when the framing holds.
std::string PbfFramingProblem(const unsigned char *bytes, size_t size) {
    constexpr uint32_t kMaxHeader = 64 * 1024, kMaxBlob = 32 * 1024 * 1024;
    size_t at = 0;
    for (int blob = 1; at < size; ++blob) {
        std::string which = "blob " + std::to_string(blob);
        if (size - at < 4) {
            return "cut short in the length of " + which;
        }
        uint32_t length =
            uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        at += 4;
        if (length == 0 || length > kMaxHeader) {
            return which + " has a header of " + std::to_string(length) + " bytes";
        }
        if (size - at < length) {
            return "cut short in the header of " + which;
        }
        std::string type;
        int64_t datasize = 0;
        try {
            protozero::pbf_reader header(reinterpret_cast<const char *>(bytes + at), length);
            while (header.next()) {
                if (header.tag_and_type() ==
                    protozero::tag_and_type(1, protozero::pbf_wire_type::length_delimited)) {
                    type = header.get_string();
                } else if (header.tag_and_type() ==
                           protozero::tag_and_type(3, protozero::pbf_wire_type::varint)) {
                    datasize = header.get_int32();
                } else {
                    header.skip();
                }
            }
        } catch (const protozero::exception &) {
            return "the header of " + which + " is damaged";
        }
        const char *expected = blob == 1 ? "OSMHeader" : "OSMData";
        if (type != expected) {
            return which + " is not of the type " + expected;
        }
        if (datasize <= 0 || datasize > kMaxBlob) {
            return which + " has a size of " + std::to_string(datasize) + " bytes";
        }
        at += length;
        if (static_cast<uint64_t>(size - at) < static_cast<uint64_t>(datasize)) {
            return "cut short in " + which;
        }
        at += static_cast<size_t>(datasize);
    }
    return "";
}

std::string Quoted(const char *text) {
    std::string shown;
    for (const char *at = text; *at != '\0' && shown.size() < 40; ++at) {
        unsigned char c = static_cast<unsigned char>(*at);
        shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return "\"" + shown + "\"";
}

// A coordinate as libosmium can read it without its arithmetic overflowing: at most three
// digits before the point, and an exponent, if any, of at most +2 (OSM files write plain
// decimals).
bool ReadableCoordinate(const char *text) {
    const char *at = text;
    if (*at == '-' || *at == '+') {
        ++at;
    }
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (++digits > 3) {
            return false;
        }
    }
    if (*at == '.') {
        for (++at; *at >= '0' && *at <= '9'; ++at) {
        }
    }
    if (*at == 'e' || *at == 'E') {
        ++at;
        bool negative = *at == '-';
        if (*at == '-' || *at == '+') {
            ++at;
        }
        int exponent = 0;
        for (digits = 0; *at >= '0' && *at <= '9'; ++at) {
            if (++digits > 2) {
                return false;
            }
            exponent = exponent * 10 + (*at - '0');
        }
        if (!negative && exponent > 2) {
            return false;
        }
    }
    return true; // anything else libosmium refuses itself
}

// A pass of expat over the XML for the coordinates alone (expat decodes what character
// references hide), before libosmium reads them.
struct CoordinateScan {
    XML_Parser parser = nullptr;
    std::string what, where;
};

void XMLCALL ScanElement(void *data, const XML_Char *, const XML_Char **attributes) {
    CoordinateScan &scan = *static_cast<CoordinateScan *>(data);
    static const char *const kNames[] = {"lat",    "lon",     "minlat",  "minlon",  "maxlat",
                                         "maxlon", "min_lat", "min_lon", "max_lat", "max_lon"};
    for (const XML_Char **attribute = attributes; *attribute != nullptr; attribute += 2) {
        for (const char *name : kNames) {
            if (std::strcmp(attribute[0], name) == 0 && !ReadableCoordinate(attribute[1])) {
                scan.what = std::string("a coordinate ") + name + "=" + Quoted(attribute[1]) +
                            " is out of range";
                scan.where = "line " + std::to_string(XML_GetCurrentLineNumber(scan.parser)) +
                             ", column " + std::to_string(XML_GetCurrentColumnNumber(scan.parser));
                XML_StopParser(scan.parser, XML_FALSE);
                return;
            }
        }
    }
}

// The refusal of an XML whose coordinates libosmium cannot read safely; a broken XML is
// left to libosmium to say.
std::optional<MapResult> ScanCoordinates(const char *bytes, size_t size) {
    CoordinateScan scan;
    scan.parser = XML_ParserCreate(nullptr);
    if (scan.parser == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(scan.parser, &scan);
    XML_SetStartElementHandler(scan.parser, ScanElement);
    // In pieces: expat takes an int length.
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; at < size && scan.what.empty();) {
        size_t piece = std::min(kPiece, size - at);
        bool last = at + piece == size;
        if (XML_Parse(scan.parser, bytes + at, static_cast<int>(piece), last) == XML_STATUS_ERROR) {
            break;
        }
        at += piece;
    }
    XML_ParserFree(scan.parser);
    if (scan.what.empty()) {
        return std::nullopt;
    }
    return Refused(MapStatus::kInvalid, scan.what, scan.where);
}

// A way that ends where it begins (libosmium's own test reads past an empty way).
bool Closed(const osmium::Way &way) {
    return way.nodes().size() >= 2 && way.ends_have_same_id();
}

bool IsMultipolygon(const osmium::Relation &relation) {
    const char *type = relation.tags()["type"];
    return type != nullptr && std::strcmp(type, "multipolygon") == 0;
}

std::string Coordinates(const osmium::Location &location) {
    if (!location.valid()) {
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", location.lat(), location.lon());
    return text;
}

std::string ObjectName(osmium::item_type type, object_id_type id) {
    return std::string(type == osmium::item_type::relation ? "relation " : "way ") +
           std::to_string(id);
}

std::string At(const std::string &object, const osmium::Location &location) {
    std::string where = Coordinates(location);
    return where.empty() ? object : object + " at " + where;
}

// The first thing the assembler finds wrong with an area. What it mends (two nodes at
// one place, a ring touching itself, which it splits, a role mixed up) is not wrong.
class FirstProblem : public osmium::area::ProblemReporter {
  public:
    std::string what, where;

    void report_intersection(object_id_type, osmium::Location, osmium::Location, object_id_type,
                             osmium::Location, osmium::Location,
                             osmium::Location intersection) override {
        Set("crosses itself", intersection);
    }
    void report_duplicate_segment(const osmium::NodeRef &a, const osmium::NodeRef &) override {
        Set("has an edge twice", a.location());
    }
    void report_overlapping_segment(const osmium::NodeRef &a, const osmium::NodeRef &) override {
        Set("has overlapping edges", a.location());
    }
    void report_ring_not_closed(const osmium::NodeRef &end, const osmium::Way *) override {
        Set("is not closed", end.location());
    }
    void report_way_in_multiple_rings(const osmium::Way &way) override {
        Set("has way " + std::to_string(way.id()) + " in more than one ring", osmium::Location());
    }
    void report_invalid_location(object_id_type, object_id_type node) override {
        Set("refers to node " + std::to_string(node) + ", which has no place", osmium::Location());
    }
    void report_duplicate_way(const osmium::Way &way) override {
        Set("has way " + std::to_string(way.id()) + " twice", osmium::Location());
    }

  private:
    void Set(const std::string &problem, const osmium::Location &location) {
        if (!what.empty()) {
            return;
        }
        what = problem;
        where = At(ObjectName(m_object_type, m_object_id), location);
    }
};

struct Pin {
    object_id_type id = 0;
    GeoPoint point;
    std::string ref;
};

// The golf objects of a file, copied out of libosmium's passes.
class Collection {
  public:
    osmium::memory::Buffer relations{4096, osmium::memory::Buffer::auto_grow::yes};
    osmium::memory::Buffer ways{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    std::unordered_set<object_id_type> memberWays;
    std::unordered_map<object_id_type, osmium::Location> nodes;
    std::vector<Pin> pins;
    std::unordered_map<object_id_type, const osmium::Way *> wayById;
    size_t members = 0;
    size_t wayNodes = 0;
};

// One pass over the file: each object of type T to `visit`, until it says stop (false).
template <typename T, typename Visit>
bool Pass(const osmium::io::File &file, osmium::thread::Pool &pool,
          osmium::osm_entity_bits::type bits, Visit visit) {
    osmium::io::Reader reader(file, bits, pool, osmium::io::read_meta::no);
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const T &object : buffer.select<T>()) {
            if (!visit(object)) {
                return false; // the reader's destructor ends its threads
            }
        }
    }
    reader.close();
    return true;
}

// The first pass: golf multipolygons and their member ways.
bool ReadRelations(const osmium::io::File &file, osmium::thread::Pool &pool, Collection &kept) {
    size_t count = 0;
    return Pass<osmium::Relation>(
        file, pool, osmium::osm_entity_bits::relation, [&](const osmium::Relation &relation) {
            Tagged tagged = Classify(relation.tags());
            if ((tagged.role != Role::kCourse && tagged.role != Role::kArea) ||
                !IsMultipolygon(relation)) {
                return true;
            }
            if (++count > kMaxKeptRelations) {
                return false;
            }
            for (const osmium::RelationMember &member : relation.members()) {
                if (member.type() == osmium::item_type::way) {
                    kept.memberWays.insert(member.ref());
                    if (++kept.members > kMaxMembers) {
                        return false;
                    }
                }
            }
            kept.relations.add_item(relation);
            kept.relations.commit();
            return true;
        });
}

// The second pass: golf ways and the members of golf relations.
bool ReadWays(const osmium::io::File &file, osmium::thread::Pool &pool, Collection &kept) {
    size_t count = 0;
    return Pass<osmium::Way>(file, pool, osmium::osm_entity_bits::way, [&](const osmium::Way &way) {
        Tagged tagged = Classify(way.tags());
        bool wanted = tagged.role == Role::kCourse || tagged.role == Role::kHole ||
                      tagged.role == Role::kArea || kept.memberWays.count(way.id()) > 0;
        if (!wanted) {
            return true;
        }
        kept.wayNodes += way.nodes().size();
        if (++count > kMaxKeptWays || kept.wayNodes > kMaxWayNodes) {
            return false;
        }
        for (const osmium::NodeRef &node : way.nodes()) {
            kept.nodes.emplace(node.ref(), osmium::Location());
        }
        kept.ways.add_item(way);
        kept.ways.commit();
        return true;
    });
}

// The third pass: the places of the nodes the ways need, and the pins.
void ReadNodes(const osmium::io::File &file, osmium::thread::Pool &pool, Collection &kept) {
    Pass<osmium::Node>(file, pool, osmium::osm_entity_bits::node, [&](const osmium::Node &node) {
        auto found = kept.nodes.find(node.id());
        if (found != kept.nodes.end()) {
            found->second = node.location();
        }
        if (Classify(node.tags()).role == Role::kPin && node.location().valid()) {
            const char *ref = node.tags()["ref"];
            kept.pins.push_back({node.id(),
                                 {node.location().lat(), node.location().lon()},
                                 ref != nullptr ? ref : ""});
        }
        return true;
    });
}

// Every node of every kept way has a place on the earth, or the map is refused.
std::optional<MapResult> PlaceNodes(Collection &kept) {
    for (osmium::Way &way : kept.ways.select<osmium::Way>()) {
        for (osmium::NodeRef &node : way.nodes()) {
            osmium::Location location = kept.nodes[node.ref()];
            if (!location.is_defined()) {
                return Refused(MapStatus::kInvalid,
                               "way " + std::to_string(way.id()) + " refers to node " +
                                   std::to_string(node.ref()) + ", which the file does not hold",
                               "way " + std::to_string(way.id()));
            }
            if (!location.valid()) {
                return Refused(MapStatus::kInvalid,
                               "node " + std::to_string(node.ref()) +
                                   " has coordinates out of range",
                               "way " + std::to_string(way.id()));
            }
            node.set_location(location);
        }
        kept.wayById[way.id()] = &way;
    }
    return std::nullopt;
}

std::vector<MapPolygon> PolygonsOf(const osmium::Area &area) {
    std::vector<MapPolygon> polygons;
    auto ring = [](const osmium::NodeRefList &nodes) {
        std::vector<GeoPoint> points;
        for (const osmium::NodeRef &node : nodes) {
            points.push_back({node.location().lat(), node.location().lon()});
        }
        return points;
    };
    for (const osmium::OuterRing &outer : area.outer_rings()) {
        MapPolygon polygon;
        polygon.outer = ring(outer);
        for (const osmium::InnerRing &inner : area.inner_rings(outer)) {
            polygon.inners.push_back(ring(inner));
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// An area to assemble: a closed way or a multipolygon relation.
struct Candidate {
    const osmium::Way *way = nullptr;
    const osmium::Relation *relation = nullptr;
    Tagged tagged;

    std::string source() const {
        return way != nullptr ? "way " + std::to_string(way->id())
                              : "relation " + std::to_string(relation->id());
    }
    const osmium::TagList &tags() const { return way != nullptr ? way->tags() : relation->tags(); }
};

// The polygons of a candidate, or what is wrong with it.
std::optional<MapResult> Assemble(const Candidate &candidate, const Collection &kept,
                                  std::vector<MapPolygon> &polygons) {
    std::string name = candidate.source() + " (" + candidate.tagged.tag + ")";
    FirstProblem problem;
    osmium::area::AssemblerConfig config;
    config.problem_reporter = &problem;
    config.create_empty_areas = false;
    osmium::area::Assembler assembler(config);
    osmium::memory::Buffer out(4096, osmium::memory::Buffer::auto_grow::yes);
    bool made = false;
    if (candidate.way != nullptr) {
        const osmium::WayNodeList &nodes = candidate.way->nodes();
        if (nodes.size() < 4 || !Closed(*candidate.way)) {
            osmium::Location end = nodes.empty() ? osmium::Location() : nodes.back().location();
            return Refused(MapStatus::kInvalid, "the area " + name + " is not closed",
                           At(candidate.source(), end));
        }
        made = assembler(*candidate.way, out);
    } else {
        std::vector<const osmium::Way *> members;
        for (const osmium::RelationMember &member : candidate.relation->members()) {
            if (member.type() != osmium::item_type::way) {
                continue;
            }
            auto found = kept.wayById.find(member.ref());
            if (found == kept.wayById.end()) {
                return Refused(MapStatus::kInvalid,
                               "the area " + name + " has member way " +
                                   std::to_string(member.ref()) + ", which the file does not hold",
                               candidate.source());
            }
            members.push_back(found->second);
        }
        if (members.empty()) {
            return Refused(MapStatus::kInvalid, "the area " + name + " has no ways",
                           candidate.source());
        }
        made = assembler(*candidate.relation, members, out);
    }
    if (!problem.what.empty()) {
        return Refused(MapStatus::kInvalid, "the area " + name + " " + problem.what, problem.where);
    }
    for (const osmium::Area &area : out.select<osmium::Area>()) {
        std::vector<MapPolygon> more = PolygonsOf(area);
        polygons.insert(polygons.end(), more.begin(), more.end());
    }
    if (!made || polygons.empty()) {
        return Refused(MapStatus::kInvalid, "the area " + name + " makes no polygon",
                       candidate.source());
    }
    return std::nullopt;
}

// The places of a candidate's nodes, for telling which course it lies in.
std::vector<GeoPoint> NodesOf(const Candidate &candidate, const Collection &kept) {
    std::vector<GeoPoint> points;
    auto add = [&](const osmium::Way &way) {
        for (const osmium::NodeRef &node : way.nodes()) {
            points.push_back({node.location().lat(), node.location().lon()});
        }
    };
    if (candidate.way != nullptr) {
        add(*candidate.way);
    } else {
        for (const osmium::RelationMember &member : candidate.relation->members()) {
            auto found = kept.wayById.find(member.ref());
            if (member.type() == osmium::item_type::way && found != kept.wayById.end()) {
                add(*found->second);
            }
        }
    }
    return points;
}

bool AnyInside(const std::vector<MapPolygon> &boundary, const std::vector<GeoPoint> &points) {
    return std::any_of(points.begin(), points.end(),
                       [&](const GeoPoint &point) { return Inside(boundary, point); });
}

bool SameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<int> WholeNumber(const char *text, int low, int high) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (const char *at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return std::nullopt;
        }
        value = value * 10 + (*at - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string ListOfNames(const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &name : names) {
        list += (list.empty() ? "" : ", ") + (name.empty() ? std::string("(no name)") : name);
    }
    return list;
}

std::string PointText(const GeoPoint &point) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", point.latitude, point.longitude);
    return text;
}

// The holes of the course: their numbers, pars and stroke indexes, each once.
std::optional<MapResult> ReadHoles(const std::vector<const osmium::Way *> &ways, CourseMap &map) {
    std::map<int, std::string> strokeIndexes;
    for (const osmium::Way *way : ways) {
        std::string source = "way " + std::to_string(way->id());
        const char *ref = way->tags()["ref"];
        if (ref == nullptr) {
            return Refused(MapStatus::kInvalid,
                           "the golf=hole " + source + " has no ref (its hole number)", source);
        }
        std::optional<int> number = WholeNumber(ref, 1, kMaxHoleNumber);
        if (!number) {
            return Refused(MapStatus::kInvalid,
                           "the golf=hole " + source + " has ref " + Quoted(ref) +
                               ", which is no hole number (1 to " + std::to_string(kMaxHoleNumber) +
                               ")",
                           source);
        }
        std::string hole = "hole " + std::to_string(*number);
        if (const CourseHole *twice = map.hole(*number)) {
            return Refused(MapStatus::kInvalid,
                           hole + " is mapped twice: " + twice->source + " and " + source, source);
        }
        const char *par = way->tags()["par"];
        if (par == nullptr) {
            return Refused(MapStatus::kInvalid, hole + " has no par", source);
        }
        std::optional<int> parValue = WholeNumber(par, 2, 7);
        if (!parValue) {
            return Refused(MapStatus::kInvalid,
                           hole + " has par " + Quoted(par) + ", which is not possible (2 to 7)",
                           source);
        }
        CourseHole made;
        made.number = *number;
        made.par = *parValue;
        made.source = source;
        if (const char *handicap = way->tags()["handicap"]) {
            made.strokeIndex = WholeNumber(handicap, 1, kMaxHoleNumber);
            if (!made.strokeIndex) {
                return Refused(MapStatus::kInvalid,
                               hole + " has handicap " + Quoted(handicap) +
                                   ", which is no stroke index (1 to " +
                                   std::to_string(kMaxHoleNumber) + ")",
                               source);
            }
            auto taken = strokeIndexes.emplace(*made.strokeIndex, hole);
            if (!taken.second) {
                return Refused(MapStatus::kInvalid,
                               taken.first->second + " and " + hole + " have the same handicap " +
                                   std::to_string(*made.strokeIndex),
                               source);
            }
        }
        for (const osmium::NodeRef &node : way->nodes()) {
            made.line.push_back({node.location().lat(), node.location().lon()});
        }
        if (made.line.size() < 2) {
            return Refused(MapStatus::kInvalid, hole + " has a line of fewer than two nodes",
                           source);
        }
        map.holes.push_back(std::move(made));
    }
    std::sort(map.holes.begin(), map.holes.end(),
              [](const CourseHole &a, const CourseHole &b) { return a.number < b.number; });
    return std::nullopt;
}

// Each hole gets the green nearest the end of its line; every hole needs one.
std::optional<MapResult> AssignGreens(CourseMap &map) {
    for (CourseHole &hole : map.holes) {
        const GeoPoint &end = hole.line.back();
        double best = std::numeric_limits<double>::infinity();
        size_t chosen = 0;
        for (size_t i = 0; i < map.features.size(); ++i) {
            if (map.features[i].kind != FeatureKind::kGreen) {
                continue;
            }
            double metres = MetresToPolygons(map.features[i].polygons, end);
            if (metres < best) {
                best = metres;
                chosen = i;
            }
        }
        if (best > kGreenReachMetres) {
            std::string nearest = std::isfinite(best)
                                      ? "the nearest is " +
                                            std::to_string(static_cast<long>(std::lround(best))) +
                                            " m from the end of its line"
                                      : "the course has no golf=green";
            return Refused(MapStatus::kInvalid,
                           "hole " + std::to_string(hole.number) + " has no green: " + nearest,
                           hole.source + " at " + PointText(end));
        }
        hole.features.push_back(chosen);
    }
    return std::nullopt;
}

// Every other area belongs to the hole whose line is nearest (all holes within a metre
// of the nearest, for an area between or across two holes), if one is within reach.
void AssignFeatures(CourseMap &map) {
    for (size_t i = 0; i < map.features.size(); ++i) {
        if (map.features[i].kind == FeatureKind::kGreen) {
            continue;
        }
        std::vector<double> metres;
        double best = std::numeric_limits<double>::infinity();
        for (const CourseHole &hole : map.holes) {
            metres.push_back(MetresBetween(map.features[i].polygons, hole.line));
            best = std::min(best, metres.back());
        }
        if (best > kFeatureReachMetres) {
            continue;
        }
        for (size_t h = 0; h < map.holes.size(); ++h) {
            if (metres[h] <= best + 1) {
                map.holes[h].features.push_back(i);
            }
        }
    }
}

// A pin belongs to the hole its ref names, else to the hole whose green holds it.
void AssignPins(const std::vector<Pin> &pins, CourseMap &map) {
    for (const Pin &pin : pins) {
        if (!Inside(map.boundary, pin.point)) {
            continue;
        }
        CourseHole *owner = nullptr;
        if (std::optional<int> number = WholeNumber(pin.ref.c_str(), 1, kMaxHoleNumber)) {
            owner = const_cast<CourseHole *>(map.hole(*number));
        }
        if (owner == nullptr) {
            double best = std::numeric_limits<double>::infinity();
            for (CourseHole &hole : map.holes) {
                const MapFeature &green = map.features[hole.features.front()];
                double toEnd = MetresToLine({hole.line.back()}, pin.point);
                if (Inside(green.polygons, pin.point) && toEnd < best) {
                    best = toEnd;
                    owner = &hole;
                }
            }
        }
        if (owner == nullptr) {
            continue;
        }
        if (!owner->pin || MetresToLine({owner->line.back()}, pin.point) <
                               MetresToLine({owner->line.back()}, *owner->pin)) {
            owner->pin = pin.point;
        }
    }
}

MapResult Read(const char *bytes, size_t size, Format format, const std::string &courseName) {
    osmium::io::File file(bytes, size, format == Format::kXml ? "osm" : "pbf");
    // One worker, joined when the read is done: nothing of the read outlives the call.
    osmium::thread::Pool pool(1);
    Collection kept;
    if (!ReadRelations(file, pool, kept) || !ReadWays(file, pool, kept)) {
        return Refused(MapStatus::kTooLarge,
                       "the file holds more golf objects than a course has; cut the course "
                       "out of it first");
    }
    ReadNodes(file, pool, kept);
    if (std::optional<MapResult> refused = PlaceNodes(kept)) {
        return *refused;
    }

    // The candidates, in file order: ways, then relations.
    std::vector<Candidate> candidates;
    std::vector<const osmium::Way *> holeWays;
    for (const osmium::Way &way : kept.ways.select<osmium::Way>()) {
        Tagged tagged = Classify(way.tags());
        if (tagged.role == Role::kHole) {
            holeWays.push_back(&way);
        } else if (tagged.role == Role::kCourse || tagged.role == Role::kArea) {
            // An outer way of a multipolygon may carry the relation's tags as well.
            if (!Closed(way) && kept.memberWays.count(way.id()) > 0) {
                continue;
            }
            candidates.push_back({&way, nullptr, tagged});
        }
    }
    for (const osmium::Relation &relation : kept.relations.select<osmium::Relation>()) {
        candidates.push_back({nullptr, &relation, Classify(relation.tags())});
    }

    MapResult result;
    std::vector<const Candidate *> courses;
    for (const Candidate &candidate : candidates) {
        if (candidate.tagged.role == Role::kCourse) {
            const char *name = candidate.tags()["name"];
            result.courses.push_back(name != nullptr ? name : "");
            courses.push_back(&candidate);
        }
    }
    if (courses.empty()) {
        return Refused(MapStatus::kNoCourse, "the map has no golf course (no leisure=golf_course "
                                             "area)");
    }
    const Candidate *chosen = nullptr;
    for (size_t i = 0; i < courses.size(); ++i) {
        if (courseName.empty() ? courses.size() == 1 : SameName(result.courses[i], courseName)) {
            if (chosen != nullptr) {
                MapResult twice = Refused(MapStatus::kCourseNotFound,
                                          "the map has two courses named \"" + courseName + "\"");
                twice.courses = result.courses;
                return twice;
            }
            chosen = courses[i];
        }
    }
    if (chosen == nullptr) {
        MapResult none =
            Refused(MapStatus::kCourseNotFound,
                    courseName.empty() ? "the map has " + std::to_string(courses.size()) +
                                             " courses; name one: " + ListOfNames(result.courses)
                                       : "the map has no course named \"" + courseName +
                                             "\"; it has: " + ListOfNames(result.courses));
        none.courses = result.courses;
        return none;
    }

    CourseMap &map = result.map;
    const char *name = chosen->tags()["name"];
    map.name = name != nullptr ? name : "";
    map.source = chosen->source();
    if (const char *zone = chosen->tags()["timezone"]) {
        if (FindTimeZone(zone)) {
            map.timeZone = zone;
        }
    }
    if (std::optional<MapResult> refused = Assemble(*chosen, kept, map.boundary)) {
        return *refused;
    }
    for (const Candidate &candidate : candidates) {
        if (candidate.tagged.role != Role::kArea ||
            !AnyInside(map.boundary, NodesOf(candidate, kept))) {
            continue;
        }
        MapFeature feature;
        feature.kind = candidate.tagged.kind;
        feature.source = candidate.source();
        if (std::optional<MapResult> refused = Assemble(candidate, kept, feature.polygons)) {
            return *refused;
        }
        map.features.push_back(std::move(feature));
    }
    std::vector<const osmium::Way *> courseHoles;
    for (const osmium::Way *way : holeWays) {
        std::vector<GeoPoint> points;
        for (const osmium::NodeRef &node : way->nodes()) {
            points.push_back({node.location().lat(), node.location().lon()});
        }
        if (AnyInside(map.boundary, points)) {
            courseHoles.push_back(way);
        }
    }
    if (courseHoles.empty()) {
        return Refused(MapStatus::kInvalid, "the course has no holes (no golf=hole way in it)",
                       map.source);
    }
    if (std::optional<MapResult> refused = ReadHoles(courseHoles, map)) {
        return *refused;
    }
    if (std::optional<MapResult> refused = AssignGreens(map)) {
        return *refused;
    }
    AssignFeatures(map);
    AssignPins(kept.pins, map);
    return result;
}

} // namespace

bool HaveMapReader() {
    return true;
}

MapResult ReadCourseMap(const void *bytes, size_t size, const std::string &courseName) {
    if (size > kMaxMapBytes) {
        return Refused(MapStatus::kTooLarge, "the file has " + std::to_string(size) +
                                                 " bytes, more than a course map "
                                                 "has (" +
                                                 std::to_string(kMaxMapBytes) +
                                                 "); cut the course out of it first");
    }
    static const unsigned char kNothing = 0;
    const unsigned char *data =
        bytes != nullptr ? static_cast<const unsigned char *>(bytes) : &kNothing;
    Format format = FormatOf(data, size);
    if (format == Format::kNone) {
        bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
        return Refused(MapStatus::kNotOsm, size == 0 ? "the file is empty"
                                           : gzip    ? "the file is compressed: unpack it first"
                                                     : "the file is neither OSM XML nor OSM PBF");
    }
    if (format == Format::kXml) {
        if (std::optional<MapResult> refused =
                ScanCoordinates(reinterpret_cast<const char *>(data), size)) {
            return *refused;
        }
    }
    if (format == Format::kPbf) {
        std::string problem = PbfFramingProblem(data, size);
        if (!problem.empty()) {
            return Refused(MapStatus::kDamaged, "the OSM PBF is broken or cut short: " + problem);
        }
    }
    try {
        return Read(reinterpret_cast<const char *>(data), size, format, courseName);
    } catch (const osmium::format_version_error &error) {
        return Refused(MapStatus::kNotOsm, std::string("the file is no OSM file: ") + error.what());
    } catch (const osmium::xml_error &error) {
        std::string message = error.error_string.empty() ? error.what() : error.error_string;
        if (message.rfind("Unknown top-level element", 0) == 0) {
            return Refused(MapStatus::kNotOsm, "the file is XML but no OSM file: " + message);
        }
        std::string where;
        if (error.line > 0) {
            where =
                "line " + std::to_string(error.line) + ", column " + std::to_string(error.column);
        }
        return Refused(MapStatus::kDamaged, "the OSM XML is broken or cut short: " + message,
                       where);
    } catch (const osmium::pbf_error &error) {
        return Refused(MapStatus::kDamaged,
                       std::string("the OSM PBF is broken or cut short: ") + error.what());
    } catch (const osmium::invalid_location &error) {
        return Refused(MapStatus::kInvalid,
                       std::string("the file has coordinates out of range: ") + error.what());
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        return Refused(MapStatus::kDamaged,
                       std::string("the OSM file cannot be read: ") + error.what());
    }
}

#else // no libosmium: a cross build

bool HaveMapReader() {
    return false;
}

MapResult ReadCourseMap(const void *, size_t, const std::string &) {
    return Refused(MapStatus::kUnsupported, "this build reads no maps (built without libosmium)");
}

#endif

MapResult ReadCourseMapFile(const std::string &path, const std::string &courseName) {
#if !defined(_WIN32)
    // Only a regular file: a FIFO or a device could block the open or the reads.
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return Refused(MapStatus::kCannotOpen,
                       "cannot open the map: " + std::string(std::strerror(errno)));
    }
    if (!S_ISREG(status.st_mode)) {
        return Refused(MapStatus::kCannotOpen, "the map is not a regular file");
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxMapBytes) {
        return Refused(MapStatus::kTooLarge, "the file has " + std::to_string(status.st_size) +
                                                 " bytes, more than a course map has (" +
                                                 std::to_string(kMaxMapBytes) +
                                                 "); cut the course out of it first");
    }
#endif
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return Refused(MapStatus::kCannotOpen,
                       "cannot open the map: " + std::string(std::strerror(errno)));
    }
    std::string bytes;
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
        if (bytes.size() > kMaxMapBytes) {
            break;
        }
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return Refused(MapStatus::kCannotOpen, "the map could not be read");
    }
    return ReadCourseMap(bytes.data(), bytes.size(), courseName);
}

} // namespace zentrav
