// What a test reads from (or writes into) a SQLite store directly, beside the program
// under test. Header-only: each test that uses it links SQLite and GoogleTest itself.
#ifndef ZENTRAV_TESTS_SUPPORT_SQLITE_QUERY_H
#define ZENTRAV_TESTS_SUPPORT_SQLITE_QUERY_H

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zentrav_test {

// The first column of the last row that sql gives on the SQLite file at path ("NULL" for
// a null, "" when there is no row); sql may be several statements. Read-only unless
// `writable` (for a test's own changes); a lock is waited for as another program of the
// store would. A failure fails the test, naming the statement.
inline std::string SqliteQuery(const std::string &path, const std::string &sql,
                               bool writable = false) {
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db,
                              writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK)
        << path;
    sqlite3_busy_timeout(db, 10000);
    std::string value;
    char *error = nullptr;
    auto last = [](void *out, int, char **values, char **) {
        *static_cast<std::string *>(out) = values[0] != nullptr ? values[0] : "NULL";
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), last, &value, &error) != SQLITE_OK) {
        ADD_FAILURE() << (error != nullptr ? error : sqlite3_errmsg(db)) << " in " << sql;
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return value;
}

// Drops the columns of `table` after the column `last`: what later schema steps added, for
// a test that makes a store of an older schema out of a new one.
inline void DropColumnsAfter(const std::string &path, const std::string &table,
                             const std::string &last) {
    std::string names =
        SqliteQuery(path, "SELECT group_concat(name, ' ') FROM pragma_table_info('" + table +
                              "') WHERE cid > (SELECT cid FROM pragma_table_info('" + table +
                              "') WHERE name = '" + last + "')");
    size_t at = 0;
    while (names != "NULL" && at < names.size()) {
        size_t end = names.find(' ', at);
        std::string name = names.substr(at, end == std::string::npos ? end : end - at);
        SqliteQuery(path, "ALTER TABLE " + table + " DROP COLUMN " + name, true);
        at = end == std::string::npos ? names.size() : end + 1;
    }
}

// Makes the store at path one of schema 4 (no course maps, tees or derived figures).
inline void UndoStepFive(const std::string &path) {
    SqliteQuery(path,
                "DROP INDEX rounds_by_derivation; DROP INDEX rounds_by_length; DROP TABLE "
                "course_maps; DROP TABLE course_tees",
                true);
    DropColumnsAfter(path, "positions", "shot_metres");
    DropColumnsAfter(path, "holes", "first_shot_metres");
    DropColumnsAfter(path, "rounds", "player");
    DropColumnsAfter(path, "courses", "name");
    DropColumnsAfter(path, "course_holes", "green_longitude");
    SqliteQuery(path, "PRAGMA user_version = 4", true);
}

} // namespace zentrav_test

#endif
