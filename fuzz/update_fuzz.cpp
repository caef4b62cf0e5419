// Arbitrary update files through UpdateFlashData, against a device that echoes every
// byte: a pseudo-terminal whose master side is served by a thread of this process.
//
// The input is the update file itself. It is handed over as a file path (an in-memory
// file named through /proc/self/fd), so the export opens and reads it as it would a file
// on disk. After each run the bytes the device received must be exactly the write
// packets that the file's good children make, up to the first bad one, and the result
// must be the code for the first thing that is wrong with the file. The input may also
// cut the file from the progress callback while the flash runs: the device must then get
// nothing but bytes the file held when their child was read.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include "ZentravComm.h"
#include "link/portchannel.h"

namespace {

constexpr int kSlot = 7;
constexpr size_t kHeadSize = 1184;
constexpr size_t kOffsetsAt = 44;
constexpr size_t kDescriptorSize = 16;
constexpr uint32_t kMaxChildren = 10;
constexpr uint32_t kHeadAddress = 0x080013F0;
constexpr size_t kChunk = 128;
constexpr uint32_t kMaxChildSize = 16u << 20;
// The device side keeps at most this much of one run; a run that sends more is wrong
// anyway (no input is that long), and the cap keeps a bad build from eating memory.
constexpr size_t kReceivedCap = 1 << 22;

int g_master = -1;
int g_deviceSide = -1;
int g_file = -1;
char g_filePath[64];
ZentravPortHandle g_handle = ZENTRAV_INVALID_HANDLE;

std::mutex g_mutex;
std::vector<uint8_t> g_received;

// The device: everything that comes in goes back out unchanged, which acknowledges
// every packet at once.
void Echo() {
    uint8_t buffer[4096];
    for (;;) {
        pollfd p{g_master, POLLIN, 0};
        if (poll(&p, 1, -1) <= 0)
            continue;
        ssize_t n = read(g_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_received.size() + static_cast<size_t>(n) <= kReceivedCap)
                g_received.insert(g_received.end(), buffer, buffer + n);
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(g_master, buffer + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else if (w < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
    }
}

uint32_t Le32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file is cut while the flash runs: byte 4 of the head (not interpreted by the
// format) names the progress report at which it is cut (0: never), bytes 8-11 the length
// it is cut to, modulo the file size + 1.
struct Cut {
    unsigned at = 0;
    size_t length = 0;
};
Cut CutOf(const uint8_t *data, size_t size) {
    Cut cut;
    if (size >= kHeadSize) {
        cut.at = data[4] & 0x0F;
        cut.length = Le32(data + 8) % (size + 1);
    }
    return cut;
}

unsigned g_reports = 0;
Cut g_cut;
void CutOnReport(int) {
    if (++g_reports == g_cut.at && ftruncate(g_file, static_cast<off_t>(g_cut.length)) != 0)
        abort();
}

// What a correct reader sends for this file, and the result it gives. Each child is read
// whole before any of it is sent, so a cut during one child only touches the ones after.
int Expected(const uint8_t *data, size_t size, const Cut &cut, std::vector<uint8_t> &wire) {
    if (size < kHeadSize)
        return UpdateFlashData_OPEN_FILE_FAIL;
    uint32_t children = Le32(data);
    if (children > kMaxChildren)
        return UpdateFlashData_OPEN_FILE_FAIL;
    unsigned reports = 0;
    for (uint32_t i = 0; i < children; ++i) {
        uint64_t offset = Le32(data + kOffsetsAt + 4 * i);
        if (offset + kDescriptorSize > size)
            return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
        const uint8_t *descriptor = data + offset;
        uint32_t address = Le32(descriptor);
        uint32_t length = Le32(descriptor + 4);
        uint32_t checksum = Le32(descriptor + 8);
        uint64_t dataAt = offset + kDescriptorSize;
        if (dataAt + length > size)
            return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
        if (length > kMaxChildSize)
            return UpdateFlashData_OPEN_FILE_FAIL;
        uint32_t sum = 0;
        for (uint32_t k = 0; k < length; ++k)
            sum += data[dataAt + k];
        if (sum != checksum)
            return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
        const uint8_t *from = data + dataAt;
        size_t total = length;
        if (address == kHeadAddress) {
            from = descriptor;
            total += kDescriptorSize;
        }
        for (size_t at = 0; at < total; at += kChunk) {
            size_t piece = std::min(kChunk, total - at);
            wire.push_back(0xA1);
            PutLe32(wire, address + static_cast<uint32_t>(at));
            PutLe32(wire, static_cast<uint32_t>(piece));
            wire.insert(wire.end(), from + at, from + at + piece);
            if (++reports == cut.at && cut.length < size)
                size = cut.length;
        }
    }
    return API_SUCCESS;
}

void Setup() {
    char name[256] = {0};
    if (openpty(&g_master, &g_deviceSide, name, nullptr, nullptr) != 0)
        abort();
    termios tio{};
    if (tcgetattr(g_deviceSide, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(g_deviceSide, TCSANOW, &tio);
    }
    // g_deviceSide stays open: the line never hangs up between runs.
    if (ComportWrapConnectPath(name, 115200, false, &g_handle) != API_SUCCESS)
        abort();
    g_file = memfd_create("update", 0);
    if (g_file < 0)
        abort();
    snprintf(g_filePath, sizeof g_filePath, "/proc/self/fd/%d", g_file);
    std::thread(Echo).detach();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(g_file, 0) != 0 || (size > 0 && pwrite(g_file, data, size, 0) != ssize_t(size)))
        abort();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_received.clear();
    }

    g_cut = CutOf(data, size);
    g_reports = 0;
    RegisterCallback(CutOnReport);
    int result = UpdateFlashData(kSlot, &g_handle, 0, 0, g_filePath, 0);
    UnregisterCallback();

    std::vector<uint8_t> wire;
    int expected = Expected(data, size, g_cut, wire);
    if (result != expected) {
        fprintf(stderr, "update_fuzz: result %d, expected %d\n", result, expected);
        abort();
    }
    std::vector<uint8_t> received;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        received.swap(g_received);
    }
    if (received != wire) {
        fprintf(stderr, "update_fuzz: device got %zu bytes, expected %zu\n", received.size(),
                wire.size());
        abort();
    }
    // The handle stays the caller's; the slot's buffers keep their bounds.
    const PortChannel &channel = g_portChannels[kSlot];
    if (g_handle == ZENTRAV_INVALID_HANDLE || channel.txLength < 0 ||
        static_cast<uint32_t>(channel.txLength) > kTxBufferSize || channel.expectedLength < 0 ||
        static_cast<uint32_t>(channel.expectedLength) > kExpectedReplySize ||
        channel.rxCount > kRxBufferSize)
        abort();
    return 0;
}
