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
#include "history/history_text.h"
#include "history/sync.h"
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

// The device's record area through the open connection: its information as every command
// asks it (with the retries of session/device_info.h), ranges through a scratch file, with the
// progress of a long read and an interrupt that keeps nothing.
class DeviceArea : public history::RecordArea {
  public:
    DeviceArea(DeviceConnection &device, const std::string &operation)
        : device_(device), operation_(operation) {}

    std::string description() override { return device_.description(); }

    history::AreaInformation information() override {
        std::unique_ptr<DeviceInfoRecord> info = AskInformation(device_, operation_);
        history::AreaInformation information;
        information.model = FieldText(info->identityText1, sizeof info->identityText1);
        information.serial = FieldText(info->identityText2, sizeof info->identityText2);
        information.identity3 = FieldText(info->identityText3, sizeof info->identityText3);
        information.recorded = info->logSize;
        return information;
    }

    std::string read(uint32_t from, uint32_t length) override {
        if (!scratch_) {
            scratch_ = std::make_unique<PendingOutput>(
                (std::filesystem::temp_directory_path() /
                 ("zentrav-sync-" + std::to_string(static_cast<long>(::getpid())) + ".bin"))
                    .string(),
                operation_, false);
        }
        int result;
        {
            std::unique_ptr<ProgressDisplay> progress;
            if (length > history::kReadWithCheck) {
                progress = std::make_unique<ProgressDisplay>(operation_);
            }
            std::string line =
                operation_ + " interrupted; nothing was kept; the store is as it was";
            InterruptibleOperation interruptible([line] { return line; }, line,
                                                 scratch_->temporaryPath());
            result = DownloadDevRecordRangeM22Zentrav(
                kSlot, device_.handle(), kFamily,
                os::LibraryPath(scratch_->temporaryPath()).c_str(), from, length);
        }
        if (result == API_FAIL) {
            throw OperationFailure(operation_, result, device_.NoAnswer("to the length query"));
        }
        if (result != API_SUCCESS) {
            throw OperationFailure(operation_, result,
                                   "the transfer did not complete; nothing was kept; the store "
                                   "is as it was");
        }
        FileHandle file(os::OpenFile(scratch_->temporaryPath(), "rb"));
        std::string bytes(length, '\0');
        if (!file || std::fseek(file.get(), static_cast<long>(from), SEEK_SET) != 0 ||
            std::fread(&bytes[0], 1, length, file.get()) != length) {
            throw Failure(kExitFailed,
                          operation_ + " failed: cannot read back what arrived: " + SystemError());
        }
        return bytes;
    }

  private:
    DeviceConnection &device_;
    std::string operation_;
    std::unique_ptr<PendingOutput> scratch_;
};

} // namespace

history::SyncOutcome SyncDevice(DeviceConnection &device, store::HistoryStore &history, bool full,
                                const std::string &operation, const std::string &player) {
    DeviceArea area(device, operation);
    return WithStore(operation,
                     [&] { return history::Sync(area, history, full, operation, player); });
}

std::string SyncSummary(const history::SyncOutcome &outcome) {
    std::string text = Counted(outcome.result.newRounds, "new round") + ", " +
                       std::to_string(outcome.result.knownRounds) + " already kept";
    if (outcome.result.extendedRounds > 0) {
        text += ", " + Counted(outcome.result.extendedRounds, "round") + " completed";
    }
    return text + ", " + history::Thousands(outcome.bytesRead) +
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
    history::SyncOutcome outcome = SyncDevice(device, *history, options.full, "sync", player);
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
        history::FileImport imported = WithStore(
            "import",
            [&] { return history::ImportRecords(*history, std::move(bytes), path, player); });
        RequireRead(imported.status, path, "import");
        const store::ImportResult &result = imported.result;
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
    uint32_t entries = (first.to - first.from) / kRecordEntrySize;
    std::string text = std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                       " of the device (bytes " + history::Thousands(first.from) + " to " +
                       history::Thousands(first.to);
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
    Kept(DeviceConnection &device, std::unique_ptr<store::HistoryStore> opened, std::string shown)
        : history(std::move(opened)), area(device, "erase-rounds"),
          covered(area, *history, "erase-rounds"), shownLocation(std::move(shown)) {}
    std::unique_ptr<store::HistoryStore> history;
    DeviceArea area;
    history::CoveredErase covered;
    std::string shownLocation;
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
    kept_ = std::make_unique<Kept>(device, OpenStore("erase-rounds", options.store),
                                   ShownStoreLocation(options.store));
    SyncAndCheck();
}

void SyncedErase::SyncAndCheck() {
    history::SyncOutcome outcome = WithStore("erase-rounds", [&] { return kept_->covered.Sync(); });
    Note("synced first: " + SyncSummary(outcome));
    std::vector<store::MissingRange> missing =
        WithStore("erase-rounds", [&] { return kept_->covered.Missing(); });
    if (!missing.empty()) {
        throw Failure(kExitFailed, "erase-rounds refused: the store lacks " + MissingText(missing) +
                                       "; zentrav sync --full keeps them again; nothing was "
                                       "erased");
    }
}

uint32_t SyncedErase::Confirm(DeviceConnection &device, uint32_t length) {
    while (kept_) {
        std::string reported = history::Thousands(length) + " bytes recorded, not the " +
                               history::Thousands(kept_->covered.covered());
        switch (kept_->covered.Judge(length)) {
        case history::CoveredErase::Verdict::kErase:
            return length;
        case history::CoveredErase::Verdict::kRefuse:
            throw Failure(kExitFailed, "erase-rounds refused: the device reports " + reported +
                                           " the sync found kept, twice; nothing was erased");
        case history::CoveredErase::Verdict::kSyncAgain:
            Note("the device now reports " + reported + " the sync read; syncing again");
            SyncAndCheck();
            length = AskInformation(device, "erase-rounds")->logSize;
            break;
        }
    }
    return length;
}

SyncedErase::~SyncedErase() = default;

std::string SyncedErase::KeptIn() const {
    return kept_ ? "the store " + Quoted(kept_->shownLocation) : "";
}

void SyncedErase::Erased() {
    if (!kept_) {
        return;
    }
    try {
        kept_->covered.Erased();
    } catch (const store::StoreError &error) {
        // The next sync finds the area changed by itself; nothing is lost.
        Note("the store could not note the erase (" + std::string(error.what()) +
             "); the next sync reads the whole area");
    }
}

} // namespace zentrav
