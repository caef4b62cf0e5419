// summary: rounds cut from the entries, the scorecard of each, its JSON; --tz.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "cli_runner.h"
#include "support/record_entries.h"

namespace {

using json = nlohmann::json;

// 2024-05-01 08:00:00 UTC
constexpr int32_t kMorning = 1714550400;

// Four rounds: a morning round on course 1001 (hole 1 begun without a fix; on hole 2 an
// impossible position and an impossible time); the hole number falls back to 1 in the
// afternoon; the next day on the same course after a pause; then another course.
const std::vector<TestEntry> kRounds = {
    {kMorning, 36.5686f, -121.9496f, 0, 1001, 1, 1, 1},
    {kMorning + 150, 36.5706f, -121.9496f, 1, 1001, 1, 2, 2},
    {kMorning + 330, 36.5716f, -121.9490f, 1, 1001, 1, 3, 3},
    {kMorning + 420, 36.57162f, -121.94902f, 1, 1001, 1, 4, 4},
    {kMorning + 900, 36.5720f, -121.9480f, 1, 1001, 2, 1, 5},
    {kMorning + 1080, 36.5742f, -121.9470f, 1, 1001, 2, 2, 6},
    {kMorning + 1200, 95.0f, -121.9470f, 1, 1001, 2, 3, 7},
    {0, 36.5750f, -121.9466f, 1, 1001, 2, 4, 8},
    {kMorning + 1500, 36.5751f, -121.9466f, 1, 1001, 2, 5, 9},
    {kMorning + 10800, 36.5686f, -121.9496f, 1, 1001, 1, 1, 1},
    {kMorning + 10980, 36.5708f, -121.9494f, 1, 1001, 1, 2, 2},
    {kMorning + 11500, 36.5720f, -121.9480f, 1, 1001, 3, 1, 3},
    {kMorning + 11650, 36.5730f, -121.9470f, 1, 1001, 3, 2, 4},
    {kMorning + 86400, 36.5740f, -121.9460f, 1, 1001, 4, 1, 1},
    {kMorning + 86580, 36.5760f, -121.9450f, 1, 1001, 4, 2, 2},
    {kMorning + 87800, -33.8915f, 151.2767f, 1, 2042, 4, 1, 1},
    {kMorning + 87900, -33.8935f, 151.2767f, 1, 2042, 4, 2, 2},
};

std::string Summary(const std::string &path, std::vector<std::string> extra = {},
                    const RunOptions &options = RunOptions()) {
    std::vector<std::string> args = {"summary", path};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult run = RunZentrav(args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

TEST(CliRounds, ScorecardOfEachRound) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRounds));
    EXPECT_EQ(
        Summary(path),
        path + ": 4 rounds, 17 positions; times in UTC\n"
               "\n"
               "Round 1: course 1001, 2024-05-01, 08:00:00 to 08:25:00, 2 holes\n"
               "  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n"
               "     1        4  08:00:00  08:07:00  1: no fix  2: 123.7 m (135.3 yd)  "
               "3: 2.9 m (3.2 yd)  4: -\n"
               "     2        5  08:15:00  08:25:00  1: 260.1 m (284.5 yd)  2: -  "
               "3: impossible position  4: impossible time  5: -\n"
               "  Total 9 strokes; longest first shot 260.1 m (284.5 yd) on hole 2\n"
               "  Skipped entry 6 (hole 2, stroke 3): impossible position\n"
               "  Skipped entry 7 (hole 2, stroke 4): impossible time\n"
               "\n"
               "Round 2: course 1001, 2024-05-01, 11:00:00 to 11:14:10, 2 holes\n"
               "  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n"
               "     1        2  11:00:00  11:03:00  1: 244.9 m (267.8 yd)  2: -\n"
               "     3        2  11:11:40  11:14:10  1: 142.8 m (156.2 yd)  2: -\n"
               "  Total 4 strokes; longest first shot 244.9 m (267.8 yd) on hole 1\n"
               "\n"
               "Round 3: course 1001, 2024-05-02, 08:00:00 to 08:03:00, 1 hole\n"
               "  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n"
               "     4        2  08:00:00  08:03:00  1: 239.2 m (261.6 yd)  2: -\n"
               "  Total 2 strokes; longest first shot 239.2 m (261.6 yd) on hole 4\n"
               "\n"
               "Round 4: course 2042, 2024-05-02, 08:23:20 to 08:25:00, 1 hole\n"
               "  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n"
               "     4        2  08:23:20  08:25:00  1: 222.1 m (242.9 yd)  2: -\n"
               "  Total 2 strokes; longest first shot 222.1 m (242.9 yd) on hole 4\n");
}

TEST(CliRounds, ZoneOfTheTimes) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRounds));
    RunOptions berlin;
    berlin.environment = {"TZ=Europe/Berlin"};
    // The host's zone does not change the default; --tz does, and a round keeps its date
    // in the zone asked for (16:00 UTC on 1 May is 18:00 in Berlin, 09:00 in Los Angeles).
    std::string utc = Summary(path, {}, berlin);
    EXPECT_NE(utc.find("; times in UTC\n"), std::string::npos) << utc;
    std::string angeles = Summary(path, {"--tz", "America/Los_Angeles"}, berlin);
    EXPECT_NE(angeles.find("; times in America/Los_Angeles\n"), std::string::npos) << angeles;
    EXPECT_NE(angeles.find("Round 1: course 1001, 2024-05-01, 01:00:00 to 01:25:00, 2 holes\n"),
              std::string::npos)
        << angeles;
    EXPECT_NE(angeles.find("     1        4  01:00:00  01:07:00  1: no fix"), std::string::npos)
        << angeles;
    std::string local = Summary(path, {"--tz", "local"}, berlin);
    EXPECT_NE(local.find("; times in local (Europe/Berlin)\n"), std::string::npos) << local;
    EXPECT_NE(local.find("Round 3: course 1001, 2024-05-02, 10:00:00 to 10:03:00"),
              std::string::npos)
        << local;
    // A round over midnight in the zone shows the other day's times with their date.
    std::string tokyo = Summary(path, {"--tz", "Asia/Tokyo"});
    EXPECT_NE(tokyo.find("Round 2: course 1001, 2024-05-01, 20:00:00 to 20:14:10"),
              std::string::npos)
        << tokyo;
}

TEST(CliRounds, UnknownZoneIsAUsageError) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRounds));
    for (const char *zone : {"Mars/Olympus_Mons", "Europe/Berln", "", "../../etc/passwd",
                             "/usr/share/zoneinfo/UTC", "EST5EDT,M3.2.0,M11.1.0", "Europe"}) {
        for (const std::vector<std::string> &command :
             {std::vector<std::string>{"summary", path},
              {"convert", path, "--csv", folder / "out.csv"},
              {"logger", path},
              {"download", "--port", "sim", folder / "got.bin"}}) {
            std::vector<std::string> args = command;
            args.push_back("--tz");
            args.push_back(zone);
            RunResult run = RunZentrav(args);
            EXPECT_EQ(run.exitCode, 2) << zone << " " << command[0] << ": " << run.err;
            EXPECT_NE(run.err.find(command[0] + ": unknown time zone '"), std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "") << zone;
        }
    }
    EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"rounds.bin"}));
    // The zone folder can be moved, as the C library allows.
    RunOptions elsewhere;
    elsewhere.environment = {"TZDIR=" + folder.path()};
    RunResult moved = RunZentrav({"summary", path, "--tz", "Europe/Berlin"}, elsewhere);
    EXPECT_EQ(moved.exitCode, 2) << moved.err;
}

TEST(CliRounds, Json) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRounds));
    json summary = json::parse(Summary(path, {"--json", "--tz", "America/Los_Angeles"}));
    EXPECT_EQ(summary["zone"], "America/Los_Angeles");
    EXPECT_EQ(summary["entries"], 17);
    EXPECT_EQ(summary["endMarker"], true);
    ASSERT_EQ(summary["rounds"].size(), 4u);
    const json &first = summary["rounds"][0];
    EXPECT_EQ(first["round"], 1);
    EXPECT_EQ(first["courseId"], 1001);
    EXPECT_EQ(first["date"], "2024-05-01");
    EXPECT_EQ(first["start"], "2024-05-01T01:00:00-07:00");
    EXPECT_EQ(first["end"], "2024-05-01T01:25:00-07:00");
    EXPECT_EQ(first["holesPlayed"], 2);
    EXPECT_EQ(first["totalStrokes"], 9);
    EXPECT_EQ(first["longestFirstShot"], json({{"metres", 260.1}, {"yards", 284.5}, {"hole", 2}}));
    ASSERT_EQ(first["holes"].size(), 2u);
    const json &hole = first["holes"][0];
    EXPECT_EQ(hole["hole"], 1);
    EXPECT_EQ(hole["strokes"], 4);
    EXPECT_EQ(hole["firstTime"], "2024-05-01T01:00:00-07:00");
    EXPECT_EQ(hole["lastTime"], "2024-05-01T01:07:00-07:00");
    ASSERT_EQ(hole["shots"].size(), 4u);
    EXPECT_EQ(hole["shots"][0], json({{"stroke", 1},
                                      {"entry", 0},
                                      {"time", "2024-05-01T01:00:00-07:00"},
                                      {"latitude", 36.5686},
                                      {"longitude", -121.9496},
                                      {"valid", 0},
                                      {"fix", false},
                                      {"metres", nullptr},
                                      {"yards", nullptr},
                                      {"problem", "no fix"}}));
    EXPECT_EQ(hole["shots"][1]["metres"], 123.7);
    EXPECT_EQ(hole["shots"][1]["yards"], 135.3);
    EXPECT_EQ(hole["shots"][1]["problem"], nullptr);
    const json &shots = first["holes"][1]["shots"];
    EXPECT_EQ(shots[2]["problem"], "impossible position");
    EXPECT_EQ(shots[2]["latitude"], nullptr);
    EXPECT_EQ(shots[3]["problem"], "impossible time");
    EXPECT_EQ(shots[3]["time"], nullptr);
    EXPECT_EQ(summary["rounds"][3]["courseId"], 2042);
    EXPECT_EQ(summary["rounds"][3]["start"], "2024-05-02T01:23:20-07:00");

    // Daylight saving: January in Los Angeles is eight hours behind UTC.
    WriteFile(path, RecordFileBytes({{1704096000, 36.5f, -121.9f, 1, 7, 1, 1, 1}}));
    json winter = json::parse(Summary(path, {"--json", "--tz", "America/Los_Angeles"}));
    EXPECT_EQ(winter["rounds"][0]["start"], "2024-01-01T00:00:00-08:00");
    json utc = json::parse(Summary(path, {"--json"}));
    EXPECT_EQ(utc["zone"], "UTC");
    EXPECT_EQ(utc["rounds"][0]["start"], "2024-01-01T08:00:00+00:00");
}

TEST(CliRounds, EmptyRecordFileGivesAnEmptyScorecard) {
    ScratchDir folder;
    for (const std::string &bytes : {std::string(), RecordFileBytes({})}) {
        std::string path = folder / "empty.bin";
        WriteFile(path, bytes);
        std::string text = Summary(path);
        EXPECT_EQ(text.rfind(path + ": 0 rounds, 0 positions; times in UTC\n", 0), 0u) << text;
        EXPECT_EQ(text.find("Round"), std::string::npos) << text;
        json summary = json::parse(Summary(path, {"--json"}));
        EXPECT_EQ(summary["rounds"], json::array());
    }
}

TEST(CliRounds, SameHoleAndSequenceTwiceAndHugeFiles) {
    ScratchDir folder;
    std::string path = folder / "twice.bin";
    // Two entries for one stroke: both listed, nothing merged; the hole's strokes are its
    // highest sequence number, and the first shot is the longer of the two.
    WriteFile(path, RecordFileBytes({{kMorning, 36.5f, -121.9f, 1, 7, 1, 1, 1},
                                     {kMorning + 5, 36.5f, -121.9f, 1, 7, 1, 1, 1},
                                     {kMorning + 60, 36.501f, -121.9f, 1, 7, 1, 2, 2}}));
    std::string text = Summary(path);
    EXPECT_NE(text.find("     1        2  08:00:00  08:01:00  1: 0.0 m (0.0 yd)  "
                        "1: 110.9 m (121.3 yd)  2: -\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Total 2 strokes; longest first shot 110.9 m (121.3 yd) on hole 1\n"),
              std::string::npos)
        << text;

    // More entries than any device holds: refused, not read into memory without bound.
    std::string big = folder / "big.bin";
    WriteFile(big, EntryBytes({kMorning, 1.0f, 2.0f, 1, 1, 1, 1, 1}));
    ASSERT_EQ(truncate(big.c_str(), 24L * 1000001), 0);
    RunResult run = RunZentrav({"summary", big});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: summary failed: '" + big +
                           "' holds more than 1000000 entries; not a record file?\n");
    EXPECT_EQ(run.out, "");
}

} // namespace
