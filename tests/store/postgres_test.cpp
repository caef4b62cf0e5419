// The history store on a real PostgreSQL 15 server that each test starts itself: kiosks
// syncing at once, a sync killed inside its import, store copy there and back, and what a
// wrong password or an unreachable server says (never the password).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pqxx/pqxx>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>

#include <sys/stat.h>

#include "postgres_server.h"
#include "store/store_postgres.h"
#include "support/cli_runner.h"
#include "support/process.h"
#include "support/sqlite_query.h"

namespace {

using json = nlohmann::json;
using zentrav_test::SqliteQuery;

// Where a password can stand in a connection URL, and what is shown of it.
TEST(PostgresLocation, ThePasswordIsNeverShown) {
    using zentrav::store::ScrubPassword;
    using zentrav::store::ShownLocation;
    struct Case {
        std::string location, shown;
    };
    const Case cases[] = {
        {"postgresql://kiosk:pw-1@db.example/golf", "postgresql://kiosk:***@db.example/golf"},
        {"postgres://kiosk:p%40ss@db:5433/golf?sslmode=require",
         "postgres://kiosk:***@db:5433/golf?sslmode=require"},
        {"postgresql://kiosk@db/golf?sslmode=require&password=pw-2&connect_timeout=5",
         "postgresql://kiosk@db/golf?sslmode=require&password=***&connect_timeout=5"},
        {"postgresql://kiosk:a@b@db/golf", "postgresql://kiosk:***@db/golf"},
        {"postgresql://kiosk@db/golf", "postgresql://kiosk@db/golf"},
        {"postgresql:///golf?host=/run/postgresql", "postgresql:///golf?host=/run/postgresql"},
        {"/home/golfer/rounds.db", "/home/golfer/rounds.db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(ShownLocation(c.location), c.shown);
    }
    EXPECT_EQ(ScrubPassword("for p@ss and p%40ss", "postgres://u:p%40ss@h/d"), "for *** and ***");
    EXPECT_EQ(ScrubPassword("user \"a@b\" failed", "postgresql://kiosk:a@b@db/golf"),
              "user \"***\" failed");
}

// Each test its own server; a database of its own on it.
class StoreOnServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PostgresServer::Start(whyNot);
        if (!server_) {
            GTEST_SKIP() << "no PostgreSQL server could start here: " << whyNot;
        }
        server_->CreateDatabase("club");
        url_ = server_->Url("club");
    }
    std::string Query(const std::string &sql) { return server_->Admin("club", sql); }
    // Every kept round whole: its holes, and a position for each of its entries.
    void ExpectWholeRounds() {
        EXPECT_EQ(Query("SELECT count(*) FROM rounds r WHERE holes_played <> (SELECT count(*) "
                        "FROM holes h WHERE h.round_id = r.id) OR entry_count <> (SELECT "
                        "count(*) FROM positions p WHERE p.round_id = r.id)"),
                  "0");
    }

    std::unique_ptr<PostgresServer> server_;
    std::string url_;
};

// 32 kiosks at once, each its own process and simulated device; two of the devices are
// docked twice at the same moment. Every round of every device is kept exactly once, and
// under its own device.
TEST_F(StoreOnServer, ThirtyTwoSyncsAtOnceKeepEveryRoundOnce) {
    ScratchDir folder;
    const int kDevices = 30;
    auto serialOf = [](int device) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "ZK%07d", device + 1);
        return std::string(serial);
    };
    auto roundsOf = [](int device) { return 2 + device % 4; };
    std::vector<pid_t> children;
    for (int sync = 0; sync < 32; ++sync) {
        int device = sync < kDevices ? sync : sync - kDevices;
        children.push_back(
            SpawnZentrav({"sync", "-q", "--port", "sim",
                          "--sim-arg=--identity=M22," + serialOf(device) + ",ZENTRAV",
                          "--sim-arg=--rounds=" + std::to_string(roundsOf(device)),
                          "--sim-arg=--seed=" + std::to_string(device + 7), "--store", url_,
                          "--player", "kiosk-" + std::to_string(sync % 4)},
                         {}, folder / ("sync-" + std::to_string(sync) + ".err")));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(WaitForExit(children[i]), 0)
            << "sync " << i << ": " << ReadFile(folder / ("sync-" + std::to_string(i) + ".err"));
    }
    int expected = 0;
    for (int device = 0; device < kDevices; ++device) {
        expected += roundsOf(device);
    }
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), std::to_string(expected));
    EXPECT_EQ(Query("SELECT count(*) FROM devices WHERE serial <> ''"), std::to_string(kDevices));
    EXPECT_EQ(Query("SELECT count(*) FROM (SELECT device_id, first_entry_time FROM rounds GROUP "
                    "BY 1, 2 HAVING count(*) > 1) twice"),
              "0");
    ExpectWholeRounds();
    // Each device's rounds are the ones its record area holds: the same as an import of
    // what the simulator exports for it.
    for (int device = 0; device < kDevices; ++device) {
        SCOPED_TRACE(serialOf(device));
        std::string records = folder / (serialOf(device) + ".bin");
        RunResult made =
            RunProgram(SimulatorPath(), {"--rounds", std::to_string(roundsOf(device)), "--seed",
                                         std::to_string(device + 7), "--export-records", records,
                                         "--exit-after-idle", "0.01"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        std::string alone = folder / (serialOf(device) + ".db");
        RunResult imported = RunZentrav({"import", "-q", records, "--store", alone});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        std::string want =
            SqliteQuery(alone, "SELECT group_concat(first_entry_time || ':' || entries_hash, ',') "
                               "FROM (SELECT * FROM rounds ORDER BY first_entry_time)");
        std::string kept =
            Query("SELECT string_agg(r.first_entry_time || ':' || r.entries_hash, ',' ORDER BY "
                  "r.first_entry_time) FROM rounds r JOIN devices d ON d.id = r.device_id WHERE "
                  "d.serial = '" +
                  serialOf(device) + "'");
        EXPECT_EQ(kept, want);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), ',') + 1, roundsOf(device));
    }
}

// The import is held inside its transaction (a table it writes is locked by the test)
// and the sync is killed there: nothing of it stays, and the next sync keeps it whole.
TEST_F(StoreOnServer, ASyncKilledInsideItsImportLeavesNoPartialRound) {
    // The schema first, so that the test can lock a table of it (a command that writes
    // makes it; reading makes nothing).
    ScratchDir folder;
    std::string course = folder / "course.json";
    WriteFile(course, "{\"course\": 1001, \"holes\": [{\"hole\": 1, \"par\": 4}]}\n");
    RunResult created = RunZentrav({"courses", "import", course, "--store", url_});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    std::vector<std::string> sync = {"sync",    "-q", "--port", "sim", "--sim-arg=--rounds=12",
                                     "--store", url_};
    {
        pqxx::connection holder(url_);
        pqxx::work hold(holder);
        hold.exec("LOCK TABLE positions IN EXCLUSIVE MODE");
        pid_t pid = SpawnZentrav(sync, {"PGAPPNAME=zentrav-killed"});
        bool waiting = false;
        for (int i = 0; i < 600 && !waiting; ++i) {
            waiting = Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                            "'zentrav-killed' AND wait_event_type = 'Lock'") == "1";
            if (!waiting) {
                zentrav_test::SleepMs(100);
            }
        }
        ASSERT_TRUE(waiting) << "the sync never reached its import";
        // Its devices, imports, rounds and holes rows are written, the positions not.
        kill(pid, SIGKILL);
        EXPECT_EQ(WaitForExit(pid), -SIGKILL);
        hold.abort();
    }
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                     "'zentrav-killed'") == "0";
        if (!gone) {
            zentrav_test::SleepMs(100);
        }
    }
    ASSERT_TRUE(gone);
    for (const char *table : {"devices", "imports", "rounds", "holes", "positions"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Query(std::string("SELECT count(*) FROM ") + table), "0");
    }
    RunResult last = RunZentrav(sync);
    ASSERT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "12");
    ExpectWholeRounds();
}

// A sync whose import meets another transaction on its device's row: the server fails it
// as not serializable, and the whole import runs again and completes.
TEST_F(StoreOnServer, AnImportThatMeetsASerializationFailureRunsAgainAndCompletes) {
    ScratchDir folder;
    std::string state = folder / "device";
    std::vector<std::string> sync = {"sync",        "-q",  "--port",  "sim",
                                     "--sim-state", state, "--store", url_};
    RunResult first = RunZentrav(sync);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::vector<std::string> again = sync;
    again.push_back("--sim-arg=--play-rounds=1");
    pid_t pid;
    {
        pqxx::connection holder(url_);
        pqxx::work hold(holder);
        hold.exec("UPDATE devices SET identity = identity WHERE serial = 'ZS0000001'");
        pid = SpawnZentrav(again, {"PGAPPNAME=zentrav-conflict"}, folder / "sync.err");
        bool waiting = false;
        for (int i = 0; i < 600 && !waiting; ++i) {
            waiting = Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                            "'zentrav-conflict' AND wait_event_type = 'Lock'") == "1";
            if (!waiting) {
                zentrav_test::SleepMs(100);
            }
        }
        ASSERT_TRUE(waiting) << "the sync never met the held row";
        hold.commit();
    }
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(folder / "sync.err");
    EXPECT_EQ(ReadFile(folder / "sync.err"), "");
    EXPECT_NE(server_->logText().find("could not serialize access"), std::string::npos);
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "4");
    EXPECT_EQ(Query("SELECT count(*) FROM imports"), "2");
    ExpectWholeRounds();
}

// The schema lock is taken only where there is a step to take: kiosks of a current store
// sync and read while another session holds it; the first writer of a new database waits
// for it, then makes the store.
TEST_F(StoreOnServer, OnlyAStoreToBeMadeWaitsForTheSchemaLock) {
    ScratchDir folder;
    std::vector<std::string> sync = {
        "sync", "-q", "--port", "sim", "--sim-state", folder / "device", "--store", url_};
    RunResult first = RunZentrav(sync);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    server_->CreateDatabase("fresh");
    // An advisory lock belongs to its database: one holder in each.
    pqxx::connection clubHolder(url_), freshHolder(server_->Url("fresh"));
    pqxx::nontransaction clubHold(clubHolder), freshHold(freshHolder);
    clubHold.exec("SELECT pg_advisory_lock(1515475542)");
    freshHold.exec("SELECT pg_advisory_lock(1515475542)");

    RunOptions quick;
    quick.timeoutMs = 30000;
    std::vector<std::string> again = sync;
    again.push_back("--sim-arg=--play-rounds=1");
    RunResult current = RunZentrav(again, quick);
    EXPECT_EQ(current.exitCode, 0) << current.err;
    RunResult read = RunZentrav({"rounds", "--last", "1", "--store", url_}, quick);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "4");

    pid_t pid = SpawnZentrav({"sync", "-q", "--port", "sim", "--store", server_->Url("fresh")},
                             {"PGAPPNAME=zentrav-first"}, folder / "first.err");
    bool waiting = false;
    for (int i = 0; i < 600 && !waiting; ++i) {
        waiting = Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                        "'zentrav-first' AND wait_event_type = 'Lock'") == "1";
        if (!waiting) {
            zentrav_test::SleepMs(100);
        }
    }
    ASSERT_TRUE(waiting) << "the first sync into a new database did not wait for the lock";
    EXPECT_EQ(server_->Admin("fresh", "SELECT count(*) FROM pg_tables WHERE schemaname = "
                                      "'public'"),
              "0");
    freshHold.exec("SELECT pg_advisory_unlock(1515475542)");
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(folder / "first.err");
    EXPECT_EQ(server_->Admin("fresh", "SELECT count(*) FROM rounds"), "3");
}

// A golfer's SQLite history to the club's server and back: the same rounds, scorecards
// and statistics everywhere; a destination that holds rounds is refused unless --replace.
TEST_F(StoreOnServer, StoreCopyToTheServerAndBackGivesTheSameRoundsAndStatistics) {
    ScratchDir folder;
    std::string home = folder / "home.db";
    std::string state = folder / "device";
    auto sync = [&](const std::string &player, const std::string &play) {
        std::vector<std::string> args = {"sync", "-q",      "--port", "sim",      "--sim-state",
                                         state,  "--store", home,     "--player", player};
        if (!play.empty()) {
            args.push_back("--sim-arg=--play-rounds=" + play);
        }
        RunResult run = RunZentrav(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    };
    sync("Anna", "");
    sync("Ben", "2");
    std::string course = folder / "course.json";
    WriteFile(
        course, "{\"course\": 1001, \"name\": \"Seaside Links\", \"holes\": [" + [] {
            std::string holes;
            for (int hole = 1; hole <= 18; ++hole) {
                holes += (hole > 1 ? ", " : "") + std::string("{\"hole\": ") +
                         std::to_string(hole) + ", \"par\": " + std::to_string(3 + hole % 3) + "}";
            }
            return holes;
        }() + "]}\n");
    RunResult pars = RunZentrav({"courses", "import", course, "--store", home});
    ASSERT_EQ(pars.exitCode, 0) << pars.err;

    std::string back = folder / "back.db";
    RunResult there = RunZentrav({"store", "copy", "--json", home, url_});
    ASSERT_EQ(there.exitCode, 0) << there.err;
    RunResult again = RunZentrav({"store", "copy", "--json", url_, back});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    json thereReport = json::parse(there.out), againReport = json::parse(again.out);
    EXPECT_EQ(thereReport["tables"], againReport["tables"]);
    EXPECT_EQ(thereReport["tables"]["rounds"]["rows"], 5);
    EXPECT_EQ(thereReport["to"],
              "postgresql://kiosk:***@127.0.0.1:" + std::to_string(server_->port()) + "/club");

    auto without = [](const std::string &text) {
        json value = json::parse(text);
        value.erase("store");
        return value;
    };
    const std::vector<std::vector<std::string>> views = {
        {"rounds", "--json"},
        {"stats", "--json"},
        {"stats", "--json", "--player", "Ben"},
        {"rounds", "--json", "--player", "Anna", "--last", "2"},
        {"stats", "--json", "--course", "1001", "--last", "3"},
        {"rounds", "show", "--json", "4"},
        {"courses", "--json"}};
    for (const auto &view : views) {
        std::string legend;
        for (const std::string &word : view) {
            legend += word + " ";
        }
        SCOPED_TRACE(legend);
        std::vector<json> seen;
        for (const std::string &store : {home, url_, back}) {
            std::vector<std::string> args = view;
            args.insert(args.end(), {"--store", store});
            RunResult run = RunZentrav(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ((run.out + run.err).find(PostgresServer::kPassword), std::string::npos);
            seen.push_back(without(run.out));
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0], seen[2]);
    }
    json ben = without(RunZentrav({"stats", "--json", "--player", "Ben", "--store", url_}).out);
    EXPECT_EQ(ben["rounds"], 2);
    // The store's C interface reads the server as the tool does, to the byte.
    for (const auto &[tool, host] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"rounds", "--json", "--player", "Ben"}, {"rounds", "-1", "0", "Ben", "UTC"}},
             {{"rounds", "show", "4", "--json"}, {"round", "4", "UTC"}},
             {{"stats", "--json", "--course", "1001"}, {"stats", "1001", "0", "-", "UTC"}}}) {
        std::vector<std::string> args = tool, hostArgs = {url_};
        args.insert(args.end(), {"--store", url_});
        hostArgs.insert(hostArgs.end(), host.begin(), host.end());
        RunResult ours = RunProgram(ZENTRAV_STORE_C_HOST, hostArgs);
        EXPECT_EQ(ours.exitCode, 0) << ours.out;
        EXPECT_EQ(ours.out, RunZentrav(args).out);
        EXPECT_EQ(ours.out.find(PostgresServer::kPassword), std::string::npos);
    }
    // New rounds on the server are numbered after the copied ones.
    RunResult later = RunZentrav({"sync", "-q", "--port", "sim", "--sim-state", state,
                                  "--sim-arg=--play-rounds=1", "--store", url_});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(Query("SELECT max(id) FROM rounds"), "6");

    RunResult refused = RunZentrav({"store", "copy", home, url_});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("is not empty (6 rounds); --replace empties it first"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "6");
    RunResult replaced = RunZentrav({"store", "copy", "--replace", home, url_});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "5");
}

// A wrong password (in the URL, PGPASSWORD or a password file) and a server that is not
// there: a clear message, exit 1, and no trace of the password in any output or the log.
TEST_F(StoreOnServer, AWrongPasswordOrNoServerIsAClearFailureThatNeverShowsThePassword) {
    ScratchDir folder;
    const std::string wrong = "Wr0ng-p%40ss"; // as written in a URL
    const std::string decoded = "Wr0ng-p@ss"; // as libpq sends it
    std::string passfile = folder / "pgpass";
    WriteFile(passfile,
              "127.0.0.1:" + std::to_string(server_->port()) + ":club:kiosk:" + decoded + "\n");
    chmod(passfile.c_str(), 0600);
    std::string goodPassfile = folder / "pgpass-good";
    WriteFile(goodPassfile, "127.0.0.1:*:*:kiosk:" + std::string(PostgresServer::kPassword) + "\n");
    chmod(goodPassfile.c_str(), 0600);
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char *legend;
        std::string store;
        std::vector<std::string> environment;
        std::string reason;
    };
    const Case cases[] = {
        {"in the URL",
         "postgresql://kiosk:" + wrong + "@127.0.0.1:" + port + "/club",
         {},
         "password authentication failed for user \"kiosk\""},
        {"as a parameter",
         "postgres://kiosk@127.0.0.1:" + port + "/club?password=" + wrong,
         {},
         "password authentication failed for user \"kiosk\""},
        {"in PGPASSWORD",
         "postgresql://kiosk@127.0.0.1:" + port + "/club",
         {"PGPASSWORD=" + decoded},
         "password authentication failed for user \"kiosk\""},
        {"in a password file",
         "postgresql://kiosk@127.0.0.1:" + port + "/club",
         {"PGPASSFILE=" + passfile},
         "password authentication failed for user \"kiosk\""},
        {"no server on the port",
         "postgresql://kiosk:" + wrong + "@127.0.0.1:1/club",
         {},
         "Connection refused"},
        {"no such host",
         "postgresql://kiosk:" + wrong + "@no-such-host.invalid/club",
         {},
         "could not translate host name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
                 {"rounds"}, {"stats", "--json"}, {"sync", "--port", "sim", "--json"}}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--store", c.store});
            RunOptions options;
            options.environment = c.environment;
            RunResult run = RunZentrav(args, options);
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(command[0] + " failed: the PostgreSQL store "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(" cannot be reached: "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            for (const std::string &secret : {wrong, decoded, std::string("Wr0ng")}) {
                EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
            }
        }
    }
    // The right one from a password file: it works, and is not shown either.
    RunOptions good;
    good.environment = {"PGPASSFILE=" + goodPassfile};
    RunResult synced = RunZentrav({"sync", "--port", "sim", "--json", "--store",
                                   "postgresql://kiosk@127.0.0.1:" + port + "/club"},
                                  good);
    ASSERT_EQ(synced.exitCode, 0) << synced.err;
    RunResult shown = RunZentrav({"rounds", "--json", "--store", url_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out)["rounds"].size(), 3u);
    for (const RunResult &run : {synced, shown}) {
        EXPECT_EQ((run.out + run.err).find(PostgresServer::kPassword), std::string::npos)
            << run.out;
    }
    std::string log = server_->logText();
    for (const std::string &secret : {wrong, decoded, std::string(PostgresServer::kPassword)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

// A database of something else, or of a newer schema, is refused and left as it was; a
// user who may not create tables is told so, and nothing is made.
TEST_F(StoreOnServer, ADatabaseNotOursOrNewerIsRefusedUntouched) {
    server_->CreateDatabase("booking");
    server_->Admin("booking", "CREATE TABLE tee_times (slot INTEGER PRIMARY KEY, member TEXT); "
                              "ALTER TABLE tee_times OWNER TO kiosk");
    RunResult other = RunZentrav({"rounds", "--store", server_->Url("booking")});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("holds tables of something else, not a zentrav history store; it "
                             "was left as it was"),
              std::string::npos)
        << other.err;
    EXPECT_EQ(server_->Admin("booking", "SELECT string_agg(tablename, ',') FROM pg_tables WHERE "
                                        "schemaname = 'public'"),
              "tee_times");

    server_->CreateDatabase("lookalike");
    server_->Admin("lookalike", "CREATE TABLE zentrav_schema (singleton BOOLEAN PRIMARY KEY, "
                                "application TEXT, version INTEGER); INSERT INTO zentrav_schema "
                                "VALUES (TRUE, 'tee sheet', 1); ALTER TABLE zentrav_schema OWNER "
                                "TO kiosk");
    RunResult lookalike = RunZentrav({"stats", "--store", server_->Url("lookalike")});
    EXPECT_EQ(lookalike.exitCode, 1);
    EXPECT_NE(lookalike.err.find("is not a zentrav history store (its zentrav_schema names "
                                 "another application); it was left as it was"),
              std::string::npos)
        << lookalike.err;
    EXPECT_EQ(server_->Admin("lookalike", "SELECT application || version FROM zentrav_schema"),
              "tee sheet1");

    ASSERT_EQ(RunZentrav({"sync", "-q", "--port", "sim", "--store", url_}).exitCode, 0);
    Query("UPDATE zentrav_schema SET version = 99");
    RunResult newer =
        RunZentrav({"sync", "-q", "--port", "sim", "--sim-arg=--play-rounds=1", "--store", url_});
    EXPECT_EQ(newer.exitCode, 1);
    EXPECT_NE(newer.err.find("has schema version 99, newer than this zentrav knows"),
              std::string::npos)
        << newer.err;
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "3");

    server_->CreateDatabase("fresh");
    server_->Admin("postgres", "CREATE ROLE visitor LOGIN PASSWORD 'visitor-pw'");
    const std::string fresh =
        "postgresql://visitor:visitor-pw@127.0.0.1:" + std::to_string(server_->port()) + "/fresh";
    // Reading makes nothing: a database nothing was kept in has no rounds.
    RunResult looked = RunZentrav({"rounds", "--json", "--store", fresh});
    EXPECT_EQ(looked.exitCode, 0) << looked.err;
    EXPECT_EQ(json::parse(looked.out)["rounds"].size(), 0u) << looked.out;
    RunResult visitor = RunZentrav({"sync", "--port", "sim", "--store", fresh});
    EXPECT_EQ(visitor.exitCode, 1);
    EXPECT_NE(visitor.err.find("permission denied for schema public"), std::string::npos)
        << visitor.err;
    EXPECT_EQ(server_->Admin("fresh", "SELECT count(*) FROM pg_tables WHERE schemaname = "
                                      "'public'"),
              "0");
}

} // namespace
