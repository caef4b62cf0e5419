// M22-series record download: the whole record area, or the part of it from a byte
// offset on, verified line by line and repaired by asking again for what is missing.
#include <cstdio>

#include "link/slotcontrol.h"
#include "link/updatefilecommon.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"

namespace {

// The stream has no end marker: without all its bytes it is over once the device has
// been quiet this long.
constexpr unsigned kStreamIdleMs = 3500;
// Asking again for what is missing, after the first stream.
constexpr int kRepairs = 3;
// A lost or damaged answer to the length query is asked for again, as the stream's lines
// are: one transient fault must not end a download.
constexpr int kQueryAttempts = 3;
// The device's longest data line carries 2048 bytes.
constexpr uint32_t kLongestLineBytes = 2048;

// The characters of one data line of `bytes` bytes: two digits a byte and its framing.
uint64_t LineCharacters(uint64_t bytes) {
    return 2 * bytes + 32;
}

// Twice the time the hex stream of `bytes` takes on the line, plus the idle time. The
// stream is reckoned as two digits a byte and 32 characters of framing for every 16
// bytes (a device sends longer lines than that), at ten bit times a character.
uint32_t StreamLimitMs(uint32_t bytes, uint32_t baud) {
    uint64_t characters = 2ull * bytes + 32ull * ((bytes + 15ull) / 16ull);
    if (baud == 0)
        baud = kReferenceBaud;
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
    window.requestStart = window.position;
    window.limitMs = StreamLimitMs(wanted, baud);
    ClearPacketBuffers(slot);
    CreateNMEAPkt(slot, "$PZRV%03d,%d,%08X,%x*", kCommandLogger, kLoggerTransfer,
                  window.firstAddress + window.position, wanted);
    // A line may reach the port in one piece once it has crossed the line whole: on a slow
    // line the silence before it grows by its time there.
    uint32_t lineBytes = wanted < kLongestLineBytes ? wanted : kLongestLineBytes;
    unsigned idleMs = kStreamIdleMs + SlowLineMs(LineCharacters(lineBytes), baud);
    RunStep(slot, family, kKindStream, kStepTotalMs, idleMs, handle, &kLoggerDataLine);
}

int DownloadRange(int port, ZentravPortHandle handle, int family, const char *path, uint32_t offset,
                  uint32_t length) {
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return API_FAIL;
    ClearPacketBuffers(slot);
    // The range download is this library's own: a family it has no series for downloads
    // nothing and says so.
    if (family != 0)
        return API_FAIL;
    DeviceInfoRecord &record = g_deviceInfo[slot];

    if (QueryRecordedLength(slot, family, handle, kQueryAttempts) != API_SUCCESS)
        return API_FAIL;
    uint32_t recorded = record.logSize;
    if (recorded == 0 || offset > recorded)
        return FILE_NOT_EXIST;
    uint32_t end = length == 0 || length > recorded - offset ? recorded : offset + length;

    // Without a destination the whole transfer would be dropped line by line and still be
    // reported as done; refuse before the device starts streaming.
    FILE *file = OpenDestination(path, offset);
    if (file == nullptr) {
        NoteSystemError(slot, path != nullptr ? PlatformFileError()
                                              : PlatformErrorCode(PlatformError::InvalidArgument));
        return FILE_NOT_EXIST;
    }
    DownloadWindow &window = g_portChannels[slot].download;
    window = DownloadWindow{};
    g_portChannels[slot].repairedLines = 0;
    window.file = file;
    record.downloadFile = 1;
    window.firstAddress = kRecordAreaAddress;
    window.position = offset;
    window.end = end;
    window.total = recorded;
    window.armed = true;

    uint32_t baud = LineRateOf(handle);
    // A device that went away cannot repair anything.
    // A device that went away cannot repair anything, and a host that cancelled wants none.
    for (int round = 0; round <= kRepairs && window.position < window.end && !window.failed &&
                        !g_portChannels[slot].portGone && !OperationCancelled(slot);
         ++round)
        RunTransfer(slot, family, handle, window, baud, round > 0);

    bool complete = window.position == window.end && !window.failed;
    g_portChannels[slot].repairedLines = window.repaired;
    g_slotControls[slot].skippedReplies.fetch_add(window.skipped, std::memory_order_relaxed);
    int writeError = window.systemError;
    window = DownloadWindow{};
    record.downloadFile = 0;
    // A file that did not take every byte (a full disk) is no download, whatever the
    // device did.
    bool written = ferror(file) == 0;
    NoteSystemError(slot, writeError);
    written = fclose(file) == 0 && written;
    return complete && written ? API_SUCCESS : FILE_NOT_EXIST;
}

} // namespace

extern "C" int DownloadDevRecordRangeM22Zentrav(int port, ZentravPortHandle handle, int family,
                                                const char *path, uint32_t offset,
                                                uint32_t length) {
    return RunOperation(ValidSlotOf(port),
                        [&] { return DownloadRange(port, handle, family, path, offset, length); });
}

extern "C" int DonwloadDevRecordM22Zentrav(int port, ZentravPortHandle handle, int family,
                                           const char *path) {
    // The whole download keeps its word for other families: done at once, nothing sent.
    if (family != 0) {
        int slot = ValidSlotOf(port);
        if (slot < 0)
            return API_FAIL;
        ClearPacketBuffers(slot);
        return API_SUCCESS;
    }
    return DownloadDevRecordRangeM22Zentrav(port, handle, family, path, 0, 0);
}

extern "C" uint32_t DownloadRepairedLinesM22Zentrav(int port) {
    int slot = ValidSlotOf(port);
    return slot < 0 ? 0 : g_portChannels[slot].repairedLines;
}
