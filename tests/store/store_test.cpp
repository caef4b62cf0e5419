// The history store on real SQLite files: what a new store looks like on disk, what it
// refuses to touch, its migration with the backup before it. What every engine does alike
// is the contract suite's (store_contract_test.cpp).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "store/history_store.h"
#include "store/sql_engine.h"
#include "support/files.h"
#include "support/scratch.h"

namespace {

using zentrav::store::OpenHistoryStore;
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
         "has schema version 99, newer than this zentrav knows (4)"},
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

} // namespace
