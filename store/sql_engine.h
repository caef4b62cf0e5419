// What the history store needs of a SQL engine, and the little that differs between
// engines (the dialect). The store's logic (sql_history_store.cpp) is written once over
// this; each engine has one file implementing it (sqlite_engine.cpp).
//
// SQL text in the store uses "?" for parameters, RETURNING for new ids, ON CONFLICT DO
// NOTHING for the dedupe, and "{ID}", "{INT}", "{REAL}", "{BLOB}", "{CLUSTERED}" in the
// schema for the engine's types; Dialect::Expand turns it into the engine's own.
#ifndef ZENTRAV_STORE_SQL_ENGINE_H
#define ZENTRAV_STORE_SQL_ENGINE_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "history_store.h"

namespace zentrav::store {

struct Dialect {
    const char *name;     // "SQLite"
    const char *idColumn; // an integer primary key the engine numbers
    const char *integer;  // 64-bit integer
    const char *real;     // double
    const char *blob;     // bytes
    // After a table whose rows live in its primary key's order (holes, positions): no
    // second tree for the key ("WITHOUT ROWID"; nothing where every table is so).
    const char *clustered;
    // "?" stays "?" (SQLite) or becomes "$1", "$2", ... (PostgreSQL).
    bool numberedParameters;

    std::string Expand(const std::string &sql) const;
};

extern const Dialect kSqliteDialect;

class SqlStatement {
  public:
    virtual ~SqlStatement() = default;
    // Parameters from 1.
    virtual void bind(int index, int64_t value) = 0;
    virtual void bind(int index, double value) = 0;
    virtual void bind(int index, const std::string &text) = 0;
    virtual void bindBlob(int index, const std::string &bytes) = 0;
    // As bindBlob, without a copy where the engine can: `bytes` stay as they are until the
    // statement has run (a record area's 4 MiB are not held twice).
    virtual void bindBlobInPlace(int index, const std::string &bytes) { bindBlob(index, bytes); }
    virtual void bindNull(int index) = 0;
    // True while there is a row to read.
    virtual bool step() = 0;
    virtual void reset() = 0;
    // Columns from 0.
    virtual bool isNull(int column) = 0;
    virtual int64_t integer(int column) = 0;
    virtual double real(int column) = 0;
    virtual std::string text(int column) = 0;
    virtual std::string blob(int column) = 0;
    // Rows changed by the last step of an INSERT, UPDATE or DELETE.
    virtual int64_t changes() = 0;

    void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
    void bind(int index, const char *text) { bind(index, std::string(text)); }
    template <typename T> void bind(int index, const std::optional<T> &value) {
        if (value) {
            bind(index, *value);
        } else {
            bindNull(index);
        }
    }
    std::optional<int64_t> optionalInteger(int column) {
        return isNull(column) ? std::nullopt : std::optional<int64_t>(integer(column));
    }
    std::optional<double> optionalReal(int column) {
        return isNull(column) ? std::nullopt : std::optional<double>(real(column));
    }
};

class SqlEngine {
  public:
    virtual ~SqlEngine() = default;
    virtual const Dialect &dialect() const = 0;
    // SQL in the store's form (see above).
    virtual std::unique_ptr<SqlStatement> prepare(const std::string &sql) = 0;
    virtual void execute(const std::string &sql) = 0;

    // A transaction that takes the write lock up front, so that two writers queue at its
    // start instead of one failing at its commit.
    virtual void beginWrite() = 0;
    virtual void beginRead() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // The schema version; set inside the migration step's own transaction.
    virtual int schemaVersion() = 0;
    virtual void setSchemaVersion(int version) = 0;
    // A copy of the database as it is, before its first migration step; where it went.
    virtual std::string backup(int fromVersion) = 0;

    // HistoryStore::changeStamp and replaced, as the engine tells them.
    virtual std::string changeStamp() = 0;
    virtual bool replaced() = 0;
    // The columns of a table of the schema, in their order, each with how the copy reads
    // it ('I' integer, 'R' real, 'T' text, 'B' bytes).
    struct Column {
        std::string name;
        char kind;
    };
    virtual std::vector<Column> columns(const std::string &table) = 0;
    // After rows were given ids of their own (a copy), what the engine needs so that the
    // ids it gives later come after them; nothing where it finds them by itself.
    virtual void idsGivenExplicitly(const std::string &table) = 0;

    // A check of every page (SQLite's quick_check; integrity_check, which also holds each
    // index against its table, and foreign_key_check when `thorough`): what it found
    // wrong, nothing for a sound store. It reads the whole store, so it runs where a fault
    // may hide in pages nothing reads yet: before a migration, in `store check`, after a
    // crash. A server checks the pages it reads itself: there it reads every row.
    virtual std::vector<std::string> checkPages(bool thorough) = 0;
    // A StoreError kRefused: the store is damaged, as `found` says.
    [[noreturn]] virtual void refuseDamaged(const std::string &found) = 0;
};

// Opened to write (created and migrated as needed), or to read only.
enum class Access { kWrite, kRead };

// A failure that a fresh attempt of the whole transaction may not meet: a server's
// serialization failure or deadlock, when kiosks import into one database at once.
class TransactionConflict : public StoreError {
  public:
    explicit TransactionConflict(const std::string &message) : StoreError(kFailed, message) {}
};
// Attempts of one transaction before its conflict is the caller's failure; between them a
// pause that grows and is drawn at random, so that the kiosks that met do not meet again.
constexpr int kTransactionAttempts = 12;
inline void PauseBeforeAttempt(int attempt) {
    static thread_local std::minstd_rand random(std::random_device{}());
    int ceiling = std::min(20 << std::min(attempt, 5), 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % ceiling));
}

// Runs the body in one write transaction; rolls back when it throws, and runs it again
// after a TransactionConflict.
template <typename Body> auto InWriteTransaction(SqlEngine &engine, Body body) {
    for (int attempt = 1;; ++attempt) {
        engine.beginWrite();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                engine.commit();
                return;
            } else {
                auto result = body();
                engine.commit();
                return result;
            }
        } catch (const TransactionConflict &) {
            engine.rollback();
            if (attempt >= kTransactionAttempts) {
                throw;
            }
        } catch (...) {
            engine.rollback();
            throw;
        }
        PauseBeforeAttempt(attempt);
    }
}

// The numbered steps, each run with its version bump in one transaction.
constexpr int kSchemaVersion = 5;
// The oldest schema that a reader takes as it is: the steps after it add indexes only.
constexpr int kOldestReadableVersion = 5;
// Brings the schema to `target` (tests stop short of the newest to test the steps).
void MigrateSchema(SqlEngine &engine, int target = kSchemaVersion);

// The texts of a schema this zentrav does not use as it is: "has schema version 99, newer
// than this zentrav knows (4)"; "has schema version 2, older than this zentrav reads (3)".
std::string NewerSchemaText(int version);
std::string OlderSchemaText(int version);

#if defined(_WIN32)
// Makes a file (or a folder) for the user alone, an access list of its own as POSIX's
// modes 0600 and 0700 give; false when something is there already or it cannot be made so.
bool CreatePrivateWindowsObject(const std::string &path, bool folder);
#endif

// A read-only engine checks what the file is and says nothing of its version but for a
// newer one; OpenHistoryStoreReadOnly decides what an older or empty one means.
// busyMilliseconds: how long it waits for another program's lock (OpenOptions).
std::unique_ptr<SqlEngine> OpenSqliteEngine(const std::string &path, Access access = Access::kWrite,
                                            int busyMilliseconds = OpenOptions().busyMilliseconds);

class HistoryStore;
std::unique_ptr<HistoryStore> MakeSqlHistoryStore(std::unique_ptr<SqlEngine> engine,
                                                  std::string location);

} // namespace zentrav::store

#endif
