// The simulator's course map and its rounds: the map is a real OpenStreetMap file (as
// osmium-tool reads it), and the putts, greens in regulation, fairways and proximity the
// library finds over it are what this test finds on its own from the simulator's layout:
// the areas as the map file spells them, the positions as the record file holds them.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"

namespace {

constexpr char kSeed[] = "3";

struct Point {
    double latitude, longitude;
};
using Ring = std::vector<Point>;

// The map file, read with nothing of the library: nodes, and ways with their tags.
struct Layout {
    struct Hole {
        int par = 0;
        Point tee{}, end{};
        std::optional<Point> pin;
    };
    std::map<int, Hole> holes;
    std::map<int, Ring> greens, fairways; // by hole
    std::vector<Ring> hazards;            // bunkers and water
};

bool Inside(const Ring &ring, const Point &p) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point &a = ring[i], &b = ring[j];
        if ((a.latitude > p.latitude) != (b.latitude > p.latitude) &&
            p.longitude < (b.longitude - a.longitude) * (p.latitude - a.latitude) /
                                  (b.latitude - a.latitude) +
                              a.longitude) {
            inside = !inside;
        }
    }
    return inside;
}

// The value of attribute `name` in an element's line ("" where there is none).
std::string Attribute(const std::string &line, const std::string &name) {
    size_t at = line.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    at += name.size() + 3;
    return line.substr(at, line.find('"', at) - at);
}

// The map as the simulator writes it, an element a line (std::regex trips GCC 12's
// warnings under the sanitizers).
Layout ReadLayout(const std::string &xml) {
    std::map<long, Point> nodes;
    std::map<long, std::string> pinRefs;
    std::vector<std::pair<std::string, Ring>> areas;
    Layout layout;
    std::istringstream lines(xml);
    std::string line;
    long node = 0;
    Ring points;
    std::map<std::string, std::string> tags;
    while (std::getline(lines, line)) {
        if (line.rfind("  <node ", 0) == 0) {
            node = std::stol(Attribute(line, "id"));
            nodes[node] = {std::stod(Attribute(line, "lat")), std::stod(Attribute(line, "lon"))};
            tags.clear();
        } else if (line.rfind("  <way ", 0) == 0) {
            points.clear();
            tags.clear();
        } else if (line.rfind("    <nd ", 0) == 0) {
            points.push_back(nodes.at(std::stol(Attribute(line, "ref"))));
        } else if (line.rfind("    <tag ", 0) == 0) {
            tags[Attribute(line, "k")] = Attribute(line, "v");
        } else if (line == "  </node>" && tags["golf"] == "pin") {
            pinRefs[node] = tags["ref"];
        } else if (line == "  </way>" && tags["golf"] == "hole") {
            Layout::Hole &hole = layout.holes[std::stoi(tags["ref"])];
            hole.par = std::stoi(tags["par"]);
            hole.tee = points.front();
            hole.end = points.back();
        } else if (line == "  </way>" && !tags["golf"].empty()) {
            areas.push_back({tags["golf"], points});
        }
    }
    for (const auto &pin : pinRefs) {
        layout.holes[std::stoi(pin.second)].pin = nodes[pin.first];
    }
    for (const auto &area : areas) {
        if (area.first == "bunker" || area.first == "lateral_water_hazard") {
            layout.hazards.push_back(area.second);
        }
        for (auto &[number, hole] : layout.holes) {
            // The simulator's green lies round the end of its hole, its fairway along the
            // middle of the line from tee to pin.
            Point middle{hole.tee.latitude + 0.6 * (hole.end.latitude - hole.tee.latitude),
                         hole.tee.longitude + 0.6 * (hole.end.longitude - hole.tee.longitude)};
            if (area.first == "green" && Inside(area.second, hole.end)) {
                layout.greens[number] = area.second;
            }
            if (area.first == "fairway" && Inside(area.second, middle)) {
                layout.fairways[number] = area.second;
            }
        }
    }
    return layout;
}

struct Entry {
    Point at;
    int hole, seq;
};

// The record file, entry by entry: 24 little-endian bytes, up to the end marker.
std::vector<Entry> ReadEntries(const std::string &bytes) {
    std::vector<Entry> entries;
    for (size_t at = 0; at + 24 <= bytes.size(); at += 24) {
        const unsigned char *e = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
        uint32_t time = e[0] | e[1] << 8 | e[2] << 16 | uint32_t(e[3]) << 24;
        if (time == 0xFFFFFFFFu) {
            break;
        }
        float latitude, longitude;
        std::memcpy(&latitude, e + 4, 4);
        std::memcpy(&longitude, e + 8, 4);
        entries.push_back({{latitude, longitude}, e[20], e[21]});
    }
    return entries;
}

struct Figures {
    int putts = 0;
    bool greenInRegulation = false;
    std::optional<bool> fairwayHit;
    std::optional<double> proximity;
};

Figures Expected(const Layout &layout, int number, const std::vector<Entry> &hole) {
    const Layout::Hole &mapped = layout.holes.at(number);
    const Ring &green = layout.greens.at(number);
    auto inHazard = [&](const Point &p) {
        for (const Ring &ring : layout.hazards) {
            if (Inside(ring, p)) {
                return true;
            }
        }
        return false;
    };
    Figures figures;
    int strokes = hole.back().seq;
    figures.greenInRegulation = strokes <= mapped.par - 2;
    for (const Entry &entry : hole) {
        bool onGreen = entry.seq > 1 && Inside(green, entry.at) && !inHazard(entry.at);
        if (!onGreen) {
            continue;
        }
        ++figures.putts;
        figures.greenInRegulation = figures.greenInRegulation || entry.seq <= mapped.par - 1;
        if (!figures.proximity) {
            double metres;
            GeographicLib::Geodesic::WGS84().Inverse(entry.at.latitude, entry.at.longitude,
                                                     mapped.pin->latitude, mapped.pin->longitude,
                                                     metres);
            figures.proximity = metres;
        }
    }
    if (mapped.par >= 4 && strokes >= 2) {
        const Entry &second = hole[1];
        figures.fairwayHit = Inside(layout.fairways.at(number), second.at) && !inHazard(second.at);
    }
    return figures;
}

} // namespace

TEST(SimulatorsCourse, ItsMapIsRealOpenStreetMap) {
    ScratchDir folder;
    RunResult made =
        RunProgram(SimulatorPath(), {"--write-course-map", folder / "map.osm", "--seed", kSeed});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    RunResult found = RunProgram("/bin/sh", {"-c", "command -v osmium"});
    if (found.exitCode != 0) {
        GTEST_SKIP() << "osmium-tool is not installed (.ci/install-deps check installs it)";
    }
    std::string osmium = found.out.substr(0, found.out.find('\n'));
    RunResult fileinfo = RunProgram(osmium, {"fileinfo", "--extended", folder / "map.osm"});
    EXPECT_EQ(fileinfo.exitCode, 0) << fileinfo.err;
    EXPECT_NE(fileinfo.out.find("Format: XML"), std::string::npos) << fileinfo.out;
    EXPECT_NE(fileinfo.out.find("Objects ordered (by type and id): yes"), std::string::npos)
        << fileinfo.out;
    EXPECT_NE(fileinfo.out.find("Number of relations: 1"), std::string::npos) << fileinfo.out;
    RunResult refs = RunProgram(osmium, {"check-refs", "--check-relations", folder / "map.osm"});
    EXPECT_EQ(refs.exitCode, 0) << refs.out << refs.err;
    EXPECT_NE(refs.err.find("Nodes     in ways      missing: 0"), std::string::npos) << refs.err;

    // GDAL's reader makes polygons of the closed ways whose tags it knows (natural=sand of
    // the 32 bunkers, natural=water of the 2 hazards) and of the course's multipolygon.
    RunResult gdal = RunProgram("/bin/sh", {"-c", "command -v ogrinfo"});
    if (gdal.exitCode != 0) {
        GTEST_SKIP() << "ogrinfo is not installed (.ci/install-deps check installs gdal-bin)";
    }
    RunResult polygons = RunProgram(gdal.out.substr(0, gdal.out.find('\n')),
                                    {"-ro", "-q", folder / "map.osm", "multipolygons"});
    EXPECT_EQ(polygons.exitCode, 0) << polygons.err;
    size_t count = 0;
    for (size_t at = polygons.out.find("OGRFeature("); at != std::string::npos;
         at = polygons.out.find("OGRFeature(", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 35u);
    EXPECT_NE(polygons.out.find("name (String) = Zentrav Sim Links"), std::string::npos);
}

TEST(SimulatorsCourse, ItsRoundsOverItsMapGiveTheFiguresOfItsLayout) {
    ScratchDir folder;
    ASSERT_EQ(
        RunProgram(SimulatorPath(), {"--write-course-map", folder / "map.osm", "--seed", kSeed})
            .exitCode,
        0);
    RunResult exported =
        RunProgram(SimulatorPath(), {"--rounds", "6", "--seed", kSeed, "--export-records",
                                     folder / "rounds.bin", "--exit-after-idle", "0.01"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::string xml = ReadFile(folder / "map.osm"), records = ReadFile(folder / "rounds.bin");
    Layout layout = ReadLayout(xml);
    ASSERT_EQ(layout.holes.size(), 18u);
    ASSERT_EQ(layout.greens.size(), 18u);
    ASSERT_EQ(layout.fairways.size(), 14u); // every par 4 and 5

    zentrav::MapResult map = zentrav::ReadCourseMapFile(folder / "map.osm", "");
    ASSERT_EQ(map.status, zentrav::MapStatus::kOk) << map.message();
    zentrav::RecordRounds rounds;
    FILE *file = std::fopen((folder / "rounds.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(zentrav::ReadRounds(file, rounds), zentrav::ReadStatus::kOk);
    std::fclose(file);
    ASSERT_EQ(rounds.rounds.size(), 6u);

    std::vector<Entry> entries = ReadEntries(records);
    size_t next = 0;
    int lies[7] = {};
    int checkedFairways = 0, checkedGreens = 0;
    for (const zentrav::Round &round : rounds.rounds) {
        zentrav::RoundFacts facts =
            zentrav::AnalyseRound(round, &map.map, *zentrav::FindBaseline(""));
        for (const zentrav::HoleFacts &hole : facts.holes) {
            std::vector<Entry> played;
            while (next < entries.size() && played.size() < hole.shots.size()) {
                played.push_back(entries[next++]);
            }
            ASSERT_EQ(played.size(), hole.shots.size());
            ASSERT_EQ(played.front().hole, hole.number);
            Figures expected = Expected(layout, hole.number, played);
            std::string where =
                "round " + std::to_string(round.number) + " hole " + std::to_string(hole.number);
            EXPECT_EQ(hole.putts, expected.putts) << where;
            EXPECT_EQ(hole.greenInRegulation, expected.greenInRegulation) << where;
            EXPECT_EQ(hole.fairwayHit, expected.fairwayHit) << where;
            ASSERT_EQ(hole.proximityMetres.has_value(), expected.proximity.has_value()) << where;
            if (expected.proximity) {
                EXPECT_NEAR(*hole.proximityMetres, *expected.proximity, 0.01) << where;
            }
            checkedFairways += expected.fairwayHit.has_value();
            checkedGreens += expected.greenInRegulation;
            for (const zentrav::ShotFacts &shot : hole.shots) {
                ++lies[static_cast<int>(shot.lie)];
                EXPECT_TRUE(shot.excluded.empty()) << where;
            }
        }
    }
    EXPECT_EQ(checkedFairways, 6 * 14);
    EXPECT_GT(checkedGreens, 0);
    // Every lie is played, none is unknown.
    EXPECT_EQ(lies[static_cast<int>(zentrav::Lie::kUnknown)], 0);
    for (zentrav::Lie lie : {zentrav::Lie::kTee, zentrav::Lie::kFairway, zentrav::Lie::kRough,
                             zentrav::Lie::kBunker, zentrav::Lie::kWater, zentrav::Lie::kGreen}) {
        EXPECT_GT(lies[static_cast<int>(lie)], 0) << zentrav::LieName(lie);
    }
}
