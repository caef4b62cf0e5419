// The history store: every round a golfer played, kept once, with the raw bytes each
// import brought, so that rounds can always be derived again from what came off a device.
//
// Callers see only HistoryStore and the plain rows below; which database holds them is
// chosen by the location given to OpenHistoryStore ("rounds.db" a SQLite file; other
// engines by their URL scheme). Every method either does all it says or nothing, and
// reports a failure of the database as a StoreError carrying the engine's own words.
#ifndef ZENTRAV_STORE_HISTORY_STORE_H
#define ZENTRAV_STORE_HISTORY_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrav::store {

class StoreError : public std::runtime_error {
  public:
    enum Kind {
        kFailed,  // the engine failed (disk full, I/O error, locked too long)
        kRefused, // the database is corrupt, of a newer schema, or not a history store
        kUsage,   // the caller asked for something that is not there (no such round)
    };
    StoreError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// A device as its identity texts name it. An empty serial and model stand for "a record
// file of a device nobody named".
struct DeviceIdentity {
    std::string serial;
    std::string model;
    std::string identityText; // all identity texts, comma-joined, as the device gave them
};

struct PositionRow {
    int32_t time = 0; // as recorded, plausible or not
    double latitude = 0, longitude = 0;
    int valid = 0;
    int hole = 0, seq = 0, strokes = 0;
    std::optional<double> shotMetres; // to the next position of the hole
};

struct HoleRow {
    int hole = 0;
    int strokes = 0;
    std::optional<int64_t> firstTime, lastTime;
    std::optional<double> firstShotMetres;
    std::optional<int> par; // from the course, when known
    std::vector<PositionRow> positions;
};

struct RoundRow {
    int64_t id = 0; // given by the store
    int32_t courseId = 0;
    std::string courseName; // from the course, when known
    int32_t firstEntryTime = 0;
    std::optional<int64_t> startTime, endTime;
    int holesPlayed = 0;
    int strokes = 0;
    std::optional<int> par;   // of the holes played, when the course gives every one
    std::string entries;      // the round's 24-byte entries, as recorded
    int64_t areaOffset = -1;  // of its first entry in the device's record area; -1 unknown
    std::string deviceSerial; // empty: a file of an unnamed device
    std::string deviceModel;
    std::string player;         // as the sync or import named it; empty: nobody named
    std::vector<HoleRow> holes; // filled by Round(), not by Rounds()
};

// One import: a sync from a device or a record file. Rounds already kept (same device,
// course, first entry time and entries) are counted as known; a round that continues one
// kept from an earlier sync of the same place replaces it.
struct ImportBatch {
    enum Kind { kSync, kFile };
    Kind kind = kFile;
    std::string origin; // the port or the file, for the record of imports
    std::string player; // whose rounds the new ones are (empty: nobody named)
    DeviceIdentity device;
    // Where `bytes` lie in the device's record area, and whether a sync found the area no
    // longer holding what the store had (erased or another device): a new area begins.
    uint32_t areaOffset = 0;
    bool newArea = false;
    std::string bytes;
    std::vector<RoundRow> rounds;
    // Or the rounds one at a time, so that an import of a whole area holds one round, not
    // all of them: called inside the import's transaction (again when it is run again), it
    // hands each round to `take`, in order.
    std::function<void(const std::function<void(const RoundRow &)> &take)> eachRound;
    // A sync: the area offset after the last whole entry, and the entries just before it.
    uint32_t syncedBytes = 0;
    std::string syncedTail;
};

struct ImportResult {
    int64_t importId = 0;
    int newRounds = 0;
    int knownRounds = 0;
    int extendedRounds = 0;
    // A sync: the kept rounds of the device's area, after the import.
    int roundsInArea = 0;
};

// Where the last sync of a device left off.
struct SyncCursor {
    uint32_t syncedBytes = 0;
    std::string tail; // the entries at syncedBytes - tail.size()
    // The kept round of the device that ends there (empty when it was deleted), and where
    // it begins: a sync cuts it again with what follows, to complete a round it saw half
    // played.
    std::string lastRound;
    uint32_t lastRoundOffset = 0;
    int roundsInArea = 0; // kept rounds of the device's area
};

struct RoundFilter {
    std::optional<int32_t> courseId;
    std::optional<int> last; // the most recent N
    std::optional<std::string> player;
    // Rounds that started in [startFrom, startBefore) (seconds since 1970 UTC), of those
    // the rest of the filter chose; a round without a valid start is left out by either.
    std::optional<int64_t> startFrom, startBefore;
};

// A page of a list of rounds, newest first, and how many rounds the list has in all.
struct RoundPage {
    int64_t total = 0;
    std::vector<RoundRow> rounds;
};

struct HoleStats {
    int hole = 0;
    int played = 0;
    double averageStrokes = 0;
    std::optional<int> par;
    std::optional<double> averageFirstShotMetres, longestFirstShotMetres;
};

struct TrendPoint {
    int64_t roundId = 0;
    std::optional<int64_t> startTime;
    int strokes = 0;
    std::optional<int> toPar;
};

struct Statistics {
    int rounds = 0;
    int holesPlayed = 0;
    int strokes = 0;
    std::optional<int> bestStrokes;
    std::optional<double> averageStrokes;
    int roundsWithPar = 0;
    std::optional<int> bestToPar;
    std::optional<double> averageToPar;
    std::vector<HoleStats> holes;  // by hole number
    std::vector<TrendPoint> trend; // the last rounds, oldest first
};

struct CourseHole {
    int hole = 0;
    int par = 0;
    std::optional<double> teeLatitude, teeLongitude, greenLatitude, greenLongitude;
};

struct Course {
    int32_t courseId = 0;
    std::string name;
    std::vector<CourseHole> holes;
};

// What a device's record area holds that the store does not: a range of its entries.
struct MissingRange {
    uint32_t from = 0, to = 0;
    // The first missing entry, when an import of the device brought it.
    std::optional<int32_t> firstTime, courseId;
};

class HistoryStore {
  public:
    virtual ~HistoryStore() = default;

    // As the caller named it, for messages.
    virtual std::string location() const = 0;
    virtual int schemaVersion() = 0;

    // A text that changes whenever a commit of any connection or process may have changed
    // what the store holds: a cache of answers built from the store is good for as long
    // as the stamp stays the same. Stamps compare only with this store's own.
    virtual std::string changeStamp() = 0;
    // Whether the location no longer names the database this store opened (a SQLite file
    // replaced by another, moved or removed): a reader that stays open opens it again.
    virtual bool replaced() = 0;

    virtual std::optional<SyncCursor> cursor(const DeviceIdentity &device) = 0;
    // One transaction: all of it or nothing.
    virtual ImportResult import(const ImportBatch &batch) = 0;

    // Oldest first; without holes.
    virtual std::vector<RoundRow> rounds(const RoundFilter &filter) = 0;
    // What rounds(filter) lists, newest first: up to `size` rounds after the `skip` most
    // recent, with how many it lists in all, read in one snapshot. A page near the newest
    // costs the same however many rounds the store keeps.
    virtual RoundPage newestRounds(const RoundFilter &filter, int64_t skip, int size) = 0;
    // The course ids of the kept rounds (known from a course file or not), in order.
    virtual std::vector<int32_t> playedCourses() = 0;
    // With holes and positions; nothing when there is no such round.
    virtual std::optional<RoundRow> round(int64_t id) = 0;
    virtual bool deleteRound(int64_t id) = 0;
    virtual Statistics statistics(const RoundFilter &filter) = 0;

    // Replaces a course with the same id, holes and all.
    virtual void putCourse(const Course &course) = 0;
    virtual std::vector<Course> courses() = 0;

    // The parts of the device's area [0, entriesEnd) that no kept round of this device
    // covers, as the last sync placed them.
    virtual std::vector<MissingRange> missingFromArea(const DeviceIdentity &device,
                                                      uint32_t entriesEnd) = 0;
    // The device's record area was erased: the next sync starts a new area from zero.
    virtual void areaErased(const DeviceIdentity &device) = 0;
};

// Opens (creating when absent) the store at location: a path of a SQLite file. A
// database that is corrupt, of a newer schema, or not a history store is refused
// (StoreError kRefused) and left untouched; an older one is migrated forward, after a
// backup copy "<file>.v<N>.bak".
std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string &location);

// How an opener waits for another program that holds the store (a SQLite file locked by
// an import, or by a program in exclusive locking mode).
struct OpenOptions {
    // An import queues this long behind another one; a server's reader gives up sooner,
    // to answer "busy" while its client still waits.
    int busyMilliseconds = 60000;
};
std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string &location,
                                               const OpenOptions &options);

// Opens the store at location for reading only: nothing is created, migrated, backed up
// or written, and a file the user may only read will do. Nothing (a null pointer) where
// no store was made yet: no such file, an empty file or database. A store of an older
// schema is refused (StoreError kRefused) as one that a command which writes it
// (sync, import, courses import) brings up to date first; otherwise as OpenHistoryStore.
std::unique_ptr<HistoryStore> OpenHistoryStoreReadOnly(const std::string &location,
                                                       const OpenOptions &options = OpenOptions());

// What a check of a whole store found: store check.
struct StoreCheck {
    int schemaVersion = 0;
    int64_t rounds = 0;
    std::vector<std::string> problems; // none: the store is sound
};
// Reads every page of the store at location, changing nothing: a SQLite file with
// integrity_check (every page, and every index against its table) and foreign_key_check;
// a server's database row by row (the server checks each page it reads). A store that
// opening refuses (not a store, of a newer schema) is a StoreError kRefused; one whose
// trees cannot be entered is found damaged; no store there yet is a StoreError kUsage.
StoreCheck CheckHistoryStore(const std::string &location);

// $ZENTRAV_STORE, else $XDG_DATA_HOME/zentrav/rounds.db, else
// ~/.local/share/zentrav/rounds.db (%LOCALAPPDATA%\zentrav\rounds.db on Windows).
std::string DefaultStoreLocation();
// Makes the missing folders of path (the default location's folder), each for the user
// alone (0700, as the XDG base directory specification asks); leaves existing ones as
// they are. False when one cannot be made.
bool MakePrivateFolders(const std::string &path);

// FNV-1a over the bytes: the key of a round's entries.
int64_t EntriesHash(const std::string &bytes);

} // namespace zentrav::store

#endif
