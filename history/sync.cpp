#include "history/sync.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "history/analysis.h"
#include "history/history_error.h"
#include "history/history_text.h"
#include "history/rows.h"
#include "rounds/rounds.h"

namespace zentrav::history {

namespace {

constexpr uint32_t kEntrySize = kRecordEntrySize;

// Reads through the area, counting what came off the device.
class CountingReader {
  public:
    explicit CountingReader(RecordArea &area) : area_(area) {}
    std::string read(uint32_t from, uint32_t length) {
        if (length == 0) {
            return "";
        }
        std::string bytes = area_.read(from, length);
        bytesRead_ += length;
        return bytes;
    }
    long long bytesRead() const { return bytesRead_; }

  private:
    RecordArea &area_;
    long long bytesRead_ = 0;
};

store::DeviceIdentity IdentityOf(const AreaInformation &information, const std::string &operation) {
    store::DeviceIdentity identity;
    identity.model = information.model;
    identity.serial = information.serial;
    identity.identityText = identity.model + "," + identity.serial + "," + information.identity3;
    if (identity.serial.empty() && identity.model.empty()) {
        throw HistoryError(HistoryError::kFailed,
                           operation + " failed: the device gave no serial number or model; its "
                                       "rounds cannot be told from another's");
    }
    return identity;
}

// The entries just before `end` in bytes that start at area offset `base`.
std::string TailBefore(const std::string &bytes, uint32_t base, uint32_t end) {
    uint32_t size = std::min(kCheckEntries * kEntrySize, end - base);
    return bytes.substr(end - base - size, size);
}

} // namespace

SyncOutcome Sync(RecordArea &area, store::HistoryStore &history, bool full,
                 const std::string &operation, const std::string &player) {
    SyncOutcome outcome;
    AreaInformation information = area.information();
    outcome.device = IdentityOf(information, operation);
    outcome.recorded = information.recorded;
    const uint32_t recorded = information.recorded;
    if (recorded > kRecordAreaBytes) {
        throw HistoryError(HistoryError::kFailed,
                           operation + " failed: " + area.description() + " reports " +
                               Thousands(recorded) +
                               " bytes recorded, more than its 4 MiB record area; nothing was "
                               "read or kept");
    }

    std::optional<store::SyncCursor> cursor = history.cursor(outcome.device);
    CountingReader reader(area);
    // What is cut into rounds: the last kept round again (so that a round the last sync
    // saw half played is completed), then what is new.
    std::string bytes;
    std::string fresh; // what the store has not seen, of a sync that read only that
    uint32_t base = 0;
    bool newArea = false;
    bool checked = false;
    if (!full && cursor && cursor->syncedBytes <= recorded && !cursor->tail.empty()) {
        uint32_t end = cursor->syncedBytes;
        uint32_t checkFrom = end - static_cast<uint32_t>(cursor->tail.size());
        uint32_t after = recorded - end;
        std::string seen = reader.read(checkFrom, after <= kReadWithCheck ? recorded - checkFrom
                                                                          : end - checkFrom);
        if (seen.compare(0, cursor->tail.size(), cursor->tail) == 0) {
            checked = true;
            fresh = seen.size() > cursor->tail.size() ? seen.substr(cursor->tail.size())
                                                      : reader.read(end, after);
            base = static_cast<uint32_t>(cursor->lastRoundOffset);
            bytes = cursor->lastRound + fresh;
            outcome.areaOffset = end;
        } else {
            newArea = true;
        }
    }
    if (!checked) {
        bytes = reader.read(0, recorded);
        // A new area unless the device still holds the store's last entries in place.
        if (cursor) {
            uint32_t end = cursor->syncedBytes;
            size_t size = cursor->tail.size();
            newArea = end > bytes.size() || end < size ||
                      bytes.compare(end - size, size, cursor->tail) != 0;
        }
        base = 0;
        outcome.areaOffset = 0;
        outcome.wholeArea = true;
    }
    RecordRounds counts;
    if (CountEntries(bytes.data(), bytes.size(), counts) != ReadStatus::kOk) {
        // Not reached: an area holds fewer entries than a record file may.
        throw HistoryError(HistoryError::kFailed, operation + " failed: " + area.description() +
                                                      " holds more than " +
                                                      std::to_string(kMaxEntries) + " entries");
    }
    outcome.entriesEnd = base + static_cast<uint32_t>(counts.entries) * kEntrySize;
    outcome.bytesRead = reader.bytesRead();
    bool nothingNew = checked && outcome.entriesEnd == cursor->syncedBytes;
    if (nothingNew) {
        outcome.result.knownRounds = cursor->roundsInArea;
        return outcome;
    }
    store::ImportBatch batch;
    batch.kind = store::ImportBatch::kSync;
    batch.origin = area.description();
    batch.player = player;
    batch.device = outcome.device;
    batch.areaOffset = outcome.areaOffset;
    batch.newArea = newArea;
    batch.syncedBytes = outcome.entriesEnd;
    batch.syncedTail = TailBefore(bytes, base, outcome.entriesEnd);
    // The bytes of a whole area are both what is new and what is cut: held once.
    batch.bytes = checked ? std::move(fresh) : std::move(bytes);
    const std::string &cut = checked ? bytes : batch.bytes;
    batch.eachRound = [&cut, base](const std::function<void(const store::RoundRow &)> &take) {
        CutRows(cut, base, take);
    };
    batch.deriver = &Derivation();
    outcome.result = history.import(batch);
    // Kept already: every round of the device's area the store holds that this sync did not
    // add (the round read again to be continued among them).
    outcome.result.knownRounds =
        outcome.result.roundsInArea - outcome.result.newRounds - outcome.result.extendedRounds;
    return outcome;
}

FileImport ImportRecords(store::HistoryStore &history, std::string bytes,
                         const std::string &origin, const std::string &player) {
    FileImport imported;
    RecordRounds counts;
    imported.status = CountEntries(bytes.data(), bytes.size(), counts);
    if (imported.status != ReadStatus::kOk) {
        return imported;
    }
    store::ImportBatch batch;
    batch.kind = store::ImportBatch::kFile;
    batch.origin = origin;
    batch.player = player;
    batch.bytes = std::move(bytes);
    batch.eachRound = [&batch](const std::function<void(const store::RoundRow &)> &take) {
        CutRows(batch.bytes, -1, take);
    };
    batch.deriver = &Derivation();
    imported.result = history.import(batch);
    return imported;
}

std::vector<store::MissingRange> NotKept(store::HistoryStore &history, const SyncOutcome &outcome) {
    return history.missingFromArea(outcome.device, outcome.entriesEnd);
}

SyncOutcome CoveredErase::Sync() {
    last_ = history::Sync(area_, history_, false, operation_);
    covered_ = last_.recorded;
    return last_;
}

std::vector<store::MissingRange> CoveredErase::Missing() {
    return NotKept(history_, last_);
}

CoveredErase::Verdict CoveredErase::Judge(uint32_t reported) {
    if (reported == covered_) {
        return Verdict::kErase;
    }
    // A device that records or answers otherwise between the sync and the erase is synced
    // once more; twice, and nothing is erased.
    return syncedAgain_++ == 0 ? Verdict::kSyncAgain : Verdict::kRefuse;
}

void CoveredErase::Erased() {
    history_.areaErased(last_.device);
}

} // namespace zentrav::history
