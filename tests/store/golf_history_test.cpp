// The golfer's game in the history: a course map imported into the store, every kept
// round analysed over it, the statistics per course and number of holes, the handicap
// index from a rated course file, and the C interface giving what the tool prints.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/files.h"
#include "support/golfer.h"
#include "support/record_entries.h"

namespace {

using json = nlohmann::json;
using zentrav_test::ReadFile;
using zentrav_test::WriteFile;

const int kPars[18] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5};

// The simulator's course (1001) as a course file, with one rated set of tees.
std::string RatedCourseFile() {
    json holes = json::array();
    for (int h = 1; h <= 18; ++h) {
        holes.push_back({{"hole", h}, {"par", kPars[h - 1]}});
    }
    json course = {{"course", 1001},
                   {"name", "Zentrav Sim Links"},
                   {"timeZone", "America/Los_Angeles"},
                   {"tees", {{{"name", "white"}, {"courseRating", 71.8}, {"slopeRating", 127}}}},
                   {"holes", holes}};
    return course.dump(2);
}

// A golfer whose device has played `rounds` rounds, synced, with the simulator's map of
// the course imported.
struct MappedGolfer : Golfer {
    std::string map = folder / "course.osm";
    explicit MappedGolfer(int rounds = 3) {
        RunResult made = RunProgram(SimulatorPath(), {"--write-course-map", map});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        RunResult synced = Sync({}, {"--rounds=" + std::to_string(rounds)});
        EXPECT_EQ(synced.exitCode, 0) << synced.err;
        RunResult imported = Zentrav({"courses", "import", map, "--course", "1001"});
        EXPECT_EQ(imported.exitCode, 0) << imported.err;
    }
};

double Rounded(double value, int digits) {
    double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

// Each synced stroke gets a lie and a distance to the pin, and what the statistics add up
// is what each round's own analysis says.
TEST(GolfHistory, AnImportedMapAnalysesEveryKeptRound) {
    MappedGolfer s;
    RunResult again = s.Zentrav({"courses", "import", s.map, "--course", "1001"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "replaced the map of course 1001 (Zentrav Sim Links, from '" + s.map +
                             "'): 18 holes, par 72, 18 pins, 102 areas; 3 rounds analysed again\n");
    json courses = s.Json({"courses", "--json"});
    ASSERT_EQ(courses["courses"].size(), 1u);
    EXPECT_EQ(courses["courses"][0]["timeZone"], "America/Los_Angeles");

    json list = s.Json({"rounds", "--json"});
    ASSERT_EQ(list["rounds"].size(), 3u);
    int putts = 0, greens = 0, greensOf = 0, fairways = 0, fairwaysOf = 0, strokes = 0;
    double gained = 0;
    for (const json &listed : list["rounds"]) {
        json card = s.Json({"rounds", "show", listed["id"].dump(), "--json"});
        EXPECT_EQ(card["zone"], "America/Los_Angeles"); // the course's zone, without --tz
        ASSERT_EQ(card["holes"].size(), 18u);
        int shots = 0;
        for (const json &hole : card["holes"]) {
            EXPECT_EQ(hole["holeReference"], "pin");
            for (const json &shot : hole["shots"]) {
                ++shots;
                EXPECT_NE(shot["lie"], "unknown") << hole["hole"] << " " << shot["stroke"];
                EXPECT_TRUE(shot["toHoleMetres"].is_number());
                EXPECT_TRUE(shot["strokesGained"].is_number());
            }
        }
        const json &totals = card["analysis"]["totals"];
        EXPECT_EQ(shots, card["totalStrokes"].get<int>());
        EXPECT_EQ(totals["excludedPositions"]["total"], 0);
        putts += totals["putts"].get<int>();
        greens += totals["greensInRegulation"]["hit"].get<int>();
        greensOf += totals["greensInRegulation"]["of"].get<int>();
        fairways += totals["fairways"]["hit"].get<int>();
        fairwaysOf += totals["fairways"]["of"].get<int>();
        gained += totals["strokesGained"]["total"].get<double>();
        strokes += card["totalStrokes"].get<int>();
    }
    json stats = s.Json({"stats", "--json"});
    ASSERT_EQ(stats["groups"].size(), 1u);
    const json &group = stats["groups"][0];
    EXPECT_EQ(group["mappedRounds"], 3);
    EXPECT_EQ(group["greensInRegulation"]["hit"], greens);
    EXPECT_EQ(group["greensInRegulation"]["of"], greensOf);
    EXPECT_EQ(group["fairways"]["hit"], fairways);
    EXPECT_EQ(group["fairways"]["of"], fairwaysOf);
    EXPECT_EQ(greensOf, 54);
    EXPECT_DOUBLE_EQ(group["putting"]["puttsPerRound"].get<double>(), Rounded(putts / 3.0, 2));
    EXPECT_NEAR(group["strokesGained"]["perRound"]["total"].get<double>(), gained / 3, 0.002);
    EXPECT_DOUBLE_EQ(group["scoring"]["averageStrokes"].get<double>(), Rounded(strokes / 3.0, 2));
    // The trend has each round's strokes gained, also by category.
    ASSERT_EQ(group["trend"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const json &point = group["trend"][i];
        json card = s.Json({"rounds", "show", point["id"].dump(), "--json"});
        const json &own = card["analysis"]["totals"]["strokesGained"];
        EXPECT_NEAR(point["strokesGained"].get<double>(), own["total"].get<double>(), 0.002);
        for (const char *category : {"offTheTee", "approach", "aroundTheGreen", "putting"}) {
            EXPECT_NEAR(point["strokesGainedByCategory"][category].get<double>(),
                        own[category].get<double>(), 0.002)
                << category;
        }
    }
    // Without ratings the handicap says why instead of guessing.
    EXPECT_TRUE(stats["handicap"]["handicapIndex"].is_null());
    EXPECT_TRUE(stats["handicap"]["why"].is_string());
    // Lengths in yards where the text shows them.
    RunResult yards = s.Zentrav({"stats", "--unit", "yd"});
    EXPECT_NE(yards.out.find(" yd ("), std::string::npos) << yards.out;
    EXPECT_EQ(yards.out.find(" m ("), std::string::npos) << yards.out;
}

// A map that is not one, or not whole, is refused with what and where, and the store is
// left byte for byte as it was: the last good map and its analysis stay.
TEST(GolfHistory, ABrokenMapIsRefusedAndTheStoreKeepsItsLastMap) {
    MappedGolfer s;
    std::string good = ReadFile(s.map);
    std::string noGreen = good;
    for (size_t at; (at = noGreen.find("v=\"green\"")) != std::string::npos;) {
        noGreen.replace(at, 9, "v=\"grass\"");
    }
    struct Case {
        const char *legend;
        std::string bytes;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"not a map", "golf course,hole,par\n1,1,4\n", "not"},
        {"truncated", good.substr(0, good.size() / 2), "line "},
        {"no green", noGreen, "hole 1 has no green"},
    };
    std::string store = ReadFile(s.store);
    json card = s.Json({"rounds", "show", "2", "--json"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        std::string path = s.folder / "broken.osm";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        RunResult refused = s.Zentrav({"courses", "import", path, "--course", "1001"});
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("nothing was kept"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFile(s.store), store);
    }
    EXPECT_EQ(s.Json({"rounds", "show", "2", "--json"}), card);
}

// Rounds of 9 and of 18 holes, and of two courses, are never added up; a round begun on
// hole 10 that goes round the course is one round of 18 holes.
TEST(GolfHistory, NineAndEighteenHoleRoundsAndTwoCoursesStayApart) {
    Golfer s;
    std::vector<TestEntry> entries;
    auto play = [&](int32_t start, int32_t course, int first, int holes, int perHole) {
        int32_t at = start;
        uint16_t total = 0;
        for (int i = 0; i < holes; ++i) {
            int hole = (first - 1 + i) % 18 + 1;
            for (int stroke = 1; stroke <= perHole; ++stroke) {
                entries.push_back({at, 36.57f + 0.001f * hole, -121.95f + 0.0001f * stroke, 1,
                                   course, static_cast<uint8_t>(hole), static_cast<uint8_t>(stroke),
                                   ++total});
                at += 60;
            }
        }
    };
    play(kMorning, 1001, 10, 18, 4);         // a shotgun start: 10 to 18, then 1 to 9
    play(kMorning + 86400, 1001, 1, 9, 5);   // nine holes the next day
    play(kMorning + 172800, 2042, 1, 18, 3); // another course
    std::string record = s.folder / "rounds.bin";
    ASSERT_TRUE(WriteFile(record, RecordFileBytes(entries)));
    ASSERT_EQ(s.Zentrav({"import", record, "-q"}).exitCode, 0);
    std::string course = s.folder / "course.json";
    ASSERT_TRUE(WriteFile(course, RatedCourseFile()));
    ASSERT_EQ(s.Zentrav({"courses", "import", course}).exitCode, 0);

    json list = s.Json({"rounds", "--json"});
    ASSERT_EQ(list["rounds"].size(), 3u);
    EXPECT_EQ(list["rounds"][0]["holesPlayed"], 18);
    EXPECT_EQ(list["rounds"][0]["totalStrokes"], 72);
    EXPECT_EQ(list["rounds"][1]["holesPlayed"], 9);

    json stats = s.Json({"stats", "--json"});
    EXPECT_EQ(stats["rounds"], 3);
    const json &groups = stats["groups"];
    ASSERT_EQ(groups.size(), 3u);
    struct Expected {
        int course, holes, best, par;
    };
    const Expected expected[] = {{1001, 9, 45, 36}, {1001, 18, 72, 72}, {2042, 18, 54, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const json &group = groups[i];
        EXPECT_EQ(group["courseId"], expected[i].course);
        EXPECT_EQ(group["holes"], expected[i].holes);
        EXPECT_EQ(group["rounds"], 1);
        EXPECT_EQ(group["scoring"]["bestStrokes"], expected[i].best);
        if (expected[i].par > 0) {
            EXPECT_EQ(group["scoring"]["bestToPar"], expected[i].best - expected[i].par);
        } else {
            EXPECT_TRUE(group["scoring"]["bestToPar"].is_null());
        }
        // Hole 1 of each group is that group's own hole 1, played once.
        ASSERT_FALSE(group["holeStats"].empty());
        EXPECT_EQ(group["holeStats"][0]["hole"], 1);
        EXPECT_EQ(group["holeStats"][0]["played"], 1);
        EXPECT_EQ(group["mappedRounds"], 0);
        EXPECT_TRUE(group["strokesGained"]["perRound"].is_null() ||
                    group["strokesGained"]["perRound"]["total"].is_null());
    }
    // The text names each group and never one total of strokes over them.
    RunResult text = s.Zentrav({"stats"});
    EXPECT_NE(text.out.find("Course 1001 Zentrav Sim Links, 9 holes: 1 round"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Course 1001 Zentrav Sim Links, 18 holes: 1 round"), std::string::npos);
    EXPECT_NE(text.out.find("Course 2042, 18 holes: 1 round"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("average 57"), std::string::npos) << text.out;
    // --last 0 says what is allowed.
    RunResult zero = s.Zentrav({"stats", "--last", "0"});
    EXPECT_EQ(zero.exitCode, 2);
    EXPECT_NE(zero.err.find("1 or more"), std::string::npos) << zero.err;
}

// Twenty rounds on a rated course: each differential is 113 / slope x (AGS - CR) to the
// tenth, and the index the average of the lowest 8, the ones it marks as used.
TEST(GolfHistory, TheHandicapIndexComesFromTheRatedTees) {
    MappedGolfer s(20);
    std::string course = s.folder / "course.json";
    ASSERT_TRUE(WriteFile(course, RatedCourseFile()));
    RunResult kept = s.Zentrav({"courses", "import", course});
    EXPECT_EQ(kept.out, "kept course 1001 (Zentrav Sim Links), 18 holes, tees white 71.8/127, "
                        "zone America/Los_Angeles; 20 rounds analysed again\n")
        << kept.err;
    json stats = s.Json({"stats", "--json"});
    const json &handicap = stats["handicap"];
    ASSERT_EQ(handicap["rounds"].size(), 20u);
    EXPECT_EQ(handicap["differentials"], 20);
    EXPECT_EQ(handicap["lowestUsed"], 8);
    std::vector<double> all, used;
    for (const json &round : handicap["rounds"]) {
        double ags = round["adjustedGrossScore"].get<double>();
        EXPECT_LE(ags, round["grossScore"].get<double>());
        double differential = std::round(113.0 / 127 * (ags - 71.8) * 10) / 10;
        EXPECT_DOUBLE_EQ(round["differential"].get<double>(), differential) << round["id"];
        all.push_back(differential);
        if (round["used"].get<bool>()) {
            used.push_back(differential);
        }
    }
    ASSERT_EQ(used.size(), 8u);
    std::sort(all.begin(), all.end());
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, std::vector<double>(all.begin(), all.begin() + 8));
    double sum = 0;
    for (double d : used) {
        sum += d;
    }
    EXPECT_DOUBLE_EQ(handicap["handicapIndex"].get<double>(), std::round(sum / 8 * 10) / 10);
    RunResult text = s.Zentrav({"stats"});
    EXPECT_NE(text.out.find("Handicap index " + handicap["handicapIndex"].dump()),
              std::string::npos)
        << text.out;
}

// The C interface gives the tool's JSON byte for byte over a mapped course, and its
// groups the figures of that JSON.
TEST(GolfHistory, TheCInterfaceGivesTheToolsFiguresOfAMappedCourse) {
    MappedGolfer s;
    std::string course = s.folder / "course.json";
    ASSERT_TRUE(WriteFile(course, RatedCourseFile()));
    ASSERT_EQ(s.Zentrav({"courses", "import", course}).exitCode, 0);
    struct Case {
        std::vector<std::string> tool, host;
    };
    const Case cases[] = {
        {{"stats", "--json"}, {"stats", "-1", "0", "-", "-"}},
        {{"stats", "--json", "--tz", "UTC", "--last", "2"}, {"stats", "-1", "2", "-", "UTC"}},
        {{"rounds", "show", "3", "--json"}, {"round", "3", "-"}},
        {{"rounds", "--json"}, {"rounds", "-1", "0", "-", "-"}},
        {{"courses", "--json"}, {"courses"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host[0]);
        std::vector<std::string> host = {s.store};
        host.insert(host.end(), c.host.begin(), c.host.end());
        RunResult tool = s.Zentrav(c.tool);
        RunResult ours = RunProgram(ZENTRAV_STORE_C_HOST, host);
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(ours.exitCode, 0) << ours.out;
        EXPECT_EQ(ours.out, tool.out);
    }
    json stats = s.Json({"stats", "--json"});
    const json &g = stats["groups"][0];
    char line[512];
    std::snprintf(
        line, sizeof line,
        "course 1001 holes 18 rounds 3 mapped 3 best %d average %.2f toPar %d %.2f "
        "greens %d/%d fairways %d/%d putts %.2f proximity %.2f gained %.3f\n",
        g["scoring"]["bestStrokes"].get<int>(), g["scoring"]["averageStrokes"].get<double>(),
        g["scoring"]["bestToPar"].get<int>(), g["scoring"]["averageToPar"].get<double>(),
        g["greensInRegulation"]["hit"].get<int>(), g["greensInRegulation"]["of"].get<int>(),
        g["fairways"]["hit"].get<int>(), g["fairways"]["of"].get<int>(),
        g["putting"]["puttsPerRound"].get<double>(), g["proximityMetres"].get<double>(),
        g["strokesGained"]["perRound"]["total"].get<double>());
    RunResult groups = RunProgram(ZENTRAV_STORE_C_HOST, {s.store, "groups", "-1", "0", "-"});
    EXPECT_EQ(groups.exitCode, 0) << groups.out;
    EXPECT_EQ(groups.out, line);
}

} // namespace
