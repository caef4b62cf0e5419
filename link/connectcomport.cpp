// Serial port access: opening and configuring a port for the exchange engine, its baud
// rate, the list of ports present, and closing.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "ZentravComm.h"
#include "link/portchannel.h"
#include "link/slotcontrol.h"
#include "platform/platform.h"

namespace {

// The rates of the ports the library opened, for the time limits of the exchanges. A
// host may open and close ports on several threads at once: each entry is claimed and
// released atomically. A key is the handle plus one, so that 0 (the invalid handle) marks
// a free entry.
struct LineRateEntry {
    std::atomic<intptr_t> key;
    std::atomic<uint32_t> rate;
};
constexpr int kLineRateEntries = 64;
LineRateEntry g_lineRates[kLineRateEntries];
// Counts every note, so that the slots' copies of a rate know when to look again.
std::atomic<uint32_t> g_lineRateNotes{1};

intptr_t KeyOf(ZentravPortHandle handle) {
#if defined(_WIN32)
    return reinterpret_cast<intptr_t>(handle) + 1;
#else
    return static_cast<intptr_t>(handle) + 1;
#endif
}

constexpr int kSuccess = 1;
constexpr int kCreateFail = ConnectComPort_CREATE_COMPORT_FAIL;
constexpr int kGetStateFail = ConnectComPort_GET_COMPORT_STATE_FAIL;
constexpr int kSetStateFail = ConnectComPort_SET_COMPORT_STATE_FAIL;
constexpr int kSetupFail = ConnectComPort_SETUP_COMPORT_FAIL;
constexpr int kPurgeFail = ConnectComPort_PURGE_COMPORT_FAIL;

constexpr size_t kPortNameSize = 260;
constexpr uint32_t kInputQueueSize = 65536;
constexpr uint32_t kOutputQueueSize = 4096;

// A device may still be sending when the port opens: a download that a host which died
// had asked for, the rest of a burst. None of it answers this host, and the line has to
// be quiet this long before it is handed over. A device that streams on and on is not
// waited out beyond the limit: each operation's steps then skip what does not answer them.
constexpr uint32_t kOpenQuietMs = 50;
constexpr uint32_t kOpenQuietLimitMs = 500;
constexpr uint32_t kOpenQuietPollMs = 5;

// Every failure after the open leaves the port closed and the host's variable invalid;
// the system's error for the failure survives the close.
int CloseAfterFailure(ZentravPortHandle *handle, int code) {
    NotePortError(PlatformLastSystemError());
    NoteLineRate(*handle, 0);
    PlatformClose(*handle);
    *handle = ZENTRAV_INVALID_HANDLE;
    return code;
}

void DiscardUntilQuiet(ZentravPortHandle handle) {
    const uint32_t start = PlatformTick();
    uint32_t lastHeard = start;
    for (;;) {
        uint32_t now = PlatformTick();
        if (now - lastHeard >= kOpenQuietMs || now - start >= kOpenQuietLimitMs)
            return;
        if (PlatformQueuedBytes(handle) > 0) {
            PlatformPurgeInput(handle);
            lastHeard = PlatformTick();
        }
        PlatformSleep(kOpenQuietPollMs);
    }
}

// The line Connect sets up: raw 8N1, DTR on, no hardware handshake; the flow-control
// switch adds XON/XOFF both ways and raises RTS.
PortConfig ConnectConfig(int baud, bool flow) {
    PortConfig config{};
    config.baudRate = static_cast<uint32_t>(baud);
    config.dataBits = 8;
    config.parity = PortParity::None;
    config.stopBits = PortStopBits::One;
    config.flowControl = flow ? PortFlowControl::XonXoff : PortFlowControl::None;
    config.dtr = PortLine::On;
    config.rts = flow ? PortLine::On : PortLine::Off;
    config.rawBinary = true;
    return config;
}

// A new rate; the rest of the line stays as it is unless the switch turns XON/XOFF on.
PortConfig RateConfig(int baud, bool flow) {
    PortConfig config{};
    config.baudRate = static_cast<uint32_t>(baud);
    if (flow) {
        config.flowControl = PortFlowControl::XonXoff;
        config.dtr = PortLine::On;
        config.rts = PortLine::On;
    }
    return config;
}

// Applies `config`; a failure closes the port, as every failure after the open does.
int Configure(ZentravPortHandle *handle, const PortConfig &config) {
    switch (PlatformConfigure(*handle, config)) {
    case PortConfigResult::Applied:
        break;
    case PortConfigResult::ReadFailed:
        return CloseAfterFailure(handle, kGetStateFail);
    case PortConfigResult::WriteFailed:
        return CloseAfterFailure(handle, kSetStateFail);
    }
    if (!PlatformPurge(*handle))
        return CloseAfterFailure(handle, kPurgeFail);
    NoteLineRate(*handle, config.baudRate);
    return kSuccess;
}

int ConnectByName(const char *name, int baud, bool flow, ZentravPortHandle *handle) {
    NotePortError(0);
    if (!PlatformOpen(name, handle)) {
        NotePortError(PlatformLastSystemError());
        *handle = ZENTRAV_INVALID_HANDLE;
        return kCreateFail;
    }
    PlatformSetTimeouts(*handle);
    if (!PlatformSetupQueues(*handle, kInputQueueSize, kOutputQueueSize))
        return CloseAfterFailure(handle, kSetupFail);
    int result = Configure(handle, ConnectConfig(baud, flow));
    if (result == kSuccess)
        DiscardUntilQuiet(*handle);
    return result;
}

void StoreLineRate(intptr_t key, uint32_t rate) {
    for (LineRateEntry &entry : g_lineRates) {
        if (entry.key.load(std::memory_order_acquire) != key)
            continue;
        if (rate != 0) {
            entry.rate.store(rate, std::memory_order_release);
        } else {
            entry.rate.store(0, std::memory_order_release);
            entry.key.store(0, std::memory_order_release);
        }
        return;
    }
    if (rate == 0)
        return;
    for (LineRateEntry &entry : g_lineRates) {
        intptr_t free = 0;
        if (entry.key.compare_exchange_strong(free, key, std::memory_order_acq_rel)) {
            entry.rate.store(rate, std::memory_order_release);
            return;
        }
    }
    // More ports open than entries: LineRateOf asks the driver for this one.
}

} // namespace

extern "C" {

int ComportWrapEnumComList(unsigned short *list, unsigned short *count) {
    return ConnectComport::EnumComList(list, count);
}

int ComportWrapConnect(int port, int baud, bool flow, ZentravPortHandle *handle) {
    return ConnectComport::Connect(port, baud, flow, handle);
}

int ComportWrapPortPath(int port, char *path, int size) {
    if (path == nullptr || size <= 0)
        return 0;
    path[0] = '\0';
    // Windows would make "COM0" of any number; no port has one below 1.
    if (port <= 0 || !PlatformPortName(port, path, static_cast<size_t>(size))) {
        path[0] = '\0';
        return 0;
    }
    return 1;
}

int ComportWrapConnectPath(const char *path, int baud, bool flow, ZentravPortHandle *handle) {
    if (handle == nullptr) {
        NotePortError(PlatformErrorCode(PlatformError::InvalidArgument));
        return kCreateFail;
    }
    return ConnectByName(path, baud, flow, handle);
}

int ComportWrapDisconnect(ZentravPortHandle handle) {
    NoteLineRate(handle, 0);
    return PlatformClose(handle) ? 1 : 0;
}

} // extern "C"

uint32_t LineRateNotes() {
    return g_lineRateNotes.load(std::memory_order_acquire);
}

void NoteLineRate(ZentravPortHandle handle, uint32_t rate) {
    if (handle == ZENTRAV_INVALID_HANDLE)
        return;
    StoreLineRate(KeyOf(handle), rate);
    // Counted after the store: a slot that read the count before it looks again.
    g_lineRateNotes.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t LineRateOf(ZentravPortHandle handle) {
    if (handle == ZENTRAV_INVALID_HANDLE)
        return kReferenceBaud;
    const intptr_t key = KeyOf(handle);
    for (const LineRateEntry &entry : g_lineRates) {
        if (entry.key.load(std::memory_order_acquire) != key)
            continue;
        uint32_t rate = entry.rate.load(std::memory_order_acquire);
        if (rate != 0)
            return rate;
    }
    PortConfig config{};
    if (PlatformReadConfig(handle, &config) && config.baudRate != 0)
        return config.baudRate;
    return kReferenceBaud;
}

const int ConnectComport::COMPORT_STATUS_SIZE = 32;
const int ConnectComport::MAX_COM_NUMBER = 256;

ConnectComport::ConnectComport() {}
ConnectComport::~ConnectComport() {}

int ConnectComport::Connect(int port, int baud, bool flow, ZentravPortHandle *handle) {
    if (handle == nullptr) {
        NotePortError(PlatformErrorCode(PlatformError::InvalidArgument));
        return kCreateFail;
    }
    char name[kPortNameSize];
    memset(name, 0, sizeof name);
    if (!PlatformPortName(port, name, sizeof name)) {
        // The number stands for no device at all.
        NotePortError(PlatformErrorCode(PlatformError::NoDevice));
        *handle = ZENTRAV_INVALID_HANDLE;
        return kCreateFail;
    }
    return ConnectByName(name, baud, flow, handle);
}

int ConnectComport::SetBaudRate(ZentravPortHandle *handle, int baud, bool flow) {
    NotePortError(0);
    if (handle == nullptr) {
        NotePortError(PlatformErrorCode(PlatformError::InvalidArgument));
        return kGetStateFail;
    }
    // Without the switch flow control stays as Connect left it.
    return Configure(handle, RateConfig(baud, flow));
}

int ConnectComport::GetBaudRate(ZentravPortHandle handle, int *baud) {
    PortConfig config{};
    if (!PlatformReadConfig(handle, &config)) {
        NoteLineRate(handle, 0);
        PlatformClose(handle);
        return kGetStateFail;
    }
    if (baud == nullptr)
        return kGetStateFail; // nowhere to put the rate; the port stays open
    *baud = static_cast<int>(config.baudRate);
    return kSuccess;
}

int ConnectComport::EnumComList(unsigned short *list, unsigned short *count) {
    if (count == nullptr)
        return 0;
    *count = static_cast<unsigned short>(MAX_COM_NUMBER);
    return PlatformEnumPorts(list, count) == 0 ? 1 : 0;
}
