// A sync of the device on an open connection into the history store: for sync itself and
// for erase-rounds --synced, which syncs before it erases.
#ifndef ZENTRAV_CLI_HISTORY_SYNC_H
#define ZENTRAV_CLI_HISTORY_SYNC_H

#include <cstdint>
#include <memory>
#include <string>

#if defined(ZENTRAV_HAVE_STORE)
#include "history/sync.h"
#include "store/history_store.h"
#endif

namespace CLI {
class App;
}

namespace zentrav {

class DeviceConnection;

// erase-rounds --synced: erases only what the store keeps. Without the store (a build
// without SQLite) there is no such option.
struct SyncedEraseOptions {
    bool synced = false;
    std::string store;
};
void AddSyncedEraseOptions(CLI::App &command, SyncedEraseOptions &options);

// With --synced, syncs the device first and refuses (a Failure naming what is missing)
// unless every entry on the device is in the store; Confirm takes the length the device
// reports just before the erase and gives the length to erase, which is always one the
// store was found to cover (syncing again once when it changed, else a refusal); Erased
// then tells the store that the device's area starts again from zero. Without --synced
// they do nothing (Confirm gives the length back). The policy is the history's
// (history::CoveredErase); this says it in the tool's words.
class SyncedErase {
  public:
    SyncedErase(const SyncedEraseOptions &options, DeviceConnection &device);
    ~SyncedErase();
    SyncedErase(const SyncedErase &) = delete;
    SyncedErase &operator=(const SyncedErase &) = delete;
    uint32_t Confirm(DeviceConnection &device, uint32_t length);
    void Erased();
    // With --synced, where the rounds are kept, for the question before the erase: "the
    // store '/home/me/.local/share/zentrav/rounds.db'"; "" without.
    std::string KeptIn() const;

  private:
    void SyncAndCheck();
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

#if defined(ZENTRAV_HAVE_STORE)

// The history's sync (history/sync.h) through the open connection: the device asked who
// it is, its area read with progress and interrupts.
history::SyncOutcome SyncDevice(DeviceConnection &device, store::HistoryStore &history, bool full,
                                const std::string &operation, const std::string &player = "");

// "2 new rounds, 3 already kept, 18,432 bytes read".
std::string SyncSummary(const history::SyncOutcome &outcome);
#endif

} // namespace zentrav

#endif
