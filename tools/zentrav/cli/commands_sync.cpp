// sync and import: rounds into the history store, each import one transaction, only what
// the store has not seen.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/history_sync.h"
#include "cli/port_options.h"
#include "cli/rounds_cli.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/timezone.h"
#include "session/device.h"
#include "session/device_info.h"
#include "session/interrupt.h"
#include "session/progress.h"

namespace zentrav {

namespace {

using json = nlohmann::ordered_json;

constexpr uint32_t kEntrySize = sizeof(DevRecordEntry);
constexpr uint32_t kRecordAreaBytes = 4u << 20;
// The entries before the store's end that a sync fetches again to see that the device
// still holds them where they were: two entries carry two times and places, which a
// device that was erased and recorded again cannot repeat.
constexpr uint32_t kCheckEntries = 2;
// New bytes up to this many come in the same read as the check (one request, one reply
// line or a few): a sync with nothing new costs one short line beyond `info`.
constexpr uint32_t kReadWithCheck = 4096;

// Reads [from, from + length) of the record area through a scratch file.
class AreaReader {
  public:
    AreaReader(DeviceConnection &device, const std::string &operation)
        : device_(device), operation_(operation),
          scratch_((std::filesystem::temp_directory_path() /
                    ("zentrav-sync-" + std::to_string(static_cast<long>(::getpid())) + ".bin"))
                       .string(),
                   operation, false) {}

    std::string read(uint32_t from, uint32_t length) {
        if (length == 0) {
            return "";
        }
        int result;
        {
            std::unique_ptr<ProgressDisplay> progress;
            if (length > kReadWithCheck) {
                progress = std::make_unique<ProgressDisplay>(operation_);
            }
            std::string line =
                operation_ + " interrupted; nothing was kept; the store is as it was";
            InterruptibleOperation interruptible([line] { return line; }, line,
                                                 scratch_.temporaryPath());
            result = DownloadDevRecordRangeM22Zentrav(
                kSlot, device_.handle(), kFamily, scratch_.temporaryPath().c_str(), from, length);
        }
        if (result == API_FAIL) {
            throw OperationFailure(operation_, result, device_.NoAnswer("to the length query"));
        }
        if (result != API_SUCCESS) {
            throw OperationFailure(operation_, result,
                                   "the transfer did not complete; nothing was kept; the store "
                                   "is as it was");
        }
        FileHandle file(os::OpenFile(scratch_.temporaryPath(), "rb"));
        std::string bytes(length, '\0');
        if (!file || std::fseek(file.get(), static_cast<long>(from), SEEK_SET) != 0 ||
            std::fread(&bytes[0], 1, length, file.get()) != length) {
            throw Failure(kExitFailed,
                          operation_ + " failed: cannot read back what arrived: " + SystemError());
        }
        bytesRead_ += length;
        return bytes;
    }
    long long bytesRead() const { return bytesRead_; }

  private:
    DeviceConnection &device_;
    std::string operation_;
    PendingOutput scratch_;
    long long bytesRead_ = 0;
};

store::DeviceIdentity IdentityOf(const DeviceInfoRecord &info, const std::string &operation) {
    store::DeviceIdentity identity;
    identity.model = FieldText(info.identityText1, sizeof info.identityText1);
    identity.serial = FieldText(info.identityText2, sizeof info.identityText2);
    identity.identityText = identity.model + "," + identity.serial + "," +
                            FieldText(info.identityText3, sizeof info.identityText3);
    if (identity.serial.empty() && identity.model.empty()) {
        throw Failure(kExitFailed, operation + " failed: the device gave no serial number or "
                                               "model; its rounds cannot be told from another's");
    }
    return identity;
}

// The entries just before `end` in bytes that start at area offset `base`.
std::string TailBefore(const std::string &bytes, uint32_t base, uint32_t end) {
    uint32_t size = std::min(kCheckEntries * kEntrySize, end - base);
    return bytes.substr(end - base - size, size);
}

} // namespace

SyncOutcome SyncDevice(DeviceConnection &device, store::HistoryStore &history, bool full,
                       const std::string &operation, const std::string &player) {
    SyncOutcome outcome;
    auto info = std::make_unique<DeviceInfoRecord>();
    int asked = AskDeviceInfo(kSlot, device.handle(), kFamily, info.get());
    if (asked != API_SUCCESS) {
        throw OperationFailure(operation, asked, device.NoAnswer());
    }
    outcome.device = IdentityOf(*info, operation);
    outcome.recorded = info->logSize;
    const uint32_t recorded = info->logSize;
    if (recorded > kRecordAreaBytes) {
        throw Failure(kExitFailed, operation + " failed: " + device.description() + " reports " +
                                       Thousands(recorded) +
                                       " bytes recorded, more than its 4 MiB record area; "
                                       "nothing was read or kept");
    }

    std::optional<store::SyncCursor> cursor;
    try {
        cursor = history.cursor(outcome.device);
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    }
    AreaReader reader(device, operation);
    // What is cut into rounds: the last kept round again (so that a round the last sync
    // saw half played is completed), then what is new.
    std::string bytes;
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
            std::string fresh = seen.size() > cursor->tail.size() ? seen.substr(cursor->tail.size())
                                                                  : reader.read(end, after);
            base = static_cast<uint32_t>(cursor->lastRoundOffset);
            bytes = cursor->lastRound + fresh;
            outcome.areaOffset = end;
            outcome.newBytes = fresh;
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
        outcome.newBytes = bytes;
        outcome.wholeArea = true;
    }
    CutRecords cut = CutRoundsOf(bytes, base, operation, device.description());
    outcome.entriesEnd = base + static_cast<uint32_t>(cut.entries) * kEntrySize;
    outcome.bytesRead = reader.bytesRead();
    bool nothingNew = checked && outcome.entriesEnd == cursor->syncedBytes;
    if (nothingNew) {
        outcome.result.knownRounds = cursor->roundsInArea;
        return outcome;
    }
    store::ImportBatch batch;
    batch.kind = store::ImportBatch::kSync;
    batch.origin = device.description();
    batch.player = player;
    batch.device = outcome.device;
    batch.areaOffset = outcome.areaOffset;
    batch.newArea = newArea;
    batch.bytes = outcome.newBytes;
    batch.rounds = std::move(cut.rounds);
    batch.syncedBytes = outcome.entriesEnd;
    batch.syncedTail = TailBefore(bytes, base, outcome.entriesEnd);
    try {
        outcome.result = history.import(batch);
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    }
    // Kept already: every round of the device's area the store holds that this sync did not
    // add (the round read again to be continued among them).
    outcome.result.knownRounds =
        outcome.result.roundsInArea - outcome.result.newRounds - outcome.result.extendedRounds;
    return outcome;
}

std::string SyncSummary(const SyncOutcome &outcome) {
    std::string text = Counted(outcome.result.newRounds, "new round") + ", " +
                       std::to_string(outcome.result.knownRounds) + " already kept";
    if (outcome.result.extendedRounds > 0) {
        text += ", " + Counted(outcome.result.extendedRounds, "round") + " completed";
    }
    return text + ", " + Thousands(outcome.bytesRead) +
           (outcome.bytesRead == 1 ? " byte read" : " bytes read");
}

namespace {

struct SyncOptions {
    PortOptions port;
    std::string store;
    bool asJson = false;
    bool full = false;
    std::string player;
};

void RunSync(const SyncOptions &options) {
    std::string player = CheckedPlayer(options.player, "sync");
    auto history = OpenStore("sync", options.store);
    DeviceConnection device(options.port);
    SyncOutcome outcome = SyncDevice(device, *history, options.full, "sync", player);
    if (options.asJson) {
        json value = {
            {"store", history->location()},
            {"device", {{"serial", outcome.device.serial}, {"model", outcome.device.model}}},
            {"newRounds", outcome.result.newRounds},
            {"knownRounds", outcome.result.knownRounds},
            {"completedRounds", outcome.result.extendedRounds},
            {"bytesRead", outcome.bytesRead},
            {"wholeArea", outcome.wholeArea},
            {"import", outcome.result.importId ? json(outcome.result.importId) : json(nullptr)}};
        std::printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
        std::fflush(stdout);
        return;
    }
    std::printf("%s\n", SyncSummary(outcome).c_str());
    std::fflush(stdout);
}

struct ImportOptions {
    std::vector<std::string> paths;
    std::string store;
    bool asJson = false;
    bool force = false;
    std::string player;
};

void RunImport(const ImportOptions &options) {
    std::string player = CheckedPlayer(options.player, "import");
    auto history = OpenStore("import", options.store);
    json list = json::array();
    for (const std::string &path : options.paths) {
        InputFile input(path, "import", "record file", kMaxRecordStream);
        if (!options.force) {
            try {
                CheckRecordFile(input.stream(), input.size(), input.shownName(), "import");
            } catch (const Failure &failure) {
                // Not a record file: the user's input was wrong, not the store.
                throw Failure(kExitUsage, failure.what());
            }
        }
        std::string bytes(static_cast<size_t>(input.size()), '\0');
        if (!bytes.empty() &&
            std::fread(&bytes[0], 1, bytes.size(), input.stream()) != bytes.size()) {
            throw Failure(kExitFailed,
                          "import failed: cannot read " + input.shownName() + ": " + SystemError());
        }
        CutRecords cut = CutRoundsOf(bytes, -1, "import", path);
        store::ImportBatch batch;
        batch.kind = store::ImportBatch::kFile;
        batch.origin = path;
        batch.player = player;
        batch.bytes = bytes;
        batch.rounds = std::move(cut.rounds);
        store::ImportResult result;
        try {
            result = history->import(batch);
        } catch (const store::StoreError &error) {
            throw StoreFailure("import", error);
        }
        if (options.asJson) {
            list.push_back({{"file", path},
                            {"newRounds", result.newRounds},
                            {"knownRounds", result.knownRounds},
                            {"import", result.importId}});
        } else {
            std::printf("%s: %s, %d already kept\n", DisplayPath(path).c_str(),
                        Counted(result.newRounds, "new round").c_str(), result.knownRounds);
            std::fflush(stdout);
        }
    }
    if (options.asJson) {
        json value = {{"store", history->location()}, {"files", list}};
        std::printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
        std::fflush(stdout);
    }
}

} // namespace

void AddSyncCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<SyncOptions>();
    CLI::App *command = app.add_subcommand(
        "sync", "Keep the device's new rounds in the history store (only what it has not seen)");
    AddPortOptions(*command, options->port);
    AddStoreOption(*command, options->store);
    command->add_flag("--json", options->asJson, "Print JSON");
    command->add_flag("--full", options->full,
                      "Read the whole record area again (to keep again a round deleted from "
                      "the store)");
    AddPlayerOption(*command, options->player,
                    "The player whose rounds the new ones are (a club's lent device); "
                    "rounds and stats --player show them");
    command->footer(
        "The device is told by the serial number and model of its identity texts. A sync "
        "reads again the last two entries the store holds of it; when the device still holds "
        "them at the same place, only what follows is read, else the whole area. A round kept "
        "already (same device, course, start and entries) is counted, not stored again. The "
        "store is changed in one transaction, after everything has arrived.");
    command->callback([&action, options] { action = [options] { RunSync(*options); }; });
}

void AddImportCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App *command = app.add_subcommand(
        "import", "Keep the rounds of downloaded record files in the history store");
    command->add_option("FILE", options->paths, "Record files; - reads standard input")->required();
    AddStoreOption(*command, options->store);
    command->add_flag("--json", options->asJson, "Print JSON");
    command->add_flag("--force", options->force,
                      "Import also a file that does not look like a record file");
    AddPlayerOption(*command, options->player, "The player whose rounds the new ones are");
    command->footer("Each file is one transaction. A round kept already (the same course, "
                    "start and entries, from any device) is counted, not stored again.");
    command->callback([&action, options] { action = [options] { RunImport(*options); }; });
}

} // namespace zentrav

namespace zentrav {

namespace {

std::string MissingText(const std::vector<store::MissingRange> &missing) {
    const store::MissingRange &first = missing.front();
    uint32_t entries = (first.to - first.from) / kEntrySize;
    std::string text = std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                       " of the device (bytes " + Thousands(first.from) + " to " +
                       Thousands(first.to);
    if (first.firstTime) {
        TimeZone utc;
        std::optional<ZonedTime> time = InZone(utc, *first.firstTime);
        if (time) {
            text += "; from " + DateText(*time) + " " + ClockText(*time) + " UTC";
        }
        text += ", course " + std::to_string(*first.courseId);
    }
    text += ")";
    if (missing.size() > 1) {
        text += " and " + Counted(static_cast<long>(missing.size() - 1), "more range");
    }
    return text;
}

} // namespace

struct SyncedErase::Kept {
    std::unique_ptr<store::HistoryStore> history;
    store::DeviceIdentity device;
    uint32_t recorded = 0; // the recorded length of the sync whose rounds the store covers
};

void AddSyncedEraseOptions(CLI::App &command, SyncedEraseOptions &options) {
    command.add_flag("--synced", options.synced,
                     "Sync into the history store first, and erase only when every entry on "
                     "the device is kept there (else refuse, naming what is missing)");
    AddStoreOption(command, options.store);
}

SyncedErase::SyncedErase(const SyncedEraseOptions &options, DeviceConnection &device) {
    if (!options.synced) {
        return;
    }
    kept_ = std::make_unique<Kept>();
    kept_->history = OpenStore("erase-rounds", options.store);
    SyncAndCheck(device);
}

void SyncedErase::SyncAndCheck(DeviceConnection &device) {
    SyncOutcome outcome = SyncDevice(device, *kept_->history, false, "erase-rounds");
    Note("synced first: " + SyncSummary(outcome));
    std::vector<store::MissingRange> missing;
    try {
        missing = kept_->history->missingFromArea(outcome.device, outcome.entriesEnd);
    } catch (const store::StoreError &error) {
        throw StoreFailure("erase-rounds", error);
    }
    if (!missing.empty()) {
        throw Failure(kExitFailed, "erase-rounds refused: the store lacks " + MissingText(missing) +
                                       "; zentrav sync --full keeps them again; nothing was "
                                       "erased");
    }
    kept_->device = outcome.device;
    kept_->recorded = outcome.recorded;
}

uint32_t SyncedErase::Confirm(DeviceConnection &device, uint32_t length) {
    // What the device reports now is what would be erased: only a length the store was
    // found to cover will do. A device that records or answers differently between the
    // sync and now is synced once more, then refused.
    for (int attempt = 0; kept_ && length != kept_->recorded; ++attempt) {
        if (attempt == 1) {
            throw Failure(kExitFailed, "erase-rounds refused: the device reports " +
                                           Thousands(length) + " bytes recorded, not the " +
                                           Thousands(kept_->recorded) +
                                           " the sync found kept, twice; nothing was erased");
        }
        Note("the device now reports " + Thousands(length) + " bytes recorded, not the " +
             Thousands(kept_->recorded) + " the sync read; syncing again");
        SyncAndCheck(device);
        length = AskInformation(device, "erase-rounds")->logSize;
    }
    return length;
}

SyncedErase::~SyncedErase() = default;

void SyncedErase::Erased() {
    if (!kept_) {
        return;
    }
    try {
        kept_->history->areaErased(kept_->device);
    } catch (const store::StoreError &error) {
        // The next sync finds the area changed by itself; nothing is lost.
        Note("the store could not note the erase (" + std::string(error.what()) +
             "); the next sync reads the whole area");
    }
}

} // namespace zentrav
