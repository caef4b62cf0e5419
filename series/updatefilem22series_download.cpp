// M22-series record download.
#include <cstdio>

#include "link/updatefilecommon.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"

namespace {

constexpr int kLoggerTransfer = 7;
// The stream has no end marker: it is over once the device has been quiet this long.
constexpr unsigned kStreamIdleMs = 3500;

} // namespace

extern "C" int DonwloadDevRecordM22Zentrav(int port, ZentravPortHandle handle, int family,
                                           const char *path) {
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return API_FAIL;
    ClearPacketBuffers(slot);
    if (family != 0)
        return API_SUCCESS;
    DeviceInfoRecord &record = g_deviceInfo[slot];

    if (QueryRecordedLength(slot, family, handle) != API_SUCCESS)
        return API_FAIL;
    uint32_t length = record.logSize;
    if (length == 0)
        return FILE_NOT_EXIST;

    // Without a destination the whole transfer would be dropped line by line and still be
    // reported as done; refuse before the device starts streaming.
    FILE *file = path != nullptr ? fopen(path, "wb") : nullptr;
    if (file == nullptr)
        return FILE_NOT_EXIST;
    g_downloadFiles[slot] = file;
    record.downloadFile = 1;

    CreateNMEAPkt(slot, "$PZRV%03d,%d,%08X,%x*", kCommandLogger, kLoggerTransfer,
                  kRecordAreaAddress, length);
    int result = RunStep(slot, family, kKindStream, kStepTotalMs, kStreamIdleMs, handle);

    record.downloadFile = 0;
    g_downloadFiles[slot] = nullptr;
    // A file that did not take every byte (a full disk) is no download, whatever the
    // device did.
    bool written = ferror(file) == 0;
    written = fclose(file) == 0 && written;
    return result == API_SUCCESS && written ? API_SUCCESS : FILE_NOT_EXIST;
}
