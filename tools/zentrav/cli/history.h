// What the history subcommands (sync, import, rounds, stats, courses, report, serve)
// share: the --store and --player options, opening the store with the tool's messages,
// and the history's refusals as the tool's failures.
#ifndef ZENTRAV_CLI_HISTORY_H
#define ZENTRAV_CLI_HISTORY_H

#include <memory>
#include <string>

#include "history/history_error.h"
#include "store/history_store.h"

namespace CLI {
class App;
}

namespace zentrav {

class Failure;

// Adds --store PATH (default: ZENTRAV_STORE, else the per-user data folder).
void AddStoreOption(CLI::App &command, std::string &location);

// Opens the store that --store named (or the default, whose folder is created). A store
// that cannot be used is a Failure with the store's own words: exit status 1.
std::unique_ptr<store::HistoryStore> OpenStore(const std::string &operation,
                                               const std::string &location);
// Opens it to read only (rounds, stats, courses, report, export, serve): nothing is made
// or changed; null where no store was made yet.
std::unique_ptr<store::HistoryStore> OpenStoreReadOnly(const std::string &operation,
                                                       const std::string &location);
// Whether there is a store to change (rounds delete): a file, or a server's database,
// which its administrator makes.
bool StoreExists(const std::string &location);
std::string StoreLocation(const std::string &location);
// The store's location as it may be printed: a server's password replaced by "***".
std::string ShownStoreLocation(const std::string &location);

// --player NAME: whose rounds a sync or import keeps, or whose rounds to look at. A name
// is up to 64 characters of UTF-8 without control characters (else a usage Failure).
void AddPlayerOption(CLI::App &command, std::string &player, const std::string &what);
std::string CheckedPlayer(const std::string &player, const std::string &operation);

// A StoreError as the tool reports it: exit 1 for the store's failures and refusals,
// exit 2 for what the user asked wrongly.
Failure StoreFailure(const std::string &operation, const store::StoreError &error);
// A HistoryError (its message names the operation already): exit 1, or 2 for usage.
Failure HistoryFailure(const history::HistoryError &error);

// Runs body, reporting the store's and the history's errors as the tool's failures.
template <typename Body> auto WithStore(const std::string &operation, Body body) {
    try {
        return body();
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    } catch (const history::HistoryError &error) {
        throw HistoryFailure(error);
    }
}

} // namespace zentrav

#endif
