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

// XON/XOFF both ways with RTS raised; DTR stays on and hardware handshake off.
void ApplyFlowControl(PortSettings *settings) {
    settings->outX = true;
    settings->inX = true;
    settings->rtsControl = 1;
    settings->dtrControl = 1;
    settings->outxCtsFlow = false;
    settings->outxDsrFlow = false;
}

void ApplyConnectSettings(PortSettings *settings, int baud, bool flow) {
    settings->baudRate = static_cast<uint32_t>(baud);
    settings->byteSize = 8;
    settings->parity = 0;
    settings->stopBits = 0;
    settings->binary = true;
    settings->outxCtsFlow = false;
    settings->outxDsrFlow = false;
    settings->dtrControl = 1;
    settings->dsrSensitivity = false;
    settings->txContinueOnXoff = false;
    settings->outX = false;
    settings->inX = false;
    settings->errorChar = false;
    settings->nullStrip = false;
    settings->rtsControl = 0;
    settings->abortOnError = false;
    settings->xonLim = 4096;
    settings->xoffLim = 1024;
    settings->xonChar = 0x11;
    settings->xoffChar = 0x13;
    settings->errorCharValue = 0;
    settings->eofChar = 0;
    settings->evtChar = 0;
    if (flow)
        ApplyFlowControl(settings);
}

int ConnectByName(const char *name, int baud, bool flow, ZentravPortHandle *handle) {
    if (!PlatformOpen(name, handle)) {
        *handle = ZENTRAV_INVALID_HANDLE;
        return kCreateFail;
    }
    PlatformSetTimeouts(*handle);
    if (!PlatformSetupQueues(*handle, kInputQueueSize, kOutputQueueSize))
        return CloseAfterFailure(handle, kSetupFail);
    PortSettings settings;
    memset(&settings, 0, sizeof settings);
    if (!PlatformGetState(*handle, &settings))
        return CloseAfterFailure(handle, kGetStateFail);
    ApplyConnectSettings(&settings, baud, flow);
    if (!PlatformSetState(*handle, &settings))
        return CloseAfterFailure(handle, kSetStateFail);
    if (!PlatformPurge(*handle))
        return CloseAfterFailure(handle, kPurgeFail);
    return kSuccess;
}

} // namespace

extern "C" {

int ComportWrapEnumComList(unsigned short *list, unsigned short *count) {
    return ConnectComport::EnumComList(list, count);
}

int ComportWrapConnect(int port, int baud, bool flow, ZentravPortHandle *handle) {
    return ConnectComport::Connect(port, baud, flow, handle);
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
    PortSettings settings;
    memset(&settings, 0, sizeof settings);
    if (!PlatformGetState(*handle, &settings))
        return CloseAfterFailure(handle, kGetStateFail);
    settings.baudRate = static_cast<uint32_t>(baud);
    // Without the switch the rest stays as read, so flow control stays as Connect left it.
    if (flow)
        ApplyFlowControl(&settings);
    if (!PlatformSetState(*handle, &settings))
        return CloseAfterFailure(handle, kSetStateFail);
    if (!PlatformPurge(*handle))
        return CloseAfterFailure(handle, kPurgeFail);
    return kSuccess;
}

int ConnectComport::GetBaudRate(ZentravPortHandle handle, int *baud) {
    PortSettings settings;
    memset(&settings, 0, sizeof settings);
    if (!PlatformGetState(handle, &settings)) {
        PlatformClose(handle);
        return kGetStateFail;
    }
    if (baud == nullptr)
        return kGetStateFail; // nowhere to put the rate; the port stays open
    *baud = static_cast<int>(settings.baudRate);
    return kSuccess;
}

int ConnectComport::EnumComList(unsigned short *list, unsigned short *count) {
    if (count == nullptr)
        return 0;
    *count = static_cast<unsigned short>(MAX_COM_NUMBER);
    return PlatformEnumPorts(list, count) == 0 ? 1 : 0;
}
