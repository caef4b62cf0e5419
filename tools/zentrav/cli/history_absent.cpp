// erase-rounds without the history store: a build without SQLite has no --synced.
#include "cli/history_sync.h"

#if !defined(ZENTRAV_HAVE_STORE)

namespace zentrav {

struct SyncedErase::Kept {};

void AddSyncedEraseOptions(CLI::App &, SyncedEraseOptions &) {}

SyncedErase::SyncedErase(const SyncedEraseOptions &, DeviceConnection &) {}
SyncedErase::~SyncedErase() = default;
std::string SyncedErase::KeptIn() const {
    return "";
}
uint32_t SyncedErase::Confirm(DeviceConnection &, uint32_t length) {
    return length;
}
void SyncedErase::Erased() {}

} // namespace zentrav

#endif
