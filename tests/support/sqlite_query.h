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

} // namespace zentrav_test

#endif
