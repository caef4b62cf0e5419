// M22-series record download: the whole record area, or the part of it from a byte
// offset on, verified line by line and repaired by asking again for what is missing.
#include <cstdio>

#include "link/downloadrepairs.h"
#include "link/updatefilecommon.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"

namespace {

constexpr int kLoggerTransfer = 7;
// The stream has no end marker: without all its bytes it is over once the device has
// been quiet this long.
constexpr unsigned kStreamIdleMs = 3500;
// With every byte in, only the tail of the last line can still be on its way, and a
// line's bytes follow each other within milliseconds even through a USB bridge's latency
// timer (16 ms); this is the engine's own longest wait for a receive event.
constexpr uint32_t kCompleteQuietMs = 200;
// Asking again for what is missing, after the first stream.
constexpr int kRepairs = 3;
// A rate to reckon with when the port does not tell its own.
constexpr uint32_t kSlowestBaud = 9600;

uint32_t PortBaud(ZentravPortHandle handle) {
    PortConfig config{};
    if (!PlatformReadConfig(handle, &config) || config.baudRate == 0)
        return kSlowestBaud;
    return config.baudRate;
}

// Twice the time the hex stream of `bytes` takes on the line, plus the idle time. The
// stream is reckoned as two digits a byte and 32 characters of framing for every 16
// bytes (a device sends longer lines than that), at ten bit times a character.
uint32_t StreamLimitMs(uint32_t bytes, uint32_t baud) {
    uint64_t characters = 2ull * bytes + 32ull * ((bytes + 15ull) / 16ull);
    uint64_t linkMs = characters * 10ull * 1000ull / baud + 1;
    uint64_t limit = 2 * linkMs + kStreamIdleMs;
    return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

// Offset 0 starts the file afresh; a later offset continues a file of the host's.
FILE *OpenDestination(const char *path, uint32_t offset) {
    if (path == nullptr)
        return nullptr;
    if (offset == 0)
        return fopen(path, "wb");
    FILE *file = fopen(path, "r+b");
    if (file == nullptr)
        file = fopen(path, "w+b");
    if (file != nullptr && fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// One stream from the window's position to its end; lines are placed by the logger
// data handler.
void RunTransfer(int slot, int family, ZentravPortHandle handle, DownloadWindow &window,
                 uint32_t baud, bool repair) {
    uint32_t wanted = window.end - window.position;
    window.broken = false;
    window.accepted = false;
    window.repair = repair;
    window.limitMs = StreamLimitMs(wanted, baud);
    ClearPacketBuffers(slot);
    CreateNMEAPkt(slot, "$PZRV%03d,%d,%08X,%x*", kCommandLogger, kLoggerTransfer,
                  window.firstAddress + window.position, wanted);
    RunStep(slot, family, kKindStream, kStepTotalMs, kStreamIdleMs, handle);
}

} // namespace

extern "C" int DownloadDevRecordRangeM22Zentrav(int port, ZentravPortHandle handle, int family,
                                                const char *path, uint32_t offset,
                                                uint32_t length) {
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return API_FAIL;
    ClearPacketBuffers(slot);
    if (family != 0)
        return API_SUCCESS;
    DeviceInfoRecord &record = g_deviceInfo[slot];

    if (QueryRecordedLength(slot, family, handle) != API_SUCCESS)
        return API_FAIL;
    uint32_t recorded = record.logSize;
    if (recorded == 0 || offset > recorded)
        return FILE_NOT_EXIST;
    uint32_t end = length == 0 || length > recorded - offset ? recorded : offset + length;

    // Without a destination the whole transfer would be dropped line by line and still be
    // reported as done; refuse before the device starts streaming.
    FILE *file = OpenDestination(path, offset);
    if (file == nullptr)
        return FILE_NOT_EXIST;
    g_downloadFiles[slot] = file;
    record.downloadFile = 1;
    DownloadWindow &window = g_downloadWindows[slot];
    window = DownloadWindow{};
    ResetRepairedLines(slot);
    window.firstAddress = kRecordAreaAddress;
    window.position = offset;
    window.end = end;
    window.total = recorded;
    window.quietMs = kCompleteQuietMs;
    window.armed = true;

    uint32_t baud = PortBaud(handle);
    for (int round = 0; round <= kRepairs && window.position < window.end && !window.failed;
         ++round)
        RunTransfer(slot, family, handle, window, baud, round > 0);

    bool complete = window.position == window.end && !window.failed;
    window = DownloadWindow{};
    record.downloadFile = 0;
    g_downloadFiles[slot] = nullptr;
    // A file that did not take every byte (a full disk) is no download, whatever the
    // device did.
    bool written = ferror(file) == 0;
    written = fclose(file) == 0 && written;
    return complete && written ? API_SUCCESS : FILE_NOT_EXIST;
}

extern "C" int DonwloadDevRecordM22Zentrav(int port, ZentravPortHandle handle, int family,
                                           const char *path) {
    return DownloadDevRecordRangeM22Zentrav(port, handle, family, path, 0, 0);
}

extern "C" uint32_t DownloadRepairedLinesM22Zentrav(int port) {
    return RepairedLines(ValidSlotOf(port));
}
