// Serial port access: opening and configuring a port for the exchange engine, its baud
// rate, the list of ports present, and closing.
#include <cstring>

#include "ZentravComm.h"
#include "platform/platform.h"

namespace {

constexpr int kSuccess = 1;
constexpr int kCreateFail = ConnectComPort_CREATE_COMPORT_FAIL;
constexpr int kGetStateFail = ConnectComPort_GET_COMPORT_STATE_FAIL;
constexpr int kSetStateFail = ConnectComPort_SET_COMPORT_STATE_FAIL;
constexpr int kSetupFail = ConnectComPort_SETUP_COMPORT_FAIL;
constexpr int kPurgeFail = ConnectComPort_PURGE_COMPORT_FAIL;

constexpr size_t kPortNameSize = 260;
constexpr uint32_t kInputQueueSize = 65536;
constexpr uint32_t kOutputQueueSize = 4096;

// Every failure after the open leaves the port closed and the host's variable invalid.
int CloseAfterFailure(ZentravPortHandle *handle, int code) {
    PlatformClose(*handle);
    *handle = ZENTRAV_INVALID_HANDLE;
    return code;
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
    return kSuccess;
}

int ConnectByName(const char *name, int baud, bool flow, ZentravPortHandle *handle) {
    if (!PlatformOpen(name, handle)) {
        *handle = ZENTRAV_INVALID_HANDLE;
        return kCreateFail;
    }
    PlatformSetTimeouts(*handle);
    if (!PlatformSetupQueues(*handle, kInputQueueSize, kOutputQueueSize))
        return CloseAfterFailure(handle, kSetupFail);
    return Configure(handle, ConnectConfig(baud, flow));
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
    if (handle == nullptr)
        return kCreateFail;
    return ConnectByName(path, baud, flow, handle);
}

int ComportWrapDisconnect(ZentravPortHandle handle) {
    return PlatformClose(handle) ? 1 : 0;
}

} // extern "C"

const int ConnectComport::COMPORT_STATUS_SIZE = 32;
const int ConnectComport::MAX_COM_NUMBER = 256;

ConnectComport::ConnectComport() {}
ConnectComport::~ConnectComport() {}

int ConnectComport::Connect(int port, int baud, bool flow, ZentravPortHandle *handle) {
    if (handle == nullptr)
        return kCreateFail;
    char name[kPortNameSize];
    memset(name, 0, sizeof name);
    if (!PlatformPortName(port, name, sizeof name)) {
        *handle = ZENTRAV_INVALID_HANDLE;
        return kCreateFail;
    }
    return ConnectByName(name, baud, flow, handle);
}

int ConnectComport::SetBaudRate(ZentravPortHandle *handle, int baud, bool flow) {
    if (handle == nullptr)
        return kGetStateFail;
    // Without the switch flow control stays as Connect left it.
    return Configure(handle, RateConfig(baud, flow));
}

int ConnectComport::GetBaudRate(ZentravPortHandle handle, int *baud) {
    PortConfig config{};
    if (!PlatformReadConfig(handle, &config)) {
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
