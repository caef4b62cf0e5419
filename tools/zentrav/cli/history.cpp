#include "cli/history.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "history/analysis.h"
#include "history/player.h"
#include "os/os.h"
#include "store/store_postgres.h"

namespace zentrav {

void AddStoreOption(CLI::App &command, std::string &location) {
    command
        .add_option("--store", location,
                    std::string("The history store: a SQLite file (default $ZENTRAV_STORE, else ") +
                        os::DefaultStoreWords() + ")" +
                        (store::PostgresAvailable()
                             ? std::string(", or a PostgreSQL server: postgresql://USER@HOST/DB "
                                           "(libpq's conventions; the password from ~/.pgpass or "
                                           "PGPASSWORD)")
                             : std::string("; this build keeps SQLite files only: ") +
                                   os::NoPostgresWords() +
                                   ", so a postgresql:// store is not available"))
        ->type_name("PATH|URL");
}

std::string ShownStoreLocation(const std::string &location) {
    return store::ShownLocation(StoreLocation(location));
}

void AddPlayerOption(CLI::App &command, std::string &player, const std::string &what) {
    command.add_option("--player", player, what)->type_name("NAME");
}

std::string CheckedPlayer(const std::string &player, const std::string &operation) {
    switch (history::CheckPlayerName(player)) {
    case history::PlayerNameProblem::kNotPrintable:
        throw Failure(kExitUsage,
                      operation + ": --player takes a name of printable UTF-8 characters");
    case history::PlayerNameProblem::kLength:
        throw Failure(kExitUsage, operation + ": --player takes a name of 1 to 64 characters");
    case history::PlayerNameProblem::kNone:
        break;
    }
    return player;
}

std::string StoreLocation(const std::string &location) {
    return location.empty() ? store::DefaultStoreLocation() : location;
}

bool StoreExists(const std::string &location) {
    if (store::IsPostgresLocation(StoreLocation(location))) {
        return true;
    }
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(StoreLocation(location)), error);
}

Failure StoreFailure(const std::string &operation, const store::StoreError &error) {
    return Failure(error.kind() == store::StoreError::kUsage ? kExitUsage : kExitFailed,
                   operation + " failed: " + error.what());
}

Failure HistoryFailure(const history::HistoryError &error) {
    return Failure(error.kind() == history::HistoryError::kUsage ? kExitUsage : kExitFailed,
                   error.what());
}

std::unique_ptr<store::HistoryStore> OpenStore(const std::string &operation,
                                               const std::string &location) {
    std::string path = StoreLocation(location);
    const char *chosen = std::getenv("ZENTRAV_STORE");
    if (location.empty() && (chosen == nullptr || *chosen == '\0')) {
        // The per-user folder is ours to make; a folder the user named is not.
        store::MakePrivateFolders(std::filesystem::u8path(path).parent_path().string());
    }
    try {
        std::unique_ptr<store::HistoryStore> history = store::OpenHistoryStore(path);
        // Rounds kept before the store derived their figures (or by an older zentrav) are
        // derived now, so that every reader sees them whole.
        history->deriveStale(history::Derivation());
        return history;
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    }
}

std::unique_ptr<store::HistoryStore> OpenStoreReadOnly(const std::string &operation,
                                                       const std::string &location) {
    try {
        return store::OpenHistoryStoreReadOnly(StoreLocation(location));
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    }
}

} // namespace zentrav
