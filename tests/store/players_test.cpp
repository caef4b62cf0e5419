// Players in a SQLite store: schema step 3 over a store of version 2, sync and import
// --player, and rounds and stats of one player.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "store/history_store.h"
#include "store/sql_engine.h"
#include "support/cli_runner.h"
#include "support/sqlite_query.h"

namespace {

using json = nlohmann::json;
using zentrav_test::SqliteQuery;

TEST(Players, AStoreOfVersionTwoGainsPlayersAndKeepsItsRounds) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    {
        auto engine = zentrav::store::OpenSqliteEngine(path);
        zentrav::store::MigrateSchema(*engine, 2);
    }
    SqliteQuery(path,
                "INSERT INTO devices (serial, model, identity, first_seen) VALUES ('ZS1', 'M22', "
                "'M22,ZS1,X', 0);"
                "INSERT INTO imports (device_id, kind, origin, imported_at, area_offset, bytes, "
                "new_rounds, known_rounds) VALUES (1, 'file', 'old.bin', 0, 0, x'00', 1, 0);"
                "INSERT INTO rounds (device_id, import_id, course_id, first_entry_time, "
                "entry_count, entries_hash, entries, holes_played, strokes) VALUES (1, 1, 1001, "
                "1714550400, 0, 0, x'', 0, 0)",
                true);
    auto store = zentrav::store::OpenHistoryStore(path);
    EXPECT_EQ(store->schemaVersion(), zentrav::store::kSchemaVersion);
    EXPECT_EQ(SqliteQuery(path + ".v2.bak", "PRAGMA user_version"), "2");
    auto rounds = store->rounds({});
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].player, "");
    EXPECT_EQ(rounds[0].deviceSerial, "ZS1");
    zentrav::store::RoundFilter anna;
    anna.player = "Anna";
    EXPECT_TRUE(store->rounds(anna).empty());
    EXPECT_EQ(store->statistics(anna).rounds, 0);
}

// A lent device: the rounds of each sync are its player's; rounds kept already keep theirs.
TEST(Players, EachSyncKeepsItsPlayersRoundsAndRoundsAndStatsShowThem) {
    ScratchDir folder;
    std::string store = folder / "club.db", state = folder / "device";
    auto zentrav = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--store", store});
        return RunZentrav(args);
    };
    auto sync = [&](const std::string &player, const std::string &play) {
        std::vector<std::string> args = {"sync", "-q", "--port", "sim", "--sim-state", state};
        if (!player.empty()) {
            args.insert(args.end(), {"--player", player});
        }
        if (!play.empty()) {
            args.push_back("--sim-arg=--play-rounds=" + play);
        }
        RunResult run = zentrav(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    };
    EXPECT_EQ(sync("Anna Berg", ""), "3 new rounds, 0 already kept, 5,544 bytes read\n");
    sync("Björn", "2");
    sync("", "1");
    RunResult download =
        RunZentrav({"download", "-q", "--port", "sim", "--sim-state", state, folder / "all.bin"});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    RunResult imported = zentrav({"import", "--player", "Cleo", folder / "all.bin"});
    EXPECT_EQ(imported.out, folder / "all.bin" + ": 0 new rounds, 6 already kept\n");

    json all = json::parse(zentrav({"rounds", "--json"}).out);
    std::vector<json> players;
    for (const json &round : all["rounds"]) {
        players.push_back(round["player"]);
    }
    EXPECT_EQ(json(players), json::parse(R"(["Anna Berg", "Anna Berg", "Anna Berg", "Björn",
                                             "Björn", null])"));
    struct Case {
        std::vector<std::string> filter;
        size_t rounds;
    };
    const Case cases[] = {
        {{"--player", "Anna Berg"}, 3},
        {{"--player", "Björn"}, 2},
        {{"--player", "Cleo"}, 0},
        {{"--player", "Anna Berg", "--last", "2"}, 2},
        {{"--player", "Björn", "--course", "1001", "--last", "5"}, 2},
        {{"--player", "Björn", "--course", "7"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter[1] + " " + std::to_string(c.filter.size()));
        std::vector<std::string> rounds = {"rounds", "--json"}, stats = {"stats", "--json"};
        rounds.insert(rounds.end(), c.filter.begin(), c.filter.end());
        stats.insert(stats.end(), c.filter.begin(), c.filter.end());
        json listed = json::parse(zentrav(rounds).out);
        json counted = json::parse(zentrav(stats).out);
        ASSERT_EQ(listed["rounds"].size(), c.rounds);
        EXPECT_EQ(counted["rounds"], c.rounds);
        EXPECT_EQ(counted["player"], c.filter[1]);
        int strokes = 0;
        for (const json &round : listed["rounds"]) {
            EXPECT_EQ(round["player"], c.filter[1]);
            strokes += round["totalStrokes"].get<int>();
        }
        EXPECT_EQ(counted["totalStrokes"], strokes);
    }
}

TEST(Players, ANameThatIsNoNameIsAUsageErrorAndNothingIsWritten) {
    ScratchDir folder;
    std::string store = folder / "rounds.db";
    const std::string bad[] = {"Anna\tBerg", "Anna\nBerg", std::string("\xff\xfe"), "   ",
                               std::string(65, 'a')};
    for (const std::string &name : bad) {
        SCOPED_TRACE(name);
        for (const char *command : {"sync", "rounds", "stats"}) {
            std::vector<std::string> args = {command, "--player", name, "--store", store};
            if (std::string(command) == "sync") {
                args.insert(args.end(), {"--port", "sim"});
            }
            RunResult run = RunZentrav(args);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(std::string(command) + ": --player takes a name of"),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_FALSE(FileExists(store));
    // 64 characters, not bytes.
    RunResult long64 = RunZentrav({"sync", "-q", "--port", "sim", "--player",
                                   std::string(32, 'a') +
                                       [] {
                                           std::string umlauts;
                                           for (int i = 0; i < 32; ++i) {
                                               umlauts += "\xc3\xa4";
                                           }
                                           return umlauts;
                                       }(),
                                   "--store", store});
    EXPECT_EQ(long64.exitCode, 0) << long64.err;
}

} // namespace
