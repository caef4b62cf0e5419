// The C interface from a C11 host (c_host.c): its checks pass, and what it wrote is the
// tool's own scorecards and GPX to the byte; and from threads sharing a handle.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZentravRounds.h"

#include "hand_rounds.h"
#include "support/files.h"
#include "support/rounds_fixture.h"
#include "support/scratch.h"

namespace {

std::string Expected(const std::string &name) {
    return zentrav_test::ReadFile(std::string(ZENTRAV_ROUNDS_EXPECTED) + "/" + name);
}

} // namespace

TEST(RoundsCInterface, AC11HostReadsRoundsScorecardsAndGpx) {
    zentrav_test::ScratchDir folder;
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds)));
    std::string command = std::string("'") + ZENTRAV_ROUNDS_C_HOST + "' '" + folder / "rounds.bin" +
                          "' '" + folder.path() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zentrav_test::ReadFile(folder / "rounds_utc.txt"), Expected("rounds_utc.txt"));
    EXPECT_EQ(zentrav_test::ReadFile(folder / "rounds_tokyo.json"), Expected("rounds_tokyo.json"));
    std::string gpx = zentrav_test::ReadFile(folder / "rounds.gpx");
    std::string expected = Expected("rounds_tokyo.gpx");
    // The creator names the version; the rest is the tool's GPX.
    EXPECT_EQ(gpx.substr(gpx.find("xmlns=")), expected.substr(expected.find("xmlns=")));
    // Nothing left beside it: no temporary file of the GPX export.
    EXPECT_EQ(zentrav_test::FolderEntries(folder.path()),
              (std::vector<std::string>{"rounds.bin", "rounds.gpx", "rounds_tokyo.json",
                                        "rounds_utc.txt"}));
}

// One handle, read by threads at once, each in its own zone: every scorecard is the one
// its zone gives alone.
TEST(RoundsCInterface, ThreadsShareAHandleInTheirOwnZones) {
    std::string bytes = RecordFileBytes(kRounds);
    ZentravRoundsFile *rounds = nullptr;
    ASSERT_EQ(ZentravRoundsOpenMemory(bytes.data(), bytes.size(), &rounds), ZENTRAV_ROUNDS_OK);
    const char *zones[] = {"Europe/Berlin", "Asia/Tokyo", "America/Los_Angeles", "UTC"};
    std::vector<std::string> alone;
    for (const char *zone : zones) {
        char *text = nullptr;
        ASSERT_EQ(ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "r.bin", zone, &text,
                                              nullptr),
                  ZENTRAV_ROUNDS_OK);
        alone.push_back(text);
        ZentravRoundsFree(text);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                char *text = nullptr;
                if (ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "r.bin", zones[i],
                                                &text, nullptr) != ZENTRAV_ROUNDS_OK ||
                    alone[i] != text) {
                    ++wrong;
                }
                ZentravRoundsFree(text);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(alone[0], alone[1]);
    ZentravRoundsClose(rounds);
}

// Course maps and the analysis from a C11 host (c_map_host.c): the figures of the two
// rounds worked out by hand, the handicap index that says why there is none, and the
// reasons of refusals, as JSON.
TEST(RoundsCInterface, AC11HostReadsAMapAndAnalysesRounds) {
    using nlohmann::json;
    zentrav_test::ScratchDir folder;
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "map.osm", hand_rounds::Course()));
    ASSERT_TRUE(zentrav_test::WriteFile(
        folder / "rounds.bin",
        RecordFileBytes(hand_rounds::Played({hand_rounds::RoundA(), hand_rounds::RoundB()}))));
    std::string command = std::string("'") + ZENTRAV_ROUNDS_C_MAP_HOST + "' '" +
                          folder / "map.osm" + "' '" + folder / "rounds.bin" + "' '" +
                          folder.path() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto read = [&](const char *name) {
        return json::parse(zentrav_test::ReadFile(folder / name));
    };

    json map = read("map.json");
    EXPECT_EQ(map["name"], "Null Links");
    EXPECT_EQ(map["par"], 12);
    EXPECT_EQ(map["timeZone"], "Africa/Accra");
    EXPECT_EQ(map["holes"].size(), 3u);
    EXPECT_EQ(map["holes"][2]["water"], 1);
    EXPECT_EQ(map["tees"][0], (json{{"name", "white"},
                                    {"courseRating", 70.4},
                                    {"slopeRating", 120},
                                    {"front", nullptr},
                                    {"back", nullptr}}));

    json first = read("round1.json"), second = read("round2.json");
    EXPECT_EQ(first["zone"], "Africa/Accra");
    EXPECT_EQ(first["start"], "2024-05-01T08:01:00+00:00");
    EXPECT_EQ(first["totals"]["strokesGained"], (json{{"total", -1.42},
                                                      {"offTheTee", -0.2},
                                                      {"approach", -1.6},
                                                      {"aroundTheGreen", 0.03},
                                                      {"putting", 0.35},
                                                      {"measuredShots", 13},
                                                      {"unmeasuredShots", 0}}));
    EXPECT_EQ(first["totals"]["putts"], 5);
    EXPECT_EQ(first["totals"]["sandSaves"], (json{{"made", 1}, {"of", 1}}));
    EXPECT_EQ(first["holes"][2]["shots"][3]["lie"], "water");
    EXPECT_EQ(second["totals"]["strokesGained"]["total"], -0.42);
    EXPECT_EQ(second["totals"]["upAndDowns"], (json{{"made", 2}, {"of", 2}}));
    json unmapped = read("round1-unmapped.json");
    EXPECT_EQ(unmapped["course"], nullptr);
    EXPECT_EQ(unmapped["holes"][0]["holeReference"], "last stroke");

    json handicap = read("handicap.json");
    EXPECT_EQ(handicap["rules"], "World Handicap System, Rules of Handicapping (2024 edition)");
    EXPECT_EQ(handicap["handicapIndex"], nullptr);
    EXPECT_EQ(handicap["rounds"][0]["note"],
              "not the course's 18 holes or one of its nines, each once");
    EXPECT_EQ(handicap["rounds"][0]["round"], "round 1 (2024-05-01)");

    json missing = read("not-found.json");
    EXPECT_EQ(missing["status"], "course not found");
    EXPECT_EQ(missing["courses"], (json{"Null Links"}));
    json damaged = read("damaged.json");
    EXPECT_EQ(damaged["status"], "damaged");
    EXPECT_EQ(damaged["where"].get<std::string>().rfind("line ", 0), 0u);
}

// The C examples of docs/rounds.md, built as a host builds them and run on the course and
// rounds above: an example that fails is a bug.
TEST(RoundsCInterface, TheDocumentedExamplesRun) {
#if defined(ZENTRAV_TEST_SANITIZED)
    GTEST_SKIP() << "a plain host cannot link the sanitized libraries";
#else
    std::string document =
        zentrav_test::ReadFile(std::string(ZENTRAV_SOURCE_DIR) + "/docs/rounds.md");
    std::vector<std::string> examples;
    for (size_t at = document.find("```c\n"); at != std::string::npos;
         at = document.find("```c\n", at + 1)) {
        size_t end = document.find("```", at + 5);
        examples.push_back(document.substr(at + 5, end - at - 5));
    }
    ASSERT_EQ(examples.size(), 2u);
    zentrav_test::ScratchDir folder;
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "course.osm", hand_rounds::Course()));
    ASSERT_TRUE(zentrav_test::WriteFile(
        folder / "rounds.bin",
        RecordFileBytes(hand_rounds::Played({hand_rounds::RoundA(), hand_rounds::RoundB()}))));
    for (size_t i = 0; i < examples.size(); ++i) {
        std::string source = folder / ("example" + std::to_string(i) + ".c");
        std::string program = folder / ("example" + std::to_string(i));
        ASSERT_TRUE(zentrav_test::WriteFile(source, examples[i]));
        std::string build = std::string("'") + ZENTRAV_C_COMPILER + "' -std=c11 -Wall -Werror '" +
                            source + "' -I'" + ZENTRAV_INCLUDE_DIR + "' -L'" + ZENTRAV_LIBRARY_DIR +
                            "' -lZentravRounds -lZentravComm -Wl,-rpath,'" + ZENTRAV_LIBRARY_DIR +
                            "' -o '" + program + "'";
        ASSERT_EQ(std::system(build.c_str()), 0) << build;
        std::string run = "cd '" + folder.path() + "' && '" + program +
                          (i == 0 ? "' rounds.bin" : "' course.osm rounds.bin") + " > out" +
                          std::to_string(i) + ".txt";
        int status = std::system(run.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << run;
    }
    EXPECT_NE(zentrav_test::ReadFile(folder / "out0.txt").find("round 2, course 7: 12 strokes on 3 holes"),
              std::string::npos);
    std::string analysis = zentrav_test::ReadFile(folder / "out1.txt");
    EXPECT_NE(analysis.find("\"total\": -1.42"), std::string::npos) << analysis;
    EXPECT_NE(analysis.find("World Handicap System"), std::string::npos) << analysis;
    EXPECT_TRUE(zentrav_test::FileExists(folder / "rounds.gpx"));
#endif
}
