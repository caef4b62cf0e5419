// The history store on real SQLite files: what a new store looks like on disk, what it
// refuses to touch, its migration with the backup before it. What every engine does alike
// is the contract suite's (store_contract_test.cpp).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include "store/history_store.h"
#include "store/sql_engine.h"
#include "support/files.h"
#include "support/scratch.h"

namespace {

using zentrav::store::CheckHistoryStore;
using zentrav::store::OpenHistoryStore;
using zentrav::store::OpenHistoryStoreReadOnly;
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

// A writer that ends without closing the store (killed, or its machine lost power): its
// write-ahead log stays behind with what it committed, and no process has the store open.
void CommitAndVanish(const std::string &path, const std::string &sql) {
    pid_t child = fork();
    if (child == 0) {
        sqlite3 *db = nullptr;
        int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (code == SQLITE_OK) {
            code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        _exit(code == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(ReadFile(path + "-wal").size(), 32u) << "no log left behind";
}

// The store gets an import of 400 kB of bytes, one page of them overwritten: a page that
// no command reads unless it reads those bytes. The file as it then is.
std::string DamageADeepPage(const std::string &path) {
    Query(path, "INSERT INTO devices (serial, model, identity, first_seen) VALUES ('', '', '', 0); "
                "INSERT INTO imports (device_id, kind, origin, imported_at, area_offset, bytes, "
                "new_rounds, known_rounds) VALUES (1, 'file', 'a.bin', 0, 0, "
                "randomblob(400000), 1, 0)");
    int page = std::stoi(Query(path, "SELECT pageno FROM dbstat WHERE name = 'imports' AND "
                                     "pagetype = 'overflow' ORDER BY pageno LIMIT 1 OFFSET 50"));
    int size = std::stoi(Query(path, "PRAGMA page_size"));
    std::string bytes = ReadFile(path);
    for (int i = 0; i < size; ++i) {
        bytes[static_cast<size_t>(page - 1) * size + i] = static_cast<char>(0xA5);
    }
    WriteFile(path, bytes);
    return bytes;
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
    EXPECT_EQ(
        Query(path, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema "
                    "WHERE type = 'table' ORDER BY name)"),
        "course_holes,course_maps,course_tees,courses,devices,holes,imports,positions,rounds");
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
         "has schema version 99, newer than this zentrav knows (5)"},
        {"damaged pages",
         [](const std::string &p) {
             OpenHistoryStore(p);
             Query(p, "PRAGMA journal_mode = DELETE");
             size_t root =
                 std::stoul(Query(p, "SELECT rootpage FROM sqlite_schema WHERE name = 'devices'"));
             std::string bytes = ReadFile(p);
             // The root page of a table overwritten; the header and the schema stay valid.
             for (size_t i = (root - 1) * 4096; i < root * 4096; i += 7) {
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

// Opening reads the store's header and the roots of its tables, not every page: a damaged
// page that nothing reads stays unnoticed until a check of the whole store (store check)
// finds it, and nothing is changed by either.
TEST(Store, AWholeStoreIsCheckedOnlyWhenAskedOrAfterACrash) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    OpenHistoryStore(path);
    const std::string before = DamageADeepPage(path);
    {
        auto store = OpenHistoryStore(path);
        EXPECT_TRUE(store->courses().empty());
        auto reader = OpenHistoryStoreReadOnly(path);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->rounds({}).empty());
    }
    EXPECT_TRUE(ReadFile(path) == before);
    zentrav::store::StoreCheck check = CheckHistoryStore(path);
    ASSERT_FALSE(check.problems.empty());
    EXPECT_EQ(check.problems.front().rfind("integrity_check: ", 0), 0u) << check.problems.front();
    EXPECT_EQ(check.schemaVersion, zentrav::store::kSchemaVersion);
    EXPECT_TRUE(ReadFile(path) == before);

    // A writer ends without closing the store: the next opener checks every page before
    // it takes up the log, and refuses the store as it is, its log beside it.
    CommitAndVanish(path, "INSERT INTO courses (course_id, name) VALUES (7, 'Seaside')");
    const std::string log = ReadFile(path + "-wal");
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "to read" : "to write");
        try {
            if (readOnly) {
                OpenHistoryStoreReadOnly(path);
            } else {
                OpenHistoryStore(path);
            }
            ADD_FAILURE() << "opened";
        } catch (const StoreError &error) {
            EXPECT_EQ(error.kind(), StoreError::kRefused);
            EXPECT_NE(std::string(error.what()).find(" is damaged (quick_check: "),
                      std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(ReadFile(path) == before);
        EXPECT_TRUE(ReadFile(path + "-wal") == log);
    }
}

// After a crash of a sound store the check finds nothing, and what the writer committed
// before it ended is there.
TEST(Store, ASoundStoreLeftOpenIsTakenUpWithWhatItsWriterCommitted) {
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    OpenHistoryStore(path);
    CommitAndVanish(path, "INSERT INTO courses (course_id, name) VALUES (7, 'Seaside')");
    auto store = OpenHistoryStore(path);
    ASSERT_EQ(store->courses().size(), 1u);
    EXPECT_EQ(store->courses()[0].name, "Seaside");
    EXPECT_TRUE(CheckHistoryStore(path).problems.empty());
}

// A store of the schema before is left as it is by a reader (the newest step adds columns
// that readers select); the first writer checks it whole, backs it up and upgrades it, and
// refuses a damaged one without a backup or a step.
TEST(Store, TheSchemaBeforeIsLeftToAWriterThatUpgradesItAfterACheck) {
    const int before = zentrav::store::kSchemaVersion - 1;
    const std::string backup = ".v" + std::to_string(before) + ".bak";
    ScratchDir folder;
    std::string path = folder / "rounds.db";
    {
        auto engine = zentrav::store::OpenSqliteEngine(path);
        zentrav::store::MigrateSchema(*engine, before);
    }
    Query(path, "INSERT INTO courses (course_id, name) VALUES (7, 'Seaside')");
    const std::string unchanged = ReadFile(path);
    EXPECT_THROW(OpenHistoryStoreReadOnly(path), StoreError);
    EXPECT_TRUE(ReadFile(path) == unchanged);

    std::string damaged = folder / "damaged.db";
    {
        auto engine = zentrav::store::OpenSqliteEngine(damaged);
        zentrav::store::MigrateSchema(*engine, before);
    }
    DamageADeepPage(damaged);
    const std::string damagedBefore = ReadFile(damaged);
    EXPECT_THROW(OpenHistoryStore(damaged), StoreError);
    EXPECT_TRUE(ReadFile(damaged) == damagedBefore);
    EXPECT_FALSE(FileExists(damaged + backup));

    auto store = OpenHistoryStore(path);
    EXPECT_EQ(store->schemaVersion(), zentrav::store::kSchemaVersion);
    EXPECT_TRUE(FileExists(path + backup));
    EXPECT_EQ(store->courses().size(), 1u);
    EXPECT_EQ(Query(path, "SELECT count(*) FROM sqlite_schema WHERE name IN ('rounds_in_order', "
                          "'rounds_of_course_in_order', 'rounds_of_player_in_order')"),
              "3");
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
    zentrav::store::Course seaside;
    seaside.courseId = 1001;
    seaside.name = "Seaside";
    seaside.holes.resize(1);
    seaside.holes[0].hole = 1;
    seaside.holes[0].par = 4;
    store->putCourse(seaside);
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
