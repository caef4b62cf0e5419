// The history store on real SQLite files: what a new store looks like on disk, what it
// refuses to touch, its migration with the backup before it, and the dedupe of imports.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "store/history_store.h"
#include "store/sql_engine.h"
#include "support/files.h"
#include "support/scratch.h"

namespace {

using zentrav::store::DeviceIdentity;
using zentrav::store::HistoryStore;
using zentrav::store::HoleRow;
using zentrav::store::ImportBatch;
using zentrav::store::OpenHistoryStore;
using zentrav::store::PositionRow;
using zentrav::store::RoundRow;
using zentrav::store::StoreError;
using zentrav_test::FileExists;
using zentrav_test::FolderEntries;
using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;
using zentrav_test::WriteFile;

// Runs SQL on the file with SQLite itself, as a reader with the sqlite3 shell would; the
// first column of the last row.
std::string Query(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    std::string value;
    sqlite3_stmt *statement = nullptr;
    const char *tail = sql.c_str();
    while (*tail != '\0') {
        if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
            break;
        }
        if (statement == nullptr) {
            break;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char *>(text) : "NULL";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// A round of `holes` holes of three strokes each, from `start`, 24 bytes an entry.
RoundRow MakeRound(int32_t course, int32_t start, int holes, int64_t areaOffset = -1) {
    RoundRow round;
    round.courseId = course;
    round.firstEntryTime = start;
    round.startTime = start;
    round.areaOffset = areaOffset;
    int32_t time = start;
    for (int h = 1; h <= holes; ++h) {
        HoleRow hole;
        hole.hole = h;
        hole.strokes = 3;
        hole.firstTime = time;
        hole.firstShotMetres = 200.0 + h;
        for (int s = 1; s <= 3; ++s) {
            PositionRow position;
            position.time = time;
            position.latitude = 36.5 + h * 0.001;
            position.longitude = -121.9;
            position.valid = 1;
            position.hole = h;
            position.seq = s;
            position.strokes = ++round.strokes;
            position.shotMetres = s < 3 ? std::optional<double>(100.0) : std::nullopt;
            hole.positions.push_back(position);
            std::string entry(24, '\0');
            for (int i = 0; i < 4; ++i) {
                entry[i] = static_cast<char>((time >> (8 * i)) & 0xFF);
                entry[16 + i] = static_cast<char>((course >> (8 * i)) & 0xFF);
            }
            entry[20] = static_cast<char>(h);
            entry[21] = static_cast<char>(s);
            round.entries += entry;
            hole.lastTime = time;
            round.endTime = time;
            time += 120;
        }
        round.holes.push_back(hole);
    }
    round.holesPlayed = holes;
    return round;
}

ImportBatch FileBatch(std::vector<RoundRow> rounds) {
    ImportBatch batch;
    batch.kind = ImportBatch::kFile;
    batch.origin = "rounds.bin";
    for (const RoundRow &round : rounds) {
        batch.bytes += round.entries;
    }
    batch.rounds = std::move(rounds);
    return batch;
}

ImportBatch SyncBatch(const std::string &serial, std::vector<RoundRow> rounds) {
    ImportBatch batch = FileBatch(std::move(rounds));
    batch.kind = ImportBatch::kSync;
    batch.origin = "the simulated device";
    batch.device = DeviceIdentity{serial, "M22", "M22," + serial + ",ZENTRAV"};
    batch.syncedBytes = static_cast<uint32_t>(batch.bytes.size());
    batch.syncedTail = batch.bytes.substr(batch.bytes.size() - 48);
    return batch;
}

constexpr int32_t kMorning = 1714550400; // 2024-05-01 08:00:00 UTC

TEST(Store, NewFileIsOursInWalWithTheNewestSchema) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    {
        auto store = OpenHistoryStore(path);
        EXPECT_EQ(store->schemaVersion(), zentrav::store::kSchemaVersion);
    }
    EXPECT_EQ(Query(path, "PRAGMA user_version"), std::to_string(zentrav::store::kSchemaVersion));
    EXPECT_EQ(Query(path, "PRAGMA application_id"), std::to_string(0x5A545256));
    EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Query(path, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema "
                          "WHERE type = 'table' ORDER BY name)"),
              "course_holes,courses,devices,holes,imports,positions,rounds");
    // A new store needs no backup.
    EXPECT_EQ(zentrav_test::FolderEntries(folder.path()).size(), 1u);
}

// What is refused is left byte for byte as it was, with no journal beside it.
TEST(Store, RefusesWhatIsNotAUsableStoreAndLeavesItAlone) {
    struct Case {
        const char *legend;
        std::function<void(const std::string &)> make;
        const char *words;
    };
    const Case cases[] = {
        {"not a database", [](const std::string &p) { WriteFile(p, std::string(4096, 'x')); },
         "not a usable history store (file is not a database)"},
        {"another program's database",
         [](const std::string &p) { Query(p, "CREATE TABLE notes (id INTEGER, text TEXT)"); },
         "a SQLite database of something else, not a zentrav history store"},
        {"a newer schema",
         [](const std::string &p) {
             OpenHistoryStore(p);
             Query(p, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 99");
         },
         "has schema version 99, newer than this zentrav knows (3)"},
        {"damaged pages",
         [](const std::string &p) {
             OpenHistoryStore(p);
             Query(p, "PRAGMA journal_mode = DELETE");
             std::string bytes = ReadFile(p);
             // Page 2 onwards (the tables' roots) overwritten; the header stays valid.
             for (size_t i = 4096 + 16; i < bytes.size(); i += 7) {
                 bytes[i] = static_cast<char>(0xA5);
             }
             WriteFile(p, bytes);
         },
         "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        ScratchDir folder;
        std::string path = folder / "rounds.db";
        c.make(path);
        std::string before = ReadFile(path);
        try {
            OpenHistoryStore(path);
            ADD_FAILURE() << "opened";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.kind(), StoreError::kRefused);
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("left as it was"), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
        EXPECT_FALSE(FileExists(path + "-wal"));
    }
}

TEST(Store, MigratesForwardAfterABackupOfTheOlderFile) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    {
        auto engine = zentrav::store::OpenSqliteEngine(path);
        zentrav::store::MigrateSchema(*engine, 1);
    }
    {
        // A version 1 store with a round in it: rounds, but no courses yet.
        auto engine = zentrav::store::OpenSqliteEngine(path);
        auto store = zentrav::store::MakeSqlHistoryStore(std::move(engine), path);
        EXPECT_EQ(store->schemaVersion(), 1);
    }
    Query(path, "INSERT INTO devices (serial, model, identity, first_seen) VALUES ('', '', '', 0)");
    auto store = OpenHistoryStore(path);
    EXPECT_EQ(store->schemaVersion(), zentrav::store::kSchemaVersion);
    ASSERT_TRUE(FileExists(path + ".v1.bak"));
    EXPECT_EQ(Query(path + ".v1.bak", "PRAGMA user_version"), "1");
    EXPECT_EQ(Query(path + ".v1.bak", "SELECT count(*) FROM devices"), "1");
    EXPECT_EQ(Query(path + ".v1.bak", "SELECT count(*) FROM sqlite_schema WHERE name = 'courses'"),
              "0");
    store->putCourse({1001, "Seaside", {{1, 4, {}, {}, {}, {}}}});
    EXPECT_EQ(store->courses().size(), 1u);
}

// A new store is made in one transaction, at the newest version; an old one that holds
// nothing is brought forward without a backup.
TEST(Store, ANewStoreIsMadeWholeAndAnEmptyOldOneIsNotBackedUp) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    {
        auto engine = zentrav::store::OpenSqliteEngine(path);
        zentrav::store::MigrateSchema(*engine, 2);
        EXPECT_EQ(engine->schemaVersion(), 2);
    }
    auto store = OpenHistoryStore(path);
    EXPECT_EQ(store->schemaVersion(), zentrav::store::kSchemaVersion);
    EXPECT_EQ(FolderEntries(folder.path()).size(),
              1u + FileExists(path + "-wal") + FileExists(path + "-shm"));
    EXPECT_FALSE(FileExists(path + ".v2.bak"));
}

TEST(Store, AnImportKeepsEachRoundOnceWhereverItCameFrom) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    auto store = OpenHistoryStore(path);
    std::vector<RoundRow> rounds = {MakeRound(1001, kMorning, 18, 0),
                                    MakeRound(1001, kMorning + 86400, 9, 18 * 3 * 24)};
    auto first = store->import(SyncBatch("ZS1", rounds));
    EXPECT_EQ(first.newRounds, 2);
    EXPECT_EQ(first.knownRounds, 0);
    auto again = store->import(SyncBatch("ZS1", rounds));
    EXPECT_EQ(again.newRounds, 0);
    EXPECT_EQ(again.knownRounds, 2);
    // The same rounds from a file of the first download: known, from any device.
    auto file = store->import(FileBatch({rounds[0], rounds[1]}));
    EXPECT_EQ(file.newRounds, 0);
    EXPECT_EQ(file.knownRounds, 2);
    // Another device with the same bytes is another golfer's round.
    auto other = store->import(SyncBatch("ZS2", {rounds[0]}));
    EXPECT_EQ(other.newRounds, 1);
    EXPECT_EQ(store->rounds({}).size(), 3u);
    // Every import is kept; with its bytes when it added a round, else with its counts.
    EXPECT_EQ(Query(path, "SELECT count(*) FROM imports"), "4");
    EXPECT_EQ(Query(path, "SELECT sum(length(bytes)) FROM imports"),
              std::to_string(2 * rounds[0].entries.size() + rounds[1].entries.size()));
    EXPECT_EQ(Query(path, "SELECT group_concat(length(bytes) > 0, '') FROM imports"), "1001");
    EXPECT_EQ(Query(path, "SELECT count(*) FROM positions"), std::to_string((18 + 9 + 18) * 3));
}

TEST(Store, AFileOfAnUnnamedDeviceIsClaimedByTheDeviceThatSyncsIt) {
    ScratchDir folder;
    auto store = OpenHistoryStore(folder / "rounds.db");
    RoundRow round = MakeRound(1001, kMorning, 18, 0);
    EXPECT_EQ(store->import(FileBatch({round})).newRounds, 1);
    auto sync = store->import(SyncBatch("ZS1", {round}));
    EXPECT_EQ(sync.newRounds, 0);
    EXPECT_EQ(sync.knownRounds, 1);
    auto rounds = store->rounds({});
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].deviceSerial, "ZS1");
}

TEST(Store, ARoundSyncedHalfPlayedIsCompletedNotKeptTwice) {
    ScratchDir folder;
    auto store = OpenHistoryStore(folder / "rounds.db");
    RoundRow whole = MakeRound(1001, kMorning, 18, 0);
    RoundRow half = MakeRound(1001, kMorning, 9, 0);
    EXPECT_EQ(store->import(SyncBatch("ZS1", {half})).newRounds, 1);
    auto later = store->import(SyncBatch("ZS1", {whole}));
    EXPECT_EQ(later.extendedRounds, 1);
    EXPECT_EQ(later.newRounds, 0);
    auto rounds = store->rounds({});
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].holesPlayed, 18);
}

TEST(Store, TwoWritersAtOnceBothKeepTheirRounds) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    OpenHistoryStore(path);
    auto writer = [&](const std::string &serial, int32_t day) {
        auto store = OpenHistoryStore(path);
        for (int i = 0; i < 20; ++i) {
            store->import(SyncBatch(
                serial, {MakeRound(1001, kMorning + (day + i) * 86400, 18, i * 18 * 3 * 24)}));
        }
    };
    std::thread one(writer, "ZS1", 0), two(writer, "ZS2", 100);
    one.join();
    two.join();
    EXPECT_EQ(Query(path, "SELECT count(*) FROM rounds"), "40");
    EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
}

TEST(Store, StatisticsOfTheChosenRounds) {
    ScratchDir folder;
    auto store = OpenHistoryStore(folder / "rounds.db");
    std::vector<zentrav::store::CourseHole> holes;
    for (int h = 1; h <= 18; ++h) {
        holes.push_back({h, 4, {}, {}, {}, {}});
    }
    store->putCourse({1001, "Seaside", holes});
    store->import(FileBatch({MakeRound(1001, kMorning, 18), MakeRound(1001, kMorning + 86400, 9),
                             MakeRound(2042, kMorning + 2 * 86400, 18)}));
    auto all = store->statistics({});
    EXPECT_EQ(all.rounds, 3);
    EXPECT_EQ(all.strokes, 54 + 27 + 54);
    EXPECT_EQ(all.bestStrokes, 27);
    EXPECT_EQ(all.roundsWithPar, 2); // course 2042 has no pars
    EXPECT_EQ(all.bestToPar, 54 - 72);
    auto seaside = store->statistics({1001, std::nullopt, std::nullopt});
    EXPECT_EQ(seaside.rounds, 2);
    ASSERT_EQ(seaside.holes.size(), 18u);
    EXPECT_EQ(seaside.holes[0].played, 2);
    EXPECT_EQ(seaside.holes[0].par, 4);
    EXPECT_DOUBLE_EQ(*seaside.holes[0].longestFirstShotMetres, 201.0);
    EXPECT_EQ(seaside.holes[17].played, 1);
    auto last = store->statistics({std::nullopt, 1, std::nullopt});
    EXPECT_EQ(last.rounds, 1);
    EXPECT_EQ(last.trend.at(0).strokes, 54);
}

} // namespace
