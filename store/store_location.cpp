// Where the history store lives, and which engine a location names.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "history_store.h"
#include "sql_engine.h"
#include "store_postgres.h"

namespace zentrav::store {

namespace {

std::string Environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string DefaultStoreLocation() {
    std::string chosen = Environment("ZENTRAV_STORE");
    if (!chosen.empty()) {
        return chosen;
    }
#if defined(_WIN32)
    std::string base = Environment("LOCALAPPDATA");
    return base.empty() ? std::string("rounds.db") : base + "\\zentrav\\rounds.db";
#else
    std::string base = Environment("XDG_DATA_HOME");
    if (base.empty() || base[0] != '/') {
        // A relative XDG_DATA_HOME is to be ignored, as freedesktop.org says.
        std::string home = Environment("HOME");
        base = (home.empty() ? std::string(".") : home) + "/.local/share";
    }
    return base + "/zentrav/rounds.db";
#endif
}

bool MakePrivateFolders(const std::string &path) {
    std::error_code error;
    std::filesystem::path folder(path);
    if (folder.empty() || std::filesystem::is_directory(folder, error)) {
        return true;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !MakePrivateFolders(folder.parent_path().string())) {
        return false;
    }
#if defined(_WIN32)
    std::filesystem::create_directory(folder, error);
#else
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
#endif
    return std::filesystem::is_directory(folder, error);
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string &location) {
    return OpenHistoryStore(location, OpenOptions());
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string &location,
                                               const OpenOptions &options) {
    if (IsPostgresLocation(location)) {
        return OpenPostgresHistoryStore(location);
    }
    std::unique_ptr<SqlEngine> engine =
        OpenSqliteEngine(location, Access::kWrite, options.busyMilliseconds);
    MigrateSchema(*engine);
    return MakeSqlHistoryStore(std::move(engine), location);
}

std::unique_ptr<HistoryStore> OpenHistoryStoreReadOnly(const std::string &location,
                                                       const OpenOptions &options) {
    const bool server = IsPostgresLocation(location);
    if (!server) {
        std::error_code error;
        if (!std::filesystem::exists(location, error)) {
            return nullptr;
        }
    }
    std::unique_ptr<SqlEngine> engine = server ? OpenPostgresEngine(location, Access::kRead)
                                               : OpenSqliteEngine(location, Access::kRead,
                                                                  options.busyMilliseconds);
    int version = engine->schemaVersion();
    if (version == 0) {
        return nullptr; // an empty file or database: nothing kept yet
    }
    if (version < kOldestReadableVersion) {
        throw StoreError(StoreError::kRefused,
                         (server ? "the PostgreSQL store " + ShownLocation(location) : location) +
                             " " + OlderSchemaText(version) +
                             "; a command that writes it (zentrav sync, import or courses "
                             "import) brings it up to date first, after a backup; it was left as "
                             "it was");
    }
    return MakeSqlHistoryStore(std::move(engine), server ? ShownLocation(location) : location);
}

StoreCheck CheckHistoryStore(const std::string &location) {
    const bool server = IsPostgresLocation(location);
    std::string shown = server ? "the PostgreSQL store " + ShownLocation(location) : location;
    std::error_code error;
    if (!server && !std::filesystem::exists(location, error)) {
        throw StoreError(StoreError::kUsage, "there is no store at " + location + " yet");
    }
    StoreCheck check;
    std::unique_ptr<SqlEngine> engine;
    try {
        engine = server ? OpenPostgresEngine(location, Access::kRead)
                        : OpenSqliteEngine(location, Access::kRead);
    } catch (const StoreError &refused) {
        // A tree that cannot be entered is what the check is for: its finding.
        if (refused.kind() != StoreError::kRefused ||
            std::string(refused.what()).find(" is damaged (") == std::string::npos) {
            throw;
        }
        check.problems.push_back(refused.what());
        return check;
    }
    check.schemaVersion = engine->schemaVersion();
    if (check.schemaVersion == 0) {
        throw StoreError(StoreError::kUsage, shown + " holds no store yet");
    }
    check.problems = engine->checkPages(true);
    try {
        auto rounds = engine->prepare("SELECT count(*) FROM rounds");
        check.rounds = rounds->step() ? rounds->integer(0) : 0;
    } catch (const StoreError &) {
        if (check.problems.empty()) {
            throw;
        }
    }
    return check;
}

} // namespace zentrav::store
