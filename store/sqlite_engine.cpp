// The history store in a SQLite file.
//
// Opening checks before it writes anything: the file must be a SQLite database that
// carries our application id (or be new and empty), of a schema no newer than ours, whose
// tables and indexes SQLite can enter (the root of each is read: a few pages, whatever the
// store's size). Every page is checked (quick_check) only where a fault may hide in pages
// nothing reads yet: after a writer ended without closing the store (a crash, a kill, a
// power loss), and before a migration; elsewhere SQLite reports a damaged page it meets.
// Only then is it switched to write-ahead logging (a commit is atomic across a crash),
// with synchronous=FULL (and across power loss) and foreign keys on. Opened to read,
// nothing of that is written: no statement may write (query_only).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history_store.h"
#include "sql_engine.h"
#include "support/foreign_link.h"

namespace zentrav::store {

const Dialect kSqliteDialect = {"SQLite", "INTEGER PRIMARY KEY", "INTEGER", "REAL",
                                "BLOB",   "WITHOUT ROWID",       false};

namespace {

// "ZTRV": marks a database as a zentrav history store (PRAGMA application_id).
constexpr int32_t kApplicationId = 0x5A545256;
class SqliteEngine;

// stat(2) of a UTF-8 name (Windows: through the wide name, as the ANSI one cannot hold
// every name).
int StatOf(const std::string &path, struct stat &info) {
#if defined(_WIN32)
    struct _stat64 wide;
    if (_wstat64(std::filesystem::u8path(path).c_str(), &wide) != 0) {
        return -1;
    }
    info = {};
    info.st_dev = wide.st_dev;
    info.st_ino = wide.st_ino;
    info.st_mode = wide.st_mode;
    info.st_size = static_cast<decltype(info.st_size)>(wide.st_size);
    return 0;
#else
    return ::stat(path.c_str(), &info);
#endif
}

// The store files this process has open through an engine, by identity. What another
// process left behind is looked for by the first connection only: the locks of this
// process's own connections do not show to it, and closing a descriptor of a file would
// drop them (a POSIX lock belongs to the process, not to the descriptor).
std::mutex gOpenFilesMutex;
std::multiset<std::string> gOpenFiles;

// Byte offsets of SQLite's locks (the same in its unix and win32 file systems): the read
// lock every connection holds on the -shm file while it has the store open in WAL mode
// (its "dead man switch"), and the byte a writer in rollback mode holds while its journal
// is live.
constexpr long kSharedMemoryOpenByte = 128;
constexpr long long kReservedByte = 0x40000001LL;

int64_t FileBytes(const std::string &path) {
    std::error_code error;
    auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    return error ? -1 : static_cast<int64_t>(size);
}

// Whether no process holds a lock on the byte at `offset` of the file. False when that
// cannot be told (a file this user may not open).
bool NobodyLocks(const std::string &path, long long offset) {
#if defined(_WIN32)
    HANDLE file = CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    bool free =
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    if (free) {
        UnlockFileEx(file, 0, 1, 0, &at);
    }
    CloseHandle(file);
    return free;
#else
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return false;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = 1;
    bool free = ::fcntl(descriptor, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    ::close(descriptor);
    return free;
#endif
}

// Whether a writer left the store without closing it (a crash, a kill, a power loss): its
// log still holds what it wrote while no process has the store open. The last connection
// to close checkpoints the write-ahead log and takes it away; a rollback journal is live
// only while its writer holds the reserved lock. (A -wal is 32 bytes of header before its
// first frame.)
bool LeftByAWriter(const std::string &path) {
    if (FileBytes(path + "-wal") > 32) {
        std::error_code error;
        return !std::filesystem::exists(std::filesystem::u8path(path + "-shm"), error) ||
               NobodyLocks(path + "-shm", kSharedMemoryOpenByte);
    }
    return FileBytes(path + "-journal") > 0 && NobodyLocks(path, kReservedByte);
}

// "a" "b" as a quoted SQL name.
std::string QuotedName(const std::string &name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

class SqliteStatement : public SqlStatement {
  public:
    SqliteStatement(SqliteEngine &engine, sqlite3_stmt *statement)
        : engine_(engine), statement_(statement) {}
    ~SqliteStatement() override { sqlite3_finalize(statement_); }

    void bind(int index, int64_t value) override {
        check(sqlite3_bind_int64(statement_, index, value));
    }
    void bind(int index, double value) override {
        check(sqlite3_bind_double(statement_, index, value));
    }
    void bind(int index, const std::string &text) override {
        check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void bindBlob(int index, const std::string &bytes) override {
        check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    void bindBlobInPlace(int index, const std::string &bytes) override {
        check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    }
    void bindNull(int index) override { check(sqlite3_bind_null(statement_, index)); }
    bool step() override;
    void reset() override {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    bool isNull(int column) override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    int64_t integer(int column) override { return sqlite3_column_int64(statement_, column); }
    double real(int column) override { return sqlite3_column_double(statement_, column); }
    std::string text(int column) override {
        const unsigned char *text = sqlite3_column_text(statement_, column);
        return text ? std::string(reinterpret_cast<const char *>(text),
                                  sqlite3_column_bytes(statement_, column))
                    : std::string();
    }
    std::string blob(int column) override {
        const void *bytes = sqlite3_column_blob(statement_, column);
        return bytes ? std::string(static_cast<const char *>(bytes),
                                   sqlite3_column_bytes(statement_, column))
                     : std::string();
    }
    int64_t changes() override;

  private:
    void check(int code);
    SqliteEngine &engine_;
    sqlite3_stmt *statement_;
};

class SqliteEngine : public SqlEngine {
  public:
    SqliteEngine(const std::string &path, Access access, int busyMilliseconds)
        : path_(path), access_(access), busyMilliseconds_(busyMilliseconds) {}
    ~SqliteEngine() override {
        if (db_ && refused_) {
            // A store refused is left as it was: its log, too, stays where it is.
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_close_v2(db_);
        if (!identity_.empty()) {
            std::lock_guard<std::mutex> lock(gOpenFilesMutex);
            gOpenFiles.erase(gOpenFiles.find(identity_));
        }
    }

    void open();
    void checkAndConfigure();

    const Dialect &dialect() const override { return kSqliteDialect; }
    std::unique_ptr<SqlStatement> prepare(const std::string &sql) override {
        sqlite3_stmt *statement = nullptr;
        std::string text = kSqliteDialect.Expand(sql);
        int code = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &statement,
                                      nullptr);
        if (code != SQLITE_OK) {
            fail(code);
        }
        return std::make_unique<SqliteStatement>(*this, statement);
    }
    void execute(const std::string &sql) override {
        char *message = nullptr;
        int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (code != SQLITE_OK) {
            std::string words = message ? message : sqlite3_errstr(code);
            sqlite3_free(message);
            fail(code, words);
        }
    }
    void beginWrite() override { execute("BEGIN IMMEDIATE"); }
    void beginRead() override { execute("BEGIN"); }
    void commit() override { execute("COMMIT"); }
    void rollback() override {
        // Nothing to undo when the failure already ended the transaction.
        if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    int schemaVersion() override { return static_cast<int>(pragmaInteger("user_version")); }
    void setSchemaVersion(int version) override {
        execute("PRAGMA application_id = " + std::to_string(kApplicationId));
        execute("PRAGMA user_version = " + std::to_string(version));
    }
    std::string backup(int fromVersion) override;

    std::string changeStamp() override {
        // data_version moves when another connection, of this process or another,
        // commits; total_changes when this one does. Nothing outside SQLite would do: in
        // WAL mode the database header's change counter stands still, the log is gone
        // once its last user closes it, and times of change move in the kernel's ticks.
        return std::to_string(pragmaInteger("data_version")) + ":" +
               std::to_string(sqlite3_total_changes64(db_));
    }
    bool replaced() override {
        struct stat now;
        if (StatOf(path_, now) != 0 || now.st_dev != device_ || now.st_ino != inode_) {
            return true;
        }
        // Read as it stood, the file does not show what is written after: a change, or a
        // writer's log beside it, is a file to open again.
        std::error_code error;
        return immutable_ &&
               (std::filesystem::last_write_time(std::filesystem::u8path(path_), error) !=
                    modified_ ||
                now.st_size != size_ ||
                std::filesystem::exists(std::filesystem::u8path(path_ + "-wal"), error));
    }
    std::vector<Column> columns(const std::string &table) override {
        std::vector<Column> list;
        auto row = prepare("SELECT name, upper(type) FROM pragma_table_info(?) ORDER BY cid");
        row->bind(1, table);
        while (row->step()) {
            std::string type = row->text(1);
            char kind = type == "INTEGER" ? 'I' : type == "REAL" ? 'R' : type == "TEXT" ? 'T' : 'B';
            list.push_back(Column{row->text(0), kind});
        }
        return list;
    }
    // An INTEGER PRIMARY KEY numbers on from the largest id a table holds.
    void idsGivenExplicitly(const std::string &) override {}

    std::vector<std::string> checkPages(bool thorough) override {
        std::vector<std::string> found;
        auto check = prepare(thorough ? "PRAGMA integrity_check(20)" : "PRAGMA quick_check(20)");
        while (check->step()) {
            // A row may hold several findings, a line each, under a line naming the
            // database.
            std::string text = check->text(0);
            for (size_t at = 0; at < text.size() && found.size() < 20;) {
                size_t end = std::min(text.find('\n', at), text.size());
                std::string line = text.substr(at, end - at);
                if (line != "ok" && line.rfind("*** in database ", 0) != 0 && !line.empty()) {
                    found.push_back(std::string(thorough ? "integrity_check: " : "quick_check: ") +
                                    line);
                }
                at = end + 1;
            }
        }
        check.reset();
        // The keys are read through the tables' pages: of a store whose pages are sound.
        if (thorough && found.empty()) {
            auto keys = prepare("SELECT \"table\", parent, count(*) FROM pragma_foreign_key_check "
                                "GROUP BY 1, 2 ORDER BY 1, 2");
            while (keys->step()) {
                found.push_back("foreign_key_check: " + std::to_string(keys->integer(2)) +
                                " rows of " + keys->text(0) + " name a row of " + keys->text(1) +
                                " that is not there");
            }
        }
        return found;
    }
    [[noreturn]] void refuseDamaged(const std::string &found) override {
        refused_ = true;
        throw StoreError(StoreError::kRefused,
                         path_ + " is damaged (" + found + "); it was left as it was");
    }

    [[noreturn]] void fail(int code, const std::string &words = "") {
        std::string message = words.empty() ? std::string(sqlite3_errmsg(db_)) : words;
        int primary = code & 0xFF;
        if (primary == SQLITE_CORRUPT) {
            refuseDamaged(message);
        }
        if (primary == SQLITE_NOTADB) {
            refused_ = true;
            throw StoreError(StoreError::kRefused, path_ + " is not a usable history store (" +
                                                       message + "); it was left as it was");
        }
        throw StoreError(StoreError::kFailed, path_ + ": " + message);
    }
    sqlite3 *db() { return db_; }

  private:
    int64_t pragmaInteger(const char *name) {
        auto statement = prepare(std::string("PRAGMA ") + name);
        return statement->step() ? statement->integer(0) : 0;
    }
    void openAs(int flags, const std::string &name);
    void enterEveryTree();

    std::string path_;
    Access access_;
    int busyMilliseconds_;
    sqlite3 *db_ = nullptr;
    // The file opened, to tell when another one takes its name.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // Read as it stood (immutable), and what it was then.
    bool immutable_ = false;
    std::filesystem::file_time_type modified_;
    off_t size_ = 0;
    // The file among those the process has open (gOpenFiles), once it is opened.
    std::string identity_;
    // A writer left it without closing it: every page is checked before it is used.
    bool leftByAWriter_ = false;
    // Found damaged or no database: closed without a checkpoint.
    bool refused_ = false;
};

bool SqliteStatement::step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    engine_.fail(code);
}

int64_t SqliteStatement::changes() {
    return sqlite3_changes64(engine_.db());
}

void SqliteStatement::check(int code) {
    if (code != SQLITE_OK) {
        engine_.fail(code);
    }
}

bool RegularOrAbsent(const std::string &path, bool &exists, std::string &problem) {
    std::error_code error;
    auto status = std::filesystem::status(std::filesystem::u8path(path), error);
    exists = std::filesystem::exists(status);
    if (!exists) {
        if (status.type() == std::filesystem::file_type::not_found) {
            return true;
        }
        problem = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        problem = "not a regular file";
        return false;
    }
    return true;
}

void SqliteEngine::openAs(int flags, const std::string &name) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    int code = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        fail(code);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyMilliseconds_);
}

// A file that another may still write, in a folder where this process may not make the
// -shm file every reader of a write-ahead log needs: read as it is, without the log, when
// there is no log to read (its last writer took it away on closing).
std::string ImmutableUri(const std::string &path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

// Makes a new file for the user alone (SQLite would make it for everyone to read, and
// gives its -wal and -shm files the database's mode). False when one is there already.
bool CreatePrivateFile(const std::string &path) {
#if defined(_WIN32)
    return CreatePrivateWindowsObject(path, false);
#else
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
#endif
}

void SqliteEngine::open() {
    if (std::optional<LinkNotFollowed> foreign = FindLinkNotFollowed(path_)) {
        throw StoreError(StoreError::kRefused,
                         path_ + ": " +
                             (foreign->link == path_ ? "it" : "'" + foreign->link + "'") +
                             " is a symbolic link of another user (uid " +
                             std::to_string(foreign->owner) + ") in the shared folder '" +
                             foreign->folder + "', which is not followed; it was left as it was");
    }
    bool exists = false;
    std::string problem;
    if (!RegularOrAbsent(path_, exists, problem)) {
        throw StoreError(StoreError::kRefused, path_ + ": " + problem);
    }
    if (access_ == Access::kRead) {
        // Opened for writing where the file allows it, only so that the last connection
        // to close takes the -wal and -shm files away again, as any writer does;
        // query_only keeps every statement from writing.
        openAs(::access(path_.c_str(), W_OK) == 0 ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
               path_);
    } else {
        // An empty file is a new database to SQLite.
        if (!exists) {
            exists = CreatePrivateFile(path_);
        }
        // An existing file is never created anew or truncated: only opened.
        openAs(SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE), path_);
    }
    struct stat opened;
    if (StatOf(path_, opened) == 0) {
        device_ = opened.st_dev;
        inode_ = opened.st_ino;
    }
    {
        // Looked at before SQLite opens anything of the file, by the process's first
        // connection to it only (gOpenFiles).
        std::lock_guard<std::mutex> lock(gOpenFilesMutex);
#if defined(_WIN32)
        std::error_code error;
        identity_ = std::filesystem::absolute(std::filesystem::u8path(path_), error).u8string();
#else
        identity_ = std::to_string(device_) + ":" + std::to_string(inode_);
#endif
        leftByAWriter_ = exists && gOpenFiles.count(identity_) == 0 && LeftByAWriter(path_);
        gOpenFiles.insert(identity_);
    }
    // A new file is still in rollback mode: while another process checks it or switches it
    // to write-ahead logging, these steps can meet SQLITE_BUSY without the busy handler
    // being asked (two syncs starting on a store that does not exist yet). They write
    // nothing until the switch, so they are simply taken again.
    auto started = std::chrono::steady_clock::now();
    bool immutable = false;
    for (;;) {
        try {
            checkAndConfigure();
            return;
        } catch (const StoreError &) {
            int code = sqlite3_extended_errcode(db_);
            std::error_code error;
            bool noSharedMemory =
                code == SQLITE_READONLY_DIRECTORY || code == SQLITE_READONLY_CANTINIT;
            if (access_ == Access::kRead && noSharedMemory && !immutable &&
                !std::filesystem::exists(std::filesystem::u8path(path_ + "-wal"), error)) {
                openAs(SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, ImmutableUri(path_));
                immutable = immutable_ = true;
                modified_ = std::filesystem::last_write_time(std::filesystem::u8path(path_), error);
                size_ = opened.st_size;
                continue;
            }
            bool busy = (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
            if (!busy || std::chrono::steady_clock::now() - started >
                             std::chrono::milliseconds(busyMilliseconds_)) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SqliteEngine::checkAndConfigure() {
    if (leftByAWriter_ && !immutable_) {
        // SQLite takes up what the log holds as it reads; a fault of the crash (a page the
        // disk did not write whole) may lie in any page.
        std::vector<std::string> found = checkPages(false);
        if (!found.empty()) {
            refuseDamaged(found.front());
        }
    }
    // One snapshot: another opener may be making the store meanwhile, its tables and its
    // marks in one commit, which must be seen together or not at all.
    auto marks = prepare("SELECT (SELECT application_id FROM pragma_application_id), "
                         "(SELECT user_version FROM pragma_user_version), "
                         "(SELECT count(*) FROM sqlite_schema)");
    if (!marks->step()) {
        throw StoreError(StoreError::kFailed, path_ + ": cannot read its schema");
    }
    int64_t application = marks->integer(0);
    int version = static_cast<int>(marks->integer(1));
    int64_t tables = marks->integer(2);
    marks.reset();
    if (application != kApplicationId && (application != 0 || version != 0 || tables != 0)) {
        refused_ = true;
        throw StoreError(StoreError::kRefused,
                         path_ + " is a SQLite database of something else, not a zentrav "
                                 "history store; it was left as it was");
    }
    if (version > kSchemaVersion) {
        refused_ = true;
        throw StoreError(StoreError::kRefused, path_ + " " + NewerSchemaText(version) +
                                                   "; it was left as it was (use a newer zentrav)");
    }
    if (tables > 0) {
        enterEveryTree();
    }
    if (access_ == Access::kRead) {
        execute("PRAGMA query_only = 1");
        return;
    }
    auto journal = prepare("PRAGMA journal_mode = WAL");
    if (!journal->step() || journal->text(0) != "wal") {
        throw StoreError(StoreError::kFailed, path_ + ": cannot use write-ahead logging");
    }
    journal.reset();
    execute("PRAGMA synchronous = FULL");
    // 2 MiB of pages, whatever the store's size: an import of a full record area writes
    // some 20 MB of them, which spill to the log as the cache fills, and the system's own
    // file cache holds what is read again (measured: no slower than a 64 MiB cache, which
    // held 23 MiB more at the peak).
    execute("PRAGMA cache_size = -2048");
    execute("PRAGMA foreign_keys = ON");
}

// Reads the root of every table and index (and the first leaf below it), in one
// statement: a store whose trees SQLite cannot enter is refused before anything is written.
void SqliteEngine::enterEveryTree() {
    auto trees = prepare("SELECT type, name, tbl_name FROM sqlite_schema WHERE type IN ('table', "
                         "'index') AND rootpage > 0 ORDER BY rootpage");
    std::string probe = "SELECT 1";
    while (trees->step()) {
        // A table is entered through its own tree: SQLite would answer from a covering index.
        probe += ", (SELECT 1 FROM " + QuotedName(trees->text(2)) +
                 (trees->text(0) == "index" ? " INDEXED BY " + QuotedName(trees->text(1))
                                            : std::string(" NOT INDEXED")) +
                 " LIMIT 1)";
    }
    trees.reset();
    auto entered = prepare(probe);
    entered->step();
}

// The online backup API copies a consistent picture even while another process writes.
std::string SqliteEngine::backup(int fromVersion) {
    std::string base = path_ + ".v" + std::to_string(fromVersion) + ".bak";
    std::string target = base;
    for (int n = 1; std::filesystem::exists(std::filesystem::u8path(target)); ++n) {
        target = base + "." + std::to_string(n);
    }
    std::string temporary = target + ".part";
    CreatePrivateFile(temporary);
    sqlite3 *copy = nullptr;
    int code = sqlite3_open_v2(temporary.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr);
    sqlite3_backup *job =
        code == SQLITE_OK ? sqlite3_backup_init(copy, "main", db_, "main") : nullptr;
    if (job != nullptr) {
        // Another process's write holds the file for a moment: wait as for any lock.
        auto started = std::chrono::steady_clock::now();
        for (;;) {
            int step = sqlite3_backup_step(job, -1);
            if ((step != SQLITE_BUSY && step != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() - started >
                    std::chrono::milliseconds(busyMilliseconds_)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sqlite3_backup_finish(job);
    }
    code = sqlite3_errcode(copy);
    std::string words = copy ? sqlite3_errmsg(copy) : "out of memory";
    sqlite3_close_v2(copy);
    std::error_code renamed;
    if (code == SQLITE_OK) {
        std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(target),
                                renamed);
    }
    if (code != SQLITE_OK || renamed) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(temporary), ignored);
        throw StoreError(StoreError::kFailed, "cannot back up " + path_ + " before upgrading it (" +
                                                  words + "); nothing was changed");
    }
    return target;
}

} // namespace

std::unique_ptr<SqlEngine> OpenSqliteEngine(const std::string &path, Access access,
                                            int busyMilliseconds) {
    auto engine = std::make_unique<SqliteEngine>(path, access, busyMilliseconds);
    engine->open();
    return engine;
}

} // namespace zentrav::store
