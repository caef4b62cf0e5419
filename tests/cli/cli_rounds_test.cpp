// summary: rounds cut from the entries, the scorecard of each, its JSON; --tz.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include <unistd.h>

#include "support/cli_runner.h"
#include "support/record_entries.h"
#include "support/rounds_fixture.h"

namespace {

using json = nlohmann::json;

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
    RunResult run = RunZentrav({"summary", big, "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: summary failed: '" + big +
                           "' holds more than 1000000 entries; not a record file?\n");
    EXPECT_EQ(run.out, "");
}

} // namespace

namespace {

RunOptions InLosAngeles() {
    RunOptions options;
    options.environment = {"TZ=America/Los_Angeles"};
    return options;
}

// The CSV's first column is headed "UTC": it holds UTC unless --tz asks otherwise, whatever
// the host's zone. The KML follows.
TEST(CliTimeZone, CsvAndKmlInUtcUnlessAsked) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes({kRounds[1]})); // 08:02:30 UTC
    struct Case {
        std::vector<std::string> zone;
        const char *csvTime;
        const char *kmlTime;
    };
    for (const Case &c :
         {Case{{}, "2024/05/01 08:02:30,", "2024/05/01/08:02:30"},
          Case{{"--tz", "UTC"}, "2024/05/01 08:02:30,", "2024/05/01/08:02:30"},
          Case{{"--tz", "local"}, "2024/05/01 01:02:30,", "2024/05/01/01:02:30"},
          Case{{"--tz", "Asia/Kolkata"}, "2024/05/01 13:32:30,", "2024/05/01/13:32:30"}}) {
        std::vector<std::string> args = {"convert",        path,    "--csv",
                                         folder / "r.csv", "--kml", folder / "r.kml"};
        args.insert(args.end(), c.zone.begin(), c.zone.end());
        RunResult run = RunZentrav(args, InLosAngeles());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string csv = ReadFile(folder / "r.csv");
        EXPECT_NE(csv.find("\r\n" + std::string(c.csvTime) +
                           "36.57059860,-121.94960022,1,1001,1,2,2\r\n"),
                  std::string::npos)
            << csv;
        std::string kml = ReadFile(folder / "r.kml");
        EXPECT_NE(kml.find(std::string("<name>1-2 ") + c.kmlTime + "</name>"), std::string::npos)
            << kml;
    }
}

TEST(CliTimeZone, LoggerTableAndKml) {
    std::string log = ZENTRAV_LOGGER_LOG;
    ScratchDir folder;
    RunResult utc = RunZentrav({"logger", log, "--kml", folder / "u.kml"}, InLosAngeles());
    ASSERT_EQ(utc.exitCode, 0) << utc.err;
    EXPECT_NE(utc.out.find("First time (UTC)\n"), std::string::npos) << utc.out;
    EXPECT_NE(utc.out.find("2024/05/04 15:00:00\n"), std::string::npos) << utc.out;
    EXPECT_NE(ReadFile(folder / "u.kml").find("2024/05/04/15:00:00"), std::string::npos);
    RunResult stockholm =
        RunZentrav({"logger", log, "--kml", folder / "s.kml", "--tz", "Europe/Stockholm"});
    ASSERT_EQ(stockholm.exitCode, 0) << stockholm.err;
    EXPECT_NE(stockholm.out.find("First time (Europe/Stockholm)\n"), std::string::npos);
    // Summer time there: two hours ahead.
    EXPECT_NE(stockholm.out.find("2024/05/04 17:00:00\n"), std::string::npos) << stockholm.out;
    EXPECT_NE(ReadFile(folder / "s.kml").find("2024/05/04/17:00:00"), std::string::npos);
}

// One download, its CSV in the zone asked for and its GPX in UTC; the zone set for the
// library's conversion is put back before the next output.
TEST(CliTimeZone, DownloadWithConversions) {
    ScratchDir folder;
    RunResult run = RunZentrav({"download", "--port", "sim", "--baud", "921600", folder / "r.bin",
                                "--csv", folder / "r.csv", "--kml", folder / "r.kml", "--gpx",
                                folder / "r.gpx", "--tz", "Asia/Tokyo"},
                               InLosAngeles());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote GPX " + folder / "r.gpx" + "\n"), std::string::npos);
    // The simulator's first round starts on 2024-05-04 between 08:00 and 09:30 on its
    // Californian course, 15:00 to 16:30 UTC: after midnight in Tokyo.
    std::string csv = ReadFile(folder / "r.csv");
    EXPECT_NE(csv.find("\r\n2024/05/05 0"), std::string::npos) << csv.substr(0, 200);
    std::string gpx = ReadFile(folder / "r.gpx");
    EXPECT_NE(gpx.find("<time>2024-05-04T1"), std::string::npos) << gpx.substr(0, 600);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n') - 1,
              static_cast<long>(ReadFile(folder / "r.bin").size() / 24 - 1));

    RunResult summary = RunZentrav({"summary", folder / "r.bin", "--json"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    json parsed = json::parse(summary.out);
    ASSERT_EQ(parsed["rounds"].size(), 3u);
    size_t positions = 0, waypoints = 0;
    for (const json &round : parsed["rounds"]) {
        for (const json &hole : round["holes"]) {
            positions += hole["shots"].size();
        }
    }
    for (size_t at = gpx.find("<wpt "); at != std::string::npos; at = gpx.find("<wpt ", at + 1)) {
        ++waypoints;
    }
    EXPECT_EQ(waypoints, positions);
}

} // namespace

namespace {

// The simulator's rounds as a golfer would play them: on one course, a day apart, every
// stroke with a fix; drives of 180 to 280 m on the par 4s and 5s, the first hole's too.
TEST(CliRounds, SimulatedRoundsLookPlayed) {
    ScratchDir folder;
    RunResult download =
        RunZentrav({"download", "--port", "sim", "--baud", "921600", "--sim-arg=--rounds",
                    "--sim-arg=4", "--sim-arg=--seed", "--sim-arg=9", folder / "r.bin"});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    RunResult run = RunZentrav({"summary", folder / "r.bin", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json summary = json::parse(run.out);
    ASSERT_EQ(summary["rounds"].size(), 4u);
    const int pars[18] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 3, 4, 5, 4, 4, 3, 4, 5};
    std::set<std::string> dates;
    for (const json &round : summary["rounds"]) {
        EXPECT_EQ(round["courseId"], 1001);
        dates.insert(round["date"].get<std::string>());
        ASSERT_EQ(round["holes"].size(), 18u);
        int shortFinishes = 0;
        EXPECT_GE(round["totalStrokes"], 60);
        EXPECT_LE(round["totalStrokes"], 120);
        for (size_t h = 0; h < 18; ++h) {
            const json &hole = round["holes"][h];
            EXPECT_EQ(hole["hole"], h + 1);
            EXPECT_GE(hole["strokes"], 2);
            EXPECT_EQ(hole["strokes"], hole["shots"].size());
            const json &first = hole["shots"][0];
            EXPECT_EQ(first["fix"], true) << "hole " << h + 1 << ": every drive has a fix";
            double drive = first["metres"];
            if (pars[h] > 3) {
                EXPECT_GE(drive, 180) << "hole " << h + 1;
                EXPECT_LE(drive, 282) << "hole " << h + 1;
            } else {
                EXPECT_GE(drive, 100) << "hole " << h + 1;
                EXPECT_LE(drive, 215) << "hole " << h + 1;
            }
            // After the drive, fairway woods and approaches no longer than a drive; on most
            // holes the last measured stroke is a chip or a putt (the holing stroke has
            // no next position, so no length).
            for (size_t s = 1; s + 1 < hole["shots"].size(); ++s) {
                double length = hole["shots"][s]["metres"];
                EXPECT_LE(length, 255) << "hole " << h + 1;
            }
            double last = hole["shots"][hole["shots"].size() - 2]["metres"];
            shortFinishes += last <= 30;
        }
        EXPECT_GE(shortFinishes, 9);
    }
    EXPECT_EQ(dates.size(), 4u) << "a day apart";
}

} // namespace
