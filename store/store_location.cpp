// Where the history store lives, and which engine a location names.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <sddl.h>
#else
#include <sys/stat.h>
#endif

#include "history_store.h"
#include "sql_engine.h"
#include "store_postgres.h"

namespace zentrav::store {

namespace {

// As UTF-8, as every name of a file is here (Windows: the wide environment, since the
// ANSI one cannot hold every user's folder name).
std::string Environment(const char *name) {
#if defined(_WIN32)
    std::wstring wide(name, name + std::strlen(name));
    const wchar_t *value = _wgetenv(wide.c_str());
    return value ? std::filesystem::path(value).u8string() : "";
#else
    const char *value = std::getenv(name);
    return value ? value : "";
#endif
}

#if defined(_WIN32)
// The user's own access list, as POSIX's modes 0700 and 0600 give: protected (nothing
// inherited from the parent), full control for the user, SYSTEM and the administrators,
// inherited by what is made in a folder. Null when the user cannot be told.
PSECURITY_DESCRIPTOR NewPrivateDescriptor() {
    std::wstring sid;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        wchar_t *text = nullptr;
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid,
                                   &text)) {
            sid = text;
            LocalFree(text);
        }
        CloseHandle(token);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring rules = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid + L")";
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           rules.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}
#endif

} // namespace

#if defined(_WIN32)
bool CreatePrivateWindowsObject(const std::string &path, bool folder) {
    PSECURITY_DESCRIPTOR descriptor = NewPrivateDescriptor();
    if (descriptor == nullptr) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::wstring name = std::filesystem::u8path(path).wstring();
    bool made = false;
    if (folder) {
        made = CreateDirectoryW(name.c_str(), &attributes) != 0;
    } else {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        made = file != INVALID_HANDLE_VALUE;
        if (made) {
            CloseHandle(file);
        }
    }
    LocalFree(descriptor);
    return made;
}
#endif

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
    std::filesystem::path folder = std::filesystem::u8path(path);
    if (folder.empty() || std::filesystem::is_directory(folder, error)) {
        return true;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !MakePrivateFolders(folder.parent_path().u8string())) {
        return false;
    }
#if defined(_WIN32)
    // Where it cannot be made so (a file system without access lists), with what it
    // inherits: %LOCALAPPDATA% is the user's own already.
    if (!CreatePrivateWindowsObject(folder.u8string(), true)) {
        std::filesystem::create_directory(folder, error);
    }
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
        if (!std::filesystem::exists(std::filesystem::u8path(location), error)) {
            return nullptr;
        }
    }
    std::unique_ptr<SqlEngine> engine =
        server ? OpenPostgresEngine(location, Access::kRead)
               : OpenSqliteEngine(location, Access::kRead, options.busyMilliseconds);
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
    if (!server && !std::filesystem::exists(std::filesystem::u8path(location), error)) {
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
