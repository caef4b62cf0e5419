// A sync of the device on an open connection into the history store: for sync itself and
// for erase-rounds --synced, which syncs before it erases.
#ifndef ZENTRAV_HISTORY_SYNC_H
#define ZENTRAV_HISTORY_SYNC_H

#include <cstdint>
#include <string>

#include "store/history_store.h"

namespace zentrav {

class DeviceConnection;

struct SyncOutcome {
    store::DeviceIdentity device;
    store::ImportResult result;
    uint32_t recorded = 0;   // the recorded length the device reported
    uint32_t entriesEnd = 0; // area offset after its last whole entry
    uint32_t areaOffset = 0; // where the bytes read for new entries began
    std::string newBytes;
    long long bytesRead = 0; // record bytes that came off the device
    bool wholeArea = false;  // the whole area was read
};

// Asks the device who it is, reads what the store has not seen (the whole area when
// `full`, or when the device no longer holds the store's last entries where they were)
// and imports it in one transaction.
SyncOutcome SyncDevice(DeviceConnection &device, store::HistoryStore &history, bool full,
                       const std::string &operation);

// "2 new rounds, 3 already kept, 18,432 bytes read".
std::string SyncSummary(const SyncOutcome &outcome);

} // namespace zentrav

#endif
