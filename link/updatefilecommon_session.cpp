// Session operations and the per-family tables of the device operations.
#include <cstdio>
#include <cstring>

#include "link/portchannel.h"
#include "link/slotcontrol.h"
#include "platform/platform.h"
// The per-family tables name each series' operations, and the series run their steps
// through this layer's engine: the two include each other by design, this side for the
// tables only.
#include "series/updatefilem22series.h"

namespace {

using RecordOperation = int (*)(int, ZentravPortHandle, int, DeviceInfoRecord *);
using SettingsWriteOperation = int (*)(int, ZentravPortHandle, int, const DeviceInfoRecord *);
using UpdateOperation = int (*)(int, ZentravPortHandle *, int, int, FILE *, int);
using ReadOperation = int (*)(int, ZentravPortHandle *, int, uint32_t, uint32_t, const char *);
using EraseOperation = int (*)(int, ZentravPortHandle, int, uint32_t, int);

// One entry per device family, indexed by DeviceFamily; the M22 series is family 0.
const RecordOperation kReadDevSetting[] = {ReadDevSettingM22Series};
const SettingsWriteOperation kWriteDevSetting[] = {WriteDevSettingM22Series};
const RecordOperation kAskDeviceInfo[] = {AskDevInfoM22Series};
const UpdateOperation kUpdateFlashData[] = {UpdateFlashDataM22Series};
const ReadOperation kReadData[] = {ReadDataM22Series};
const EraseOperation kClearFlash4K[] = {ClearFlash4KM22Series};

// The family's entry, or null for a family that has none.
template <typename Operation, size_t N> Operation EntryOf(const Operation (&table)[N], int family) {
    return family >= 0 && static_cast<size_t>(family) < N ? table[family] : nullptr;
}

// The record of a slot, or null when the number is not a slot.
DeviceInfoRecord *RecordOf(int port) {
    int slot = ValidSlotOf(port);
    return slot >= 0 ? &g_deviceInfo[slot] : nullptr;
}

// Pauses around a session: they block without servicing messages (a cancel ends them).
constexpr uint32_t kBeforeSessionMs = 1000;
constexpr uint32_t kAfterStepMs = 500;

int RunWithClearedRecords(const RecordOperation (&table)[1], int port, ZentravPortHandle handle,
                          int family, DeviceInfoRecord *buffer) {
    DeviceInfoRecord *record = RecordOf(port);
    if (buffer == nullptr || record == nullptr)
        return API_FAIL;
    memset(buffer, 0, sizeof *buffer);
    memset(record, 0, sizeof *record);
    RecordOperation operation = EntryOf(table, family);
    return operation != nullptr ? operation(port, handle, family, buffer) : API_FAIL;
}

} // namespace

extern "C" {

void RegisterCallback(ProgressCallback callback) {
    g_progressCallback = callback;
}

void UnregisterCallback(void) {
    g_progressCallback = nullptr;
}

int StartCommunicate(int port, ZentravPortHandle *handle, int family) {
    int slot = ValidSlotOf(port);
    return RunOperation(slot, [&] {
        if (!PauseUnlessCancelled(slot, kBeforeSessionMs))
            return static_cast<int>(OPERATION_CANCELLED);
        if (family == 0) {
            int result = HandshakeM22Series(port, handle, family);
            if (result != API_SUCCESS)
                return result;
        }
        if (!PauseUnlessCancelled(slot, kAfterStepMs))
            return static_cast<int>(OPERATION_CANCELLED);
        return static_cast<int>(API_SUCCESS);
    });
}

int EndCommunicate(int port, ZentravPortHandle *handle, int family) {
    int slot = ValidSlotOf(port);
    return RunOperation(slot, [&] {
        if (!PauseUnlessCancelled(slot, kAfterStepMs))
            return static_cast<int>(OPERATION_CANCELLED);
        if (family == 0) {
            int result = JumpToAddrM22Series(port, handle, kApplicationAddress, family, 1);
            if (result != API_SUCCESS)
                return result;
        }
        if (!PauseUnlessCancelled(slot, kAfterStepMs))
            return static_cast<int>(OPERATION_CANCELLED);
        return static_cast<int>(API_SUCCESS);
    });
}

int ReadDevSetting(int port, ZentravPortHandle handle, int family, DeviceInfoRecord *settings) {
    return RunOperation(ValidSlotOf(port), [&] {
        return RunWithClearedRecords(kReadDevSetting, port, handle, family, settings);
    });
}

int WriteDevSetting(int port, ZentravPortHandle handle, int family,
                    const DeviceInfoRecord *settings) {
    SettingsWriteOperation operation = EntryOf(kWriteDevSetting, family);
    return RunOperation(ValidSlotOf(port), [&] {
        return operation != nullptr ? operation(port, handle, family, settings) : API_FAIL;
    });
}

int AskDeviceInfo(int port, ZentravPortHandle handle, int family, DeviceInfoRecord *info) {
    return RunOperation(ValidSlotOf(port), [&] {
        return RunWithClearedRecords(kAskDeviceInfo, port, handle, family, info);
    });
}

int UpdateFlashData(int port, ZentravPortHandle *handle, int unused1, int family, const char *path,
                    int unused2) {
    int slot = ValidSlotOf(port);
    return RunOperation(slot, [&] {
        FILE *file = path != nullptr ? fopen(path, "rb") : nullptr;
        if (file == nullptr) {
            NoteSystemError(slot, path != nullptr
                                      ? PlatformFileError()
                                      : PlatformErrorCode(PlatformError::InvalidArgument));
            return static_cast<int>(UpdateFlashData_OPEN_FILE_FAIL);
        }
        UpdateOperation operation = EntryOf(kUpdateFlashData, family);
        int result = operation != nullptr ? operation(port, handle, unused1, family, file, unused2)
                                          : static_cast<int>(API_FAIL);
        fclose(file);
        return result;
    });
}

int ReadData(int port, ZentravPortHandle *handle, int family, uint32_t address, uint32_t length,
             const char *path) {
    ReadOperation operation = EntryOf(kReadData, family);
    return RunOperation(ValidSlotOf(port), [&] {
        return operation != nullptr ? operation(port, handle, family, address, length, path)
                                    : API_FAIL;
    });
}

int ClearFlash4K(int port, ZentravPortHandle handle, int family, uint32_t address, int unused) {
    EraseOperation operation = EntryOf(kClearFlash4K, family);
    return RunOperation(ValidSlotOf(port), [&] {
        return operation != nullptr ? operation(port, handle, family, address, unused) : API_FAIL;
    });
}

} // extern "C"
