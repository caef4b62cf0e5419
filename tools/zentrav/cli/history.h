// What the history subcommands (sync, import, rounds, stats, courses) share: the --store
// option, opening the store with the tool's messages, and the rounds of record bytes as
// the store keeps them.
#ifndef ZENTRAV_HISTORY_H
#define ZENTRAV_HISTORY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// "rounds" on a store nobody created yet: nothing, instead of an empty new file.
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

// The rounds in record bytes (whole 24-byte entries up to the end marker), with their
// place in the device's area when `areaOffset` is that of the first byte (-1: unknown).
struct CutRecords {
    std::vector<store::RoundRow> rounds;
    long entries = 0;
    bool endMarker = false;
    long trailingBytes = 0;
};
// `source` names where the bytes came from in a failure (a file, the device).
CutRecords CutRoundsOf(const std::string &bytes, int64_t areaOffset, const std::string &operation,
                       const std::string &source);

// "18,432".
std::string Thousands(long long value);
// "+3", "-1", "E" (level par).
std::string ToParText(int toPar);

} // namespace zentrav

#endif
