// sync, import, rounds, stats, courses and erase-rounds --synced end to end: zentrav
// against zentrav-sim on a pseudo-terminal, into real SQLite files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <sstream>

#include "support/cli_runner.h"
#include "support/golfer.h"
#include "support/process.h"
#include "support/sqlite_query.h"

namespace {

using json = nlohmann::json;
using zentrav_test::SqliteQuery;

TEST(History, SyncKeepsOnlyWhatIsNew) {
    Golfer s;
    RunResult first = s.Sync();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Three generated rounds (5,520 bytes of entries) and the end marker.
    EXPECT_EQ(first.out, "3 new rounds, 0 already kept, 5,544 bytes read\n");
    EXPECT_EQ(first.err, "");

    // Nothing new: the last two entries are checked, with the end marker after them.
    json second = s.Json(s.Sync({"--json"}));
    EXPECT_EQ(second["newRounds"], 0);
    EXPECT_EQ(second["knownRounds"], 3);
    EXPECT_EQ(second["bytesRead"], 72);
    EXPECT_EQ(second["wholeArea"], false);

    std::string before = s.Download("before.bin");
    // The golfer plays a round: a third sync reads the check and that round only.
    json third = s.Json(s.Sync({"--json"}, {"--play-rounds=1"}));
    std::string after = s.Download("after.bin");
    EXPECT_EQ(third["newRounds"], 1);
    EXPECT_EQ(third["knownRounds"], 3);
    long long roundBytes = static_cast<long long>(ReadFile(after).size() - ReadFile(before).size());
    EXPECT_EQ(third["bytesRead"], 48 + roundBytes + 24);

    // The file of the first download adds nothing, nor does the last one.
    RunResult imported = s.Zentrav({"import", before, after});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, before + ": 0 new rounds, 3 already kept\n" + after +
                                ": 0 new rounds, 4 already kept\n");
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "4");
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM imports"), "4");
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM devices WHERE serial = 'ZS0000001' AND "
                                   "model = 'M22'"),
              "1");
}

// rounds, rounds show, stats and their JSON say what the summary of the same file says.
TEST(History, ListScorecardAndStatisticsAgreeWithTheSummary) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    std::string file = s.Download("rounds.bin");
    RunResult summaryRun = RunZentrav({"summary", "--json", file});
    ASSERT_EQ(summaryRun.exitCode, 0) << summaryRun.err;
    json summary = json::parse(summaryRun.out);
    json list = s.Json(s.Zentrav({"rounds", "--json"}));
    ASSERT_EQ(list["rounds"].size(), summary["rounds"].size());
    double strokes = 0;
    int best = 1 << 30;
    for (size_t i = 0; i < summary["rounds"].size(); ++i) {
        const json &expected = summary["rounds"][i];
        const json &listed = list["rounds"][i];
        SCOPED_TRACE(i);
        EXPECT_EQ(listed["start"], expected["start"]);
        EXPECT_EQ(listed["date"], expected["date"]);
        EXPECT_EQ(listed["courseId"], expected["courseId"]);
        EXPECT_EQ(listed["holesPlayed"], expected["holesPlayed"]);
        EXPECT_EQ(listed["totalStrokes"], expected["totalStrokes"]);
        json card = s.Json(s.Zentrav({"rounds", "show", "--json", listed["id"].dump()}));
        EXPECT_EQ(card["totalStrokes"], expected["totalStrokes"]);
        EXPECT_EQ(card["longestFirstShot"], expected["longestFirstShot"]);
        ASSERT_EQ(card["holes"].size(), expected["holes"].size());
        for (size_t h = 0; h < expected["holes"].size(); ++h) {
            const json &want = expected["holes"][h];
            const json &got = card["holes"][h];
            EXPECT_EQ(got["hole"], want["hole"]);
            EXPECT_EQ(got["strokes"], want["strokes"]);
            EXPECT_EQ(got["firstTime"], want["firstTime"]);
            ASSERT_EQ(got["shots"].size(), want["shots"].size());
            for (size_t k = 0; k < want["shots"].size(); ++k) {
                for (const char *field :
                     {"stroke", "time", "latitude", "longitude", "metres", "yards", "problem"}) {
                    EXPECT_EQ(got["shots"][k][field], want["shots"][k][field]) << field;
                }
            }
        }
        strokes += expected["totalStrokes"].get<int>();
        best = std::min(best, expected["totalStrokes"].get<int>());
        // The text scorecard carries the same total.
        RunResult text = s.Zentrav({"rounds", "show", listed["id"].dump()});
        EXPECT_NE(text.out.find("  Total " + expected["totalStrokes"].dump() + " strokes"),
                  std::string::npos)
            << text.out;
    }
    json stats = s.Json(s.Zentrav({"stats", "--json"}));
    EXPECT_EQ(stats["rounds"], summary["rounds"].size());
    ASSERT_EQ(stats["groups"].size(), 1u); // one course, 18 holes each
    const json &group = stats["groups"][0];
    EXPECT_EQ(group["scoring"]["bestStrokes"], best);
    EXPECT_DOUBLE_EQ(group["scoring"]["averageStrokes"].get<double>(),
                     std::round(strokes / summary["rounds"].size() * 100) / 100);
    EXPECT_EQ(group["trend"].size(), summary["rounds"].size());
    // The text of rounds lists each round once, with its strokes.
    RunResult text = s.Zentrav({"rounds"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find(": 3 rounds; times in UTC\n"), std::string::npos) << text.out;
}

// A device whose area now holds other rounds (erased and played again, or another
// device under the same name) is read whole, and its rounds are new.
TEST(History, ADeviceThatNoLongerHoldsTheKeptEntriesIsReadWhole) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    json other = s.Json(s.Sync({"--json"}, {"--rounds=2", "--seed=7"}));
    EXPECT_EQ(other["wholeArea"], true);
    EXPECT_EQ(other["newRounds"], 2);
    EXPECT_EQ(other["knownRounds"], 0);
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "5");
    EXPECT_EQ(SqliteQuery(s.store, "SELECT area_epoch FROM devices"), "1");
    json again = s.Json(s.Sync({"--json"}));
    EXPECT_EQ(again["wholeArea"], false);
    EXPECT_EQ(again["knownRounds"], 2);
}

TEST(History, DeleteAsksOnATerminal) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    RunOptions no;
    no.terminalInput = "n\n";
    RunResult kept = RunZentravOnTerminal({"rounds", "delete", "1", "--store", s.store}, no);
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.out.find("Delete round 1 (2024-05-04, course 1001, "), std::string::npos)
        << kept.out;
    EXPECT_NE(kept.out.find("not confirmed; nothing was deleted"), std::string::npos) << kept.out;
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "3");
    RunOptions yes;
    yes.terminalInput = "y\n";
    RunResult deleted = RunZentravOnTerminal({"rounds", "delete", "1", "--store", s.store}, yes);
    EXPECT_EQ(deleted.exitCode, 0) << deleted.out;
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "2");
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM positions WHERE round_id = 1"), "0");
    // Its bytes stay with the import.
    EXPECT_EQ(SqliteQuery(s.store, "SELECT length(bytes) FROM imports"), "5544");
    RunResult piped = s.Zentrav({"rounds", "delete", "2"});
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_NE(piped.err.find("give --yes"), std::string::npos) << piped.err;
}

// A C program reads the same rounds, holes and statistics through the C interface.
TEST(History, TheCInterfaceReadsWhatTheToolShows) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    json list = s.Json(s.Zentrav({"rounds", "--json"}));
    json card = s.Json(s.Zentrav({"rounds", "show", "--json", "1"}));
    json stats = s.Json(s.Zentrav({"stats", "--json"}));
    std::string expected;
    char line[256];
    for (const json &round : list["rounds"]) {
        long long start = std::stoll(
            SqliteQuery(s.store, "SELECT start_time FROM rounds WHERE id = " + round["id"].dump()));
        std::snprintf(line, sizeof line,
                      "round %lld course %d holes %d strokes %d start %lld "
                      "device M22 ZS0000001\n",
                      round["id"].get<long long>(), round["courseId"].get<int>(),
                      round["holesPlayed"].get<int>(), round["totalStrokes"].get<int>(), start);
        expected += line;
    }
    for (const json &hole : card["holes"]) {
        std::string first =
            SqliteQuery(s.store, "SELECT coalesce(round(first_shot_metres, 1), -1.0) "
                                 "FROM holes WHERE round_id = 1 AND hole = " +
                                     hole["hole"].dump());
        std::snprintf(line, sizeof line, "hole %d strokes %d first %.1f\n", hole["hole"].get<int>(),
                      hole["strokes"].get<int>(), std::stod(first));
        expected += line;
    }
    expected += "missing 3\n";
    std::snprintf(line, sizeof line, "stats rounds %d best %d average %.2f\n",
                  stats["rounds"].get<int>(),
                  stats["groups"][0]["scoring"]["bestStrokes"].get<int>(),
                  stats["groups"][0]["scoring"]["averageStrokes"].get<double>());
    expected += line;
    RunResult host = RunProgram(ZENTRAV_STORE_C_HOST, {s.store});
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.out, expected);
    RunResult refused = RunProgram(ZENTRAV_STORE_C_HOST, {s.folder / "device"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out.rfind("open 1 ", 0), 0u) << refused.out;
}

// The C interface gives the very JSON the tool prints, byte for byte, for every filter and
// zone (the Python module's History gives what it gives: tests/python).
TEST(History, TheCInterfaceGivesTheToolsJsonByteForByte) {
    Golfer s;
    ASSERT_EQ(s.Zentrav({"sync", "-q", "--port", "sim", "--sim-state", s.folder / "device",
                         "--player", "Anna"})
                  .exitCode,
              0);
    ASSERT_EQ(s.Zentrav({"sync", "-q", "--port", "sim", "--sim-state", s.folder / "device",
                         "--sim-arg=--play-rounds=2"})
                  .exitCode,
              0);
    struct Case {
        std::vector<std::string> tool, host;
    };
    const Case cases[] = {
        {{"rounds", "--json"}, {"rounds", "-1", "0", "-", "UTC"}},
        {{"rounds", "--json", "--course", "1001", "--last", "2", "--tz", "Europe/Berlin"},
         {"rounds", "1001", "2", "-", "Europe/Berlin"}},
        {{"rounds", "--json", "--player", "Anna"}, {"rounds", "-1", "0", "Anna", "UTC"}},
        {{"rounds", "--json", "--course", "7"}, {"rounds", "7", "0", "-", "UTC"}},
        {{"rounds", "show", "2", "--json"}, {"round", "2", "UTC"}},
        {{"rounds", "show", "5", "--json", "--tz", "America/New_York"},
         {"round", "5", "America/New_York"}},
        {{"stats", "--json"}, {"stats", "-1", "0", "-", "UTC"}},
        {{"stats", "--json", "--player", "Anna", "--last", "2"},
         {"stats", "-1", "2", "Anna", "UTC"}},
        {{"stats", "--json", "--course", "1001", "--tz", "Asia/Tokyo"},
         {"stats", "1001", "0", "-", "Asia/Tokyo"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> host = {s.store};
        host.insert(host.end(), c.host.begin(), c.host.end());
        RunResult tool = s.Zentrav(c.tool);
        RunResult ours = RunProgram(ZENTRAV_STORE_C_HOST, host);
        SCOPED_TRACE(c.tool[0] + " " + c.host[0]);
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(ours.exitCode, 0) << ours.out;
        EXPECT_EQ(ours.out, tool.out);
    }
    RunResult missing = RunProgram(ZENTRAV_STORE_C_HOST, {s.store, "round", "99", "UTC"});
    EXPECT_EQ(missing.out, "json 3 no round 99\n");
    RunResult zone =
        RunProgram(ZENTRAV_STORE_C_HOST, {s.store, "rounds", "-1", "0", "-", "Mars/Olympus"});
    EXPECT_EQ(zone.out, "json 4 no time zone 'Mars/Olympus'\n");
}

TEST(History, ExportWritesWholeFilesOnly) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    json card = s.Json(s.Zentrav({"rounds", "show", "--json", "2"}));
    std::string jsonPath = s.folder / "round.json", csvPath = s.folder / "round.csv";
    std::string gpxPath = s.folder / "round.gpx";
    ASSERT_EQ(s.Zentrav({"rounds", "export", "2", "--json", jsonPath}).exitCode, 0);
    EXPECT_EQ(json::parse(ReadFile(jsonPath)), card);
    ASSERT_EQ(s.Zentrav({"rounds", "export", "2", "--csv", csvPath}).exitCode, 0);
    std::string csv = ReadFile(csvPath);
    size_t shots = 0;
    for (const json &hole : card["holes"]) {
        shots += hole["shots"].size();
    }
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(shots + 1));
    EXPECT_EQ(csv.rfind("Round,Hole,Par,Stroke,Time,Latitude,Longitude,Valid,Shot metres\r\n", 0),
              0u);
    ASSERT_EQ(s.Zentrav({"rounds", "export", "2", "--gpx", gpxPath}).exitCode, 0);
    std::string gpx = ReadFile(gpxPath);
    EXPECT_EQ(gpx.rfind("<?xml", 0), 0u);
    EXPECT_NE(gpx.find("</gpx>"), std::string::npos);
    // A round the store does not hold leaves an existing file as it was.
    RunResult missing = s.Zentrav({"rounds", "export", "9", "--csv", csvPath});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(ReadFile(csvPath), csv);
    // The state folder, the store and the three exports: nothing else.
    EXPECT_EQ(zentrav_test::FolderEntries(s.folder.path()).size(), 5u);
}

TEST(History, CoursesGiveParsAndBadCourseFilesAreRefusedWhole) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    std::string pars = "[4,4,3,5,4,4,3,4,5,4,3,4,5,4,4,3,4,5]";
    std::string holes;
    json parList = json::parse(pars);
    for (size_t i = 0; i < parList.size(); ++i) {
        holes += std::string(i ? ",\n" : "") + "    {\"hole\": " + std::to_string(i + 1) +
                 ", \"par\": " + parList[i].dump() + "}";
    }
    std::string good = "{\n  \"course\": 1001,\n  \"name\": \"Seaside Links\",\n  \"holes\": [\n" +
                       holes + "\n  ]\n}\n";
    struct Case {
        const char *legend;
        std::string text;
        std::string message;
    };
    const Case bad[] = {
        {"bad JSON", "{\n  \"course\": 1001,\n  \"holes\": [\n",
         "line 4: bad JSON: a value expected before the end of the file"},
        {"unknown field", "{\n  \"course\": 1001,\n  \"colour\": \"green\",\n  \"holes\": []\n}",
         "line 3: unknown field \"colour\" in the course (known: course, holes, name, tees, "
         "timeZone)"},
        {"par 0", "{\"course\": 1001,\n \"holes\": [\n  {\"hole\": 1, \"par\": 0}]}",
         "line 3: a par of 0 is not possible (2 to 7)"},
        {"par 12", "{\"course\": 1001,\n \"holes\": [\n  {\"hole\": 1,\n   \"par\": 12}]}",
         "line 4: a par of 12 is not possible (2 to 7)"},
        {"hole 19", "{\"course\": 1001, \"holes\": [{\"hole\": 19, \"par\": 4}]}",
         "line 1: a hole number of 19 is not possible (1 to 18)"},
        // Too large for any integer type: named as read, never converted.
        {"hole 1e30",
         "{\"course\": 1001, \"holes\": [{\"hole\": 1000000000000000000000000000000, "
         "\"par\": 4}]}",
         "line 1: a hole number of 1e+30 is not possible (1 to 18)"},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.legend);
        std::string path = s.folder / "course.json";
        WriteFile(path, c.text);
        RunResult run = s.Zentrav({"courses", "import", path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err,
                  "zentrav: courses import: '" + path + "' " + c.message + "; nothing was kept\n");
        EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM courses"), "0");
    }
    std::string path = s.folder / "seaside.json";
    WriteFile(path, good);
    RunResult kept = s.Zentrav({"courses", "import", path});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.out, "kept course 1001 (Seaside Links), 18 holes; 3 rounds analysed again\n");
    json list = s.Json(s.Zentrav({"rounds", "--json"}));
    for (const json &round : list["rounds"]) {
        EXPECT_EQ(round["par"], 72);
        EXPECT_EQ(round["toPar"], round["totalStrokes"].get<int>() - 72);
        EXPECT_EQ(round["course"], "Seaside Links");
    }
    json stats = s.Json(s.Zentrav({"stats", "--json", "--course", "1001"}));
    EXPECT_EQ(stats["groups"][0]["holeStats"][3]["par"], 5);
    EXPECT_EQ(stats["groups"][0]["scoring"]["roundsWithPar"], 3);
}

// A sync killed at any moment leaves the store as it was or with the whole import; the
// next one completes it.
TEST(History, ASyncKilledAtAnyMomentLeavesNoPartialRound) {
    ScratchDir folder;
    std::string records = folder / "records.bin";
    RunResult made = RunProgram(SimulatorPath(), {"--rounds", "40", "--export-records", records,
                                                  "--exit-after-idle", "0.01"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string store = folder / "rounds.db";
    // At 921,600 baud the sync of these 70 KB takes about two seconds: the kills fall
    // before, during and after the download and the import.
    std::vector<std::string> args = {
        "sync",    "-q", "--port", "sim", "--baud", "921600", "--sim-arg=--records=" + records,
        "--store", store};
    std::mt19937 random(26);
    int interrupted = 0, completed = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        pid_t pid = SpawnZentrav(args);
        zentrav_test::SleepMs(static_cast<int>(random() % 2200));
        kill(pid, SIGKILL);
        WaitForExit(pid);
        if (!zentrav_test::FileExists(store)) {
            ++interrupted;
            continue;
        }
        SCOPED_TRACE(attempt);
        EXPECT_EQ(SqliteQuery(store, "PRAGMA quick_check"), "ok");
        // Every kept round is whole: its holes, and a position for each of its entries.
        EXPECT_EQ(SqliteQuery(store,
                              "SELECT count(*) FROM rounds r WHERE holes_played <> (SELECT "
                              "count(*) FROM holes h WHERE h.round_id = r.id) OR entry_count <> "
                              "(SELECT count(*) FROM positions p WHERE p.round_id = r.id)"),
                  "0");
        std::string kept = SqliteQuery(store, "SELECT count(*) FROM rounds");
        EXPECT_TRUE(kept == "0" || kept == "40") << kept;
        if (kept == "40") {
            // Kept whole: start again, so that every attempt is a whole import.
            ++completed;
            for (const char *suffix : {"", "-wal", "-shm"}) {
                std::remove((store + suffix).c_str());
            }
        } else {
            ++interrupted;
        }
    }
    EXPECT_GT(interrupted, 0);
    RunResult last = RunZentrav({"sync", "-q", "--port", "sim", "--baud", "921600",
                                 "--sim-arg=--records=" + records, "--store", store});
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(SqliteQuery(store, "SELECT count(*) FROM rounds"), "40");
    EXPECT_EQ(SqliteQuery(store, "SELECT count(DISTINCT first_entry_time) FROM rounds"), "40");
}

TEST(History, TwoDevicesSyncIntoOneStoreAtOnce) {
    ScratchDir folder;
    std::string store = folder / "rounds.db";
    std::vector<pid_t> children;
    for (const char *serial : {"ZS0000001", "ZS0000002"}) {
        std::vector<std::string> args = {"sync",
                                         "-q",
                                         "--port",
                                         "sim",
                                         std::string("--sim-arg=--identity=M22,") + serial +
                                             ",ZENTRAV",
                                         "--sim-arg=--rounds=20",
                                         "--store",
                                         store};
        children.push_back(SpawnZentrav(args, {}, ""));
    }
    for (pid_t pid : children) {
        EXPECT_EQ(WaitForExit(pid), 0);
    }
    EXPECT_EQ(SqliteQuery(store,
                          "SELECT group_concat(n, ',') FROM (SELECT count(*) AS n FROM rounds "
                          "GROUP BY device_id ORDER BY device_id)"),
              "20,20");
}

TEST(History, EraseSyncedRefusesWhileARoundIsMissingAndErasesOnceKept) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    RunResult deleted = s.Zentrav({"rounds", "delete", "2", "--yes"});
    ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
    std::vector<std::string> erase = {"erase-rounds", "--synced",    "--yes", "--port",
                                      "sim",          "--sim-state", s.state, "-q"};
    RunResult refused = s.Zentrav(erase);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "zentrav: erase-rounds refused: the store lacks 75 entries of the device (bytes "
              "1,896 to 3,696; from 2024-05-05 16:30:00 UTC, course 1001); zentrav sync --full "
              "keeps them again; nothing was erased\n");
    EXPECT_EQ(s.Json(s.Zentrav({"rounds", "--json"}))["rounds"].size(), 2u);
    // The device still holds all three.
    EXPECT_EQ(ReadFile(s.Download("still.bin")).size(), 5544u);

    ASSERT_EQ(s.Sync({"--full"}).exitCode, 0);
    RunResult erased = s.Zentrav(erase);
    EXPECT_EQ(erased.exitCode, 0) << erased.err;
    RunResult info = RunZentrav({"info", "--json", "--port", "sim", "--sim-state", s.state});
    EXPECT_EQ(json::parse(info.out)["logSize"], 0);
    // The store keeps the rounds, and the next round played after the erase is new.
    json after = s.Json(s.Sync({"--json"}, {"--play-rounds=1"}));
    EXPECT_EQ(after["newRounds"], 1);
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "4");
}

TEST(History, BadInputIsAUsageErrorAndAStoreFailureSaysTheStoresWords) {
    ScratchDir folder;
    std::string store = folder / "rounds.db";
    std::string text = folder / "notes.txt";
    WriteFile(text, "hello, this is not a record file\n");
    RunResult notRecords = RunZentrav({"import", text, "--store", store});
    EXPECT_EQ(notRecords.exitCode, 2);
    EXPECT_NE(notRecords.err.find("is not a record file"), std::string::npos) << notRecords.err;

    RunResult noRound = RunZentrav({"rounds", "show", "7", "--store", store});
    EXPECT_EQ(noRound.exitCode, 2);

    // A recorded length past the record area is not believed: nothing is read or kept.
    RunResult tooLong = RunZentrav(
        {"sync", "--port", "sim", "--sim-arg=--recorded-length=0x500000", "--store", store});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_EQ(tooLong.err, "zentrav: sync failed: the simulated device reports 5,242,880 bytes "
                           "recorded, more than its 4 MiB record area; nothing was read or kept\n");

    std::string foreign = folder / "other.db";
    WriteFile(foreign, std::string(8192, 'z'));
    RunResult refused = RunZentrav({"rounds", "--store", foreign});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "zentrav: rounds failed: " + foreign +
                               " is not a usable history store (file is not a database); it was "
                               "left as it was\n");
    EXPECT_EQ(ReadFile(foreign), std::string(8192, 'z'));
}

// store check reads the whole store and says whether it is sound, changing nothing.
TEST(History, StoreCheckSaysWhetherAStoreIsSound) {
    ScratchDir folder;
    std::string store = folder / "rounds.db";
    ASSERT_EQ(RunZentrav({"sync", "-q", "--port", "sim", "--store", store}).exitCode, 0);
    RunResult sound = RunZentrav({"store", "check", "--store", store});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.out, store + " is sound: every page read and checked (schema version 5, 3 "
                                 "rounds)\n");
    RunResult json = RunZentrav({"store", "check", "--store", store, "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse("{\"store\": \"" + store +
                                    "\", \"sound\": true, \"schemaVersion\": 5, \"rounds\": 3, "
                                    "\"problems\": []}"));

    // A page of positions overwritten: found, and left as it is.
    int page = std::stoi(SqliteQuery(store, "SELECT pageno FROM dbstat WHERE name = 'positions' "
                                            "AND pagetype = 'leaf' ORDER BY pageno LIMIT 1"));
    int size = std::stoi(SqliteQuery(store, "PRAGMA page_size"));
    std::string bytes = ReadFile(store);
    std::fill(bytes.begin() + static_cast<long>(page - 1) * size + 8,
              bytes.begin() + static_cast<long>(page) * size, '\xA5');
    WriteFile(store, bytes);
    RunResult damaged = RunZentrav({"store", "check", "--store", store});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_EQ(damaged.out.rfind("integrity_check: ", 0), 0u) << damaged.out;
    EXPECT_NE(damaged.err.find("zentrav: store check: " + store + " is damaged ("),
              std::string::npos)
        << damaged.err;
    EXPECT_TRUE(ReadFile(store) == bytes);

    RunResult none = RunZentrav({"store", "check", "--store", folder / "none.db"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, "zentrav: store check failed: there is no store at " + folder / "none.db" +
                            " yet\n");
    std::string foreign = folder / "other.db";
    WriteFile(foreign, std::string(8192, 'z'));
    RunResult refused = RunZentrav({"store", "check", "--store", foreign});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is not a usable history store (file is not a database)"),
              std::string::npos)
        << refused.err;
}

// The columns a line takes on a terminal, for the text of these tests: a character each.
size_t Columns(const std::string &line) {
    return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string EighteenHoles(const std::string &name) {
    std::string holes;
    for (int hole = 1; hole <= 18; ++hole) {
        holes += std::string(hole > 1 ? ", " : "") + "{\"hole\": " + std::to_string(hole) +
                 ", \"par\": 4}";
    }
    return "{\"course\": 1001, \"name\": \"" + name + "\", \"holes\": [" + holes + "]}\n";
}

// A course named with accents, and longer than a column: its name as text in every output,
// and the list's columns kept.
TEST(History, NamesWithAccentsPrintAsTextEverywhereAndLongOnesKeepTheColumns) {
    Golfer s;
    // No courses yet: it says so, before and after the store is made.
    std::string none = s.store + ": no courses kept; zentrav courses import FILE keeps one (a "
                                 "course file or the course's map)\n";
    RunResult before = s.Zentrav({"courses"});
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out, none);
    ASSERT_EQ(s.Sync().exitCode, 0);
    EXPECT_EQ(s.Zentrav({"courses"}).out, none);
    EXPECT_EQ(s.Json({"courses", "--json"}), json::parse("{\"courses\": []}"));

    const std::string name = "Golfclub H\xC3\xB6sel \xE2\x80\x93 S\xC3\xBC"
                             "dplatz am gro\xC3\x9F"
                             "en W\xC3\xA4ldchen";
    std::string path = s.folder / "hoesel.json";
    WriteFile(path, EighteenHoles(name));
    RunResult kept = s.Zentrav({"courses", "import", path});
    EXPECT_EQ(kept.out, "kept course 1001 (" + name + "), 18 holes; 3 rounds analysed again\n")
        << kept.err;
    EXPECT_EQ(s.Zentrav({"courses"}).out, "1001  " + name + "  18 holes, par 72\n");

    // The list: every line as wide as its header, the name cut with an ellipsis.
    RunResult list = s.Zentrav({"rounds"});
    std::vector<std::string> lines;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u) << list.out;
    const std::string &header = lines[1];
    size_t holes = Columns(header.substr(0, header.find("Holes")));
    for (size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(Columns(lines[i]), Columns(header)) << lines[i];
        EXPECT_NE(lines[i].find("1001 Golfclub H\xC3\xB6sel \xE2\x80\x93 S\xC3\xBC"
                                "d\xE2\x80\xA6"),
                  std::string::npos)
            << lines[i];
        // The holes column (18) ends where the header's "Holes" does.
        std::string row = lines[i];
        size_t at = row.find(" 18 ");
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_EQ(Columns(row.substr(0, at + 3)), holes + 5) << row;
    }
    EXPECT_LE(Columns(header), 80u);
    EXPECT_EQ(list.out.find("\\x"), std::string::npos) << list.out;

    EXPECT_NE(s.Zentrav({"rounds", "show", "1"}).out.find("course 1001 " + name + ", "),
              std::string::npos);
    EXPECT_EQ(s.Json({"rounds", "--json"})["rounds"][0]["course"], name);
    EXPECT_EQ(s.Json({"rounds", "show", "1", "--json"})["course"], name);
    std::string html = s.folder / "report.html";
    ASSERT_EQ(s.Zentrav({"report", "1", "--html", html}).exitCode, 0);
    EXPECT_NE(ReadFile(html).find(name), std::string::npos);
    EXPECT_EQ(ReadFile(html).find("\\x"), std::string::npos);
    std::string kml = s.folder / "round.kml";
    ASSERT_EQ(s.Zentrav({"rounds", "export", "1", "--kml", kml}).exitCode, 0);
    EXPECT_NE(ReadFile(kml).find(name), std::string::npos);
    int strokes = s.Json({"rounds", "--json"})["rounds"][0]["totalStrokes"];
    RunResult deleted = s.Zentrav({"rounds", "delete", "1", "--yes"});
    EXPECT_NE(
        deleted.out.find(", course 1001 " + name + ", " + std::to_string(strokes) + " strokes)"),
        std::string::npos)
        << deleted.out;
}

// Several formats in one call, as convert writes them: each the same as alone, and none in
// place unless every one is complete.
TEST(History, ExportWritesSeveralFormatsAtOnceCompleteOrNotAtAll) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    const char *const kinds[] = {"gpx", "csv", "json", "kml"};
    std::map<std::string, std::string> alone;
    for (const char *kind : kinds) {
        std::string path = s.folder / (std::string("alone.") + kind);
        ASSERT_EQ(s.Zentrav({"rounds", "export", "2", std::string("--") + kind, path}).exitCode, 0);
        alone[kind] = ReadFile(path);
    }
    std::vector<std::string> all = {"rounds", "export", "2"};
    for (const char *kind : kinds) {
        all.insert(all.end(), {std::string("--") + kind, s.folder / (std::string("all.") + kind)});
    }
    RunResult together = s.Zentrav(all);
    ASSERT_EQ(together.exitCode, 0) << together.err;
    for (const char *kind : kinds) {
        EXPECT_EQ(ReadFile(s.folder / (std::string("all.") + kind)), alone[kind]) << kind;
        std::string upper = kind;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_NE(together.out.find("wrote " + upper + " " + s.folder / "all." + kind + "\n"),
                  std::string::npos)
            << together.out;
    }
    // One of them to standard output, alone there.
    RunResult piped =
        s.Zentrav({"rounds", "export", "2", "--csv", s.folder / "piped.csv", "--gpx", "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, alone["gpx"]);
    EXPECT_EQ(ReadFile(s.folder / "piped.csv"), alone["csv"]);

    // An output that cannot be written, at the end (a full device) or from the start (no
    // folder), leaves every other file as it was.
    for (const std::string &bad : {std::string("/dev/full"), s.folder / "none/x.kml"}) {
        for (const char *kind : {"gpx", "csv", "json"}) {
            WriteFile(s.folder / (std::string("all.") + kind), "as it was");
        }
        RunResult failed =
            s.Zentrav({"rounds", "export", "1", "--gpx", s.folder / "all.gpx", "--csv",
                       s.folder / "all.csv", "--json", s.folder / "all.json", "--kml", bad});
        EXPECT_EQ(failed.exitCode, 1) << bad;
        EXPECT_NE(failed.err.find("rounds export failed: "), std::string::npos) << failed.err;
        for (const char *kind : {"gpx", "csv", "json"}) {
            EXPECT_EQ(ReadFile(s.folder / (std::string("all.") + kind)), "as it was")
                << bad << " " << kind;
        }
    }
    struct Refused {
        std::vector<std::string> args;
        const char *message;
    };
    const Refused refused[] = {
        {{"--gpx", "-", "--csv", "-"},
         "rounds export: only one of --gpx, --csv, --json and --kml can be standard output"},
        {{"--gpx", s.folder / "same", "--kml", s.folder / "same"}, "are one file"},
        {{}, "rounds export: give --gpx FILE, --csv FILE, --json FILE, --kml FILE or several"},
    };
    for (const Refused &r : refused) {
        std::vector<std::string> args = {"rounds", "export", "2"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        RunResult run = s.Zentrav(args);
        EXPECT_NE(run.exitCode, 0) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(FileExists(s.folder / "same"));
}

// Just synced, and every entry found kept: the question asks for no download.
TEST(History, EraseSyncedAsksNothingOfADownload) {
    Golfer s;
    std::string recorded = ReadFile(s.Download("before.bin"));
    RunOptions no;
    no.terminalInput = "n\n";
    RunResult asked = RunZentravOnTerminal(
        {"erase-rounds", "--synced", "--port", "sim", "--sim-state", s.state, "--store", s.store},
        no);
    EXPECT_EQ(asked.exitCode, 1) << asked.out;
    EXPECT_NE(asked.out.find("synced first: 3 new rounds"), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find("? They are kept in the store '" + s.store +
                             "', synced just now; this cannot be undone. [y/N]"),
              std::string::npos)
        << asked.out;
    EXPECT_EQ(asked.out.find("Download them first"), std::string::npos) << asked.out;
    EXPECT_EQ(ReadFile(s.Download("still.bin")), recorded);
}

// --from and --to take days of the calendar, as the API does.
TEST(History, RoundsByDayTakeOnlyDaysOfTheCalendar) {
    Golfer s;
    ASSERT_EQ(s.Sync().exitCode, 0);
    json list = s.Json({"rounds", "--json"});
    std::string day = list["rounds"][1]["date"];
    json one = s.Json({"rounds", "--json", "--from", day, "--to", day});
    ASSERT_EQ(one["rounds"].size(), 1u);
    EXPECT_EQ(one["rounds"][0], list["rounds"][1]);
    EXPECT_EQ(s.Json({"rounds", "--json", "--from", day})["rounds"].size(), 2u);
    EXPECT_EQ(s.Json({"rounds", "--json", "--to", "2024-02-29"})["rounds"].size(), 0u);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--from", "2024-02-30"},
         "rounds: --from: 2024-02-30 is not a day of the calendar; give a date such as "
         "2024-05-01"},
        {{"--to", "2023-02-29"},
         "rounds: --to: 2023-02-29 is not a day of the calendar; give a date such as 2024-05-01"},
        {{"--from", "2024-13-01"},
         "rounds: --from: 2024-13-01 is not a day of the calendar; give a date such as "
         "2024-05-01"},
        {{"--to", "2024-04-31"},
         "rounds: --to: 2024-04-31 is not a day of the calendar; give a date such as 2024-05-01"},
        {{"--from", "2024-05-00"},
         "rounds: --from: 2024-05-00 is not a day of the calendar; give a date such as "
         "2024-05-01"},
        {{"--from", "yesterday"},
         "rounds: --from: 'yesterday' is not a date; give one as YYYY-MM-DD, such as 2024-05-01"},
        {{"--to", "2024-5-1"},
         "rounds: --to: '2024-5-1' is not a date; give one as YYYY-MM-DD, such as 2024-05-01"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"rounds"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = s.Zentrav(args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err, std::string("zentrav: ") + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// A second device, started once under its own serial number and seed in a folder of its
// own, is that device at every later sync: one device in the store, its new round its own.
TEST(History, ASecondDeviceStaysItselfAcrossSyncs) {
    Golfer s;
    ASSERT_EQ(s.Sync({}, {"--identity=M22,ZS0000002,ZENTRAV", "--seed=5"}).exitCode, 0);
    json later = s.Json(s.Sync({"--json"}, {"--play-rounds=1"}));
    EXPECT_EQ(later["newRounds"], 1);
    EXPECT_EQ(later["wholeArea"], false);
    EXPECT_EQ(SqliteQuery(s.store, "SELECT group_concat(serial, ',') FROM devices"), "ZS0000002");
    json listed = s.Json({"rounds", "--json"});
    for (const json &round : listed["rounds"]) {
        EXPECT_EQ(round["device"]["serial"], "ZS0000002");
    }
    EXPECT_EQ(SqliteQuery(s.store, "SELECT count(*) FROM rounds"), "4");
}

} // namespace
