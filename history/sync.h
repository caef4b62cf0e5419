// A sync: what a device's record area holds that the store has not seen, kept in one
// import; and the import of a record file. The policy is here; the device is a RecordArea, so that
// the tool's adapter keeps the port, the progress and the interrupts, and a test can give a made-up
// area.
//
// A sync reads again the last entries the store holds of the device. When the device
// still holds them where they were, only what follows is read (in the same request when
// it is short), and the store's last round of the device is cut again with it, so that a
// round a sync saw half played is completed. Otherwise the whole area is read, and the
// store starts a new area for the device when its last entries are gone (the area was
// erased, or it is another device with the same name).
#ifndef ZENTRAV_HISTORY_SYNC_H
#define ZENTRAV_HISTORY_SYNC_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rounds/rounds.h"
#include "store/history_store.h"

namespace zentrav::history {

// What the device says of itself before anything is read.
struct AreaInformation {
    std::string model, serial, identity3; // its identity texts 1, 2 and 3
    uint32_t recorded = 0;                // bytes in its record area
};

class RecordArea {
  public:
    virtual ~RecordArea() = default;
    // The device, as it names itself in messages and the store's imports.
    virtual std::string description() = 0;
    virtual AreaInformation information() = 0;
    // The bytes [from, from + length) of the area; all of them, or it throws.
    virtual std::string read(uint32_t from, uint32_t length) = 0;
};

// A record area holds at most 4 MiB.
constexpr uint32_t kRecordAreaBytes = 4u << 20;
// The entries before the store's end that a sync reads again to see that the device
// still holds them where they were: two entries carry two times and places, which a
// device that was erased and recorded again cannot repeat.
constexpr uint32_t kCheckEntries = 2;
// New bytes up to this many come in the same read as the check (one request, one reply
// line or a few): a sync with nothing new costs one short line beyond the information.
constexpr uint32_t kReadWithCheck = 4096;

struct SyncOutcome {
    store::DeviceIdentity device;
    store::ImportResult result;
    uint32_t recorded = 0;   // the recorded length the device reported
    uint32_t entriesEnd = 0; // area offset after its last whole entry
    uint32_t areaOffset = 0; // where the bytes read for new entries began
    long long bytesRead = 0; // record bytes that came off the device
    bool wholeArea = false;  // the whole area was read
};

// Asks the area who it is, reads what the store has not seen (the whole area when
// `full`) and imports it in one transaction. A device that names no serial number nor
// model, or more bytes than an area holds, is a HistoryError; the store's failures are
// its StoreErrors; the area's own go through as they are. `operation` begins messages.
SyncOutcome Sync(RecordArea &area, store::HistoryStore &history, bool full,
                 const std::string &operation, const std::string &player = "");

// An import of a record file's bytes: its rounds kept once, whatever device they came
// from (a file names none), in one transaction, cut and kept one at a time. Nothing is
// imported when the bytes hold more entries than a record file may (`status`).
struct FileImport {
    ReadStatus status = ReadStatus::kOk;
    store::ImportResult result;
};
FileImport ImportRecords(store::HistoryStore &history, std::string bytes,
                         const std::string &origin, const std::string &player = "");

// What of the device's area the store lacks after the sync.
std::vector<store::MissingRange> NotKept(store::HistoryStore &history, const SyncOutcome &outcome);

// erase-rounds --synced: a device's record area is erased only as far as a sync found the
// store to keep it. Sync first: nothing may be erased while `missing` is not empty. Then,
// with the length the device reports just before the erase, Judge says whether that
// length is the one the store was found to cover (erase it), or another (sync again and
// ask the length anew, once), or another again (refuse); a length that changed is never
// erased. Erased tells the store that the area starts again from zero.
class CoveredErase {
  public:
    CoveredErase(RecordArea &area, store::HistoryStore &history, std::string operation)
        : area_(area), history_(history), operation_(std::move(operation)) {}

    SyncOutcome Sync();
    // What the store lacks of the area after the last sync.
    std::vector<store::MissingRange> Missing();

    enum class Verdict { kErase, kSyncAgain, kRefuse };
    Verdict Judge(uint32_t reported);
    // The recorded length of the last sync, the one the store covers.
    uint32_t covered() const { return covered_; }

    void Erased();

  private:
    RecordArea &area_;
    store::HistoryStore &history_;
    std::string operation_;
    SyncOutcome last_;
    uint32_t covered_ = 0;
    int syncedAgain_ = 0;
};

} // namespace zentrav::history

#endif
