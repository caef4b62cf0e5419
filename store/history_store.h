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

struct CourseHole {
    int hole = 0;
    int par = 0;
    std::optional<double> teeLatitude, teeLongitude, greenLatitude, greenLongitude;
    std::optional<int> strokeIndex;
    std::optional<double> pinLatitude, pinLongitude;
};

// The ratings of one set of tees, for 18 holes and where rated for each nine.
struct TeeSet {
    std::string name;
    double courseRating = 0, slopeRating = 0;
    std::optional<double> frontCourseRating, frontSlopeRating, backCourseRating, backSlopeRating;
};

// A course's map, kept as the file's bytes: the reader reads them again whenever the
// areas are needed, so that a better reader reads an old import better.
struct CourseMapRow {
    std::string origin; // the file as it was named
    std::string name;   // the course's name in the file
    std::string bytes;  // the file, as it was (OSM XML or PBF)
    int64_t hash = 0;   // EntriesHash of the bytes
    int64_t importedAt = 0;
    std::string timeZone; // the map's own timezone tag, or ""
};

struct Course {
    int32_t courseId = 0;
    std::string name;
    std::vector<CourseHole> holes;
    std::vector<TeeSet> tees; // in the order the course file gives them; the first is played
    std::string timeZone;     // the course file's, or ""
    std::optional<CourseMapRow> map;

    // The zone of the course's rounds: the course file's, else the map's; "" none.
    std::string zone() const { return !timeZone.empty() ? timeZone : map ? map->timeZone : ""; }
};

struct PositionRow {
    int32_t time = 0; // as recorded, plausible or not
    double latitude = 0, longitude = 0;
    int valid = 0;
    int hole = 0, seq = 0, strokes = 0;
    std::optional<double> shotMetres; // to the next position of the hole

    // Derived by the history (RoundDeriver) over the course's map; docs/rounds.md says
    // what each means. Empty texts and nothing where not derived or not known.
    std::string lie;      // "tee", "fairway", "rough", "bunker", "water", "green", "unknown"
    std::string excluded; // why the position is left out of every figure, or ""
    std::optional<double> toHoleMetres, gainedMetres;
    std::optional<int> strokesTaken;
    std::optional<double> expectedStrokes, strokesGained;
    std::string category; // of strokes gained: "off the tee", "approach", ...
};

// The strokes gained of shots added up, by category; nothing where no shot is measured.
struct GainedRow {
    std::optional<double> offTheTee, approach, aroundTheGreen, putting;
    int measured = 0, unmeasured = 0;
};

// What the history derives of a hole (docs/rounds.md): nothing where not known.
struct HoleFigures {
    std::string holeReference; // "pin", "last stroke", "none"; "" not derived
    std::optional<int> putts;
    std::optional<bool> greenInRegulation, fairwayHit, upAndDown, sandSave;
    std::optional<double> proximityMetres;
    GainedRow gained;
    int excludedPositions = 0;
};

struct HoleRow {
    int hole = 0;
    int strokes = 0;
    std::optional<int64_t> firstTime, lastTime;
    std::optional<double> firstShotMetres;
    std::optional<int> par; // from the course, when known
    std::vector<PositionRow> positions;
    HoleFigures figures;
    std::optional<int> strokeIndex; // from the course, when known (read back only)
};

// What the history derives of a whole round, kept beside it so that statistics add them
// up in SQL: its score against the course's pars, and over the course's map its putts,
// greens, fairways, proximity, up and downs, sand saves and strokes gained.
struct RoundFigures {
    int derivation = 0;             // RoundDeriver::version() that made them; 0 none
    std::optional<int64_t> mapHash; // the course map they were derived over
    int holesWithPar = 0;           // holes whose par the course gives
    int parOfThoseHoles = 0, strokesOnThoseHoles = 0;
    int eaglesOrBetter = 0, birdies = 0, pars = 0, bogeys = 0, doubleBogeysOrWorse = 0;
    // Holes 1 to 9 and 10 to 18, when each was played once and its par is known.
    std::optional<int> frontStrokes, frontPar, backStrokes, backPar;
    int par3Holes = 0, par3Strokes = 0, par4Holes = 0, par4Strokes = 0, par5Holes = 0,
        par5Strokes = 0;
    int mappedHoles = 0;
    int putts = 0, puttHoles = 0; // over holes whose putts are known
    int puttsOnGreensHit = 0;     // on the holes whose green was hit in regulation
    int greensHit = 0, greensOf = 0, fairwaysHit = 0, fairwaysOf = 0;
    int upAndDownsMade = 0, upAndDownsOf = 0, sandSavesMade = 0, sandSavesOf = 0;
    std::optional<double> proximityMetres; // the mean over proximityHoles
    int proximityHoles = 0;
    GainedRow gained;
    int excludedPositions = 0;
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
    // The course's time zone (its course file's, else its map's); empty where none.
    std::string courseZone;
    RoundFigures figures;
    // The course the store keeps for it, with its map's bytes: filled by Round().
    std::shared_ptr<const Course> course;
};

class RoundDeriver;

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
    // Derives each new round before it is kept (nullptr: nothing derived).
    RoundDeriver *deriver = nullptr;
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
    // Over the course's map, of the holes where each is known.
    int puttHoles = 0, putts = 0;
    int greensHit = 0, greensOf = 0, fairwaysHit = 0, fairwaysOf = 0;
};

// The rounds of one course with one number of holes played: nothing is added up over two
// courses, nor over 9-hole and 18-hole rounds.
struct RoundGroup {
    int32_t courseId = 0;
    std::string courseName;
    std::string courseZone; // as RoundRow::courseZone
    int holes = 0;          // played in each of its rounds
    int rounds = 0;
    int strokes = 0, bestStrokes = 0;
    // Rounds whose every hole has a par from the course: their strokes, par and best.
    int roundsWithPar = 0, strokesWithPar = 0, parWithPar = 0;
    std::optional<int> bestToPar;
    // Rounds with a whole front (back) nine: their strokes and par on it.
    int frontRounds = 0, frontStrokes = 0, frontPar = 0;
    int backRounds = 0, backStrokes = 0, backPar = 0;
    // The sums of the rounds' figures (counts, chances, strokes gained); its
    // proximityMetres is the mean over all their proximityHoles.
    RoundFigures sums;
    int mappedRounds = 0;             // derived over a map
    int puttRounds = 0;               // whose every hole's putts are known
    int puttsOfThose = 0;             // their putts
    int gainedRounds = 0;             // with a shot whose strokes gained is known
    std::vector<HoleStats> holeStats; // by hole number
    std::vector<RoundRow> trend;      // the last rounds, oldest first, without holes
};

struct Statistics {
    int rounds = 0;
    int holesPlayed = 0;
    int strokes = 0;
    std::vector<RoundGroup> groups; // by course id, then holes played
    // Whose the rounds are ("" for rounds nobody named), each once.
    std::vector<std::string> players;
    // For the handicap index: the chosen rounds of courses with rated tees, in play
    // order (id, course, times, holes played, strokes, player, zone; no figures), with
    // their holes' strokes, and those courses (without maps).
    std::vector<RoundRow> ratedRounds;
    std::vector<Course> ratedCourses;
};

// What the history derives of each round (RoundFigures, HoleFigures and a PositionRow's
// derived fields): the store calls it inside the transaction that keeps a round or
// changes its course, so that what is kept is always derived over what the store holds.
class RoundDeriver {
  public:
    virtual ~RoundDeriver() = default;
    // Changes whenever the derivation does: older rounds are derived again.
    virtual int version() const = 0;
    // Fills the derived fields of the round, its holes (in play order) and positions from
    // its entries and holes, over the course (nullptr: the store keeps none).
    virtual void derive(RoundRow &round, const Course *course) = 0;
};

// What keeping a map did.
struct MapOutcome {
    bool replaced = false;  // the course had a map before
    bool newCourse = false; // the course was not kept before
    int roundsDerived = 0;  // the course's rounds, derived again over the map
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

    // Keeps a course file: its name, holes, tees and zone replace those of an earlier
    // one. Where the course has a map, its holes stay the map's: a hole of the file must
    // have the map's par (else StoreError kUsage and nothing is kept), and its stroke
    // index, tee and green fill what the map lacks. The course's rounds are derived again
    // (their number is returned).
    virtual int putCourse(const Course &course, RoundDeriver *deriver = nullptr) = 0;
    // Keeps a map of the course (made when the store has none): the map replaces an
    // earlier one, and its holes the course's (a course file's stroke indexes stay where
    // the map has none); the course's rounds are derived again over it.
    virtual MapOutcome putCourseMap(int32_t courseId, const CourseMapRow &map,
                                    const std::vector<CourseHole> &holes,
                                    RoundDeriver *deriver) = 0;
    // Every course, without its map's bytes.
    virtual std::vector<Course> courses() = 0;
    // One course with its map's bytes; nothing where it is not kept.
    virtual std::optional<Course> course(int32_t courseId) = 0;
    // Derives again the rounds that an older derivation made (or none: rounds kept before
    // the store derived anything), in one transaction; how many.
    virtual int deriveStale(RoundDeriver &deriver) = 0;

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
