// Win32 serial platform: a COM port opened for overlapped I/O, configured through its
// device control block, waited on with WaitCommEvent.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

// The overlapped requests of one port slot and what its receive-event wait reported,
// kept in the slot's PlatformPortState. Zero at load; the events are created on first use
// and kept for the life of the process.
struct Win32IoRequest {
    OVERLAPPED wait;     // WaitCommEvent
    OVERLAPPED transfer; // WriteFile and ReadFile, one at a time
    HANDLE waitPort;     // the port the pending wait was started on
    DWORD waitMask;      // written by the system when the wait completes
    BOOL waitPending;
    BOOL received;     // a character has been reported since the last arming
    BOOL gone;         // a request failed as only a removed device's does; reported once
    DWORD systemError; // GetLastError of the last failed request, until taken
    // Manual-reset event that any thread sets to end the slot's waits early; created by
    // whichever thread needs it first, kept for the life of the process.
    HANDLE volatile interruption;
};
static_assert(sizeof(Win32IoRequest) <= sizeof(PlatformPortState::storage),
              "the overlapped requests must fit the slot's platform state");
static_assert(alignof(Win32IoRequest) <= alignof(PlatformPortState),
              "the platform state is not aligned for OVERLAPPED");

// The portable parity and stop-bit values are the DCB's, one up (0 is Keep).
static_assert(static_cast<int>(PortParity::None) - 1 == NOPARITY &&
                  static_cast<int>(PortParity::Space) - 1 == SPACEPARITY,
              "parity values follow the DCB's");
static_assert(static_cast<int>(PortStopBits::One) - 1 == ONESTOPBIT &&
                  static_cast<int>(PortStopBits::Two) - 1 == TWOSTOPBITS,
              "stop-bit values follow the DCB's");

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// A wait on a port that has been closed since it was started is cancelled by the close;
// its completion is only collected, never waited for long.
constexpr DWORD kStaleWaitMs = 100;

Win32IoRequest *RequestOf(PlatformPortState *state) {
    return reinterpret_cast<Win32IoRequest *>(state->storage);
}

// The slot's interruption event; null only when the system has no event to give.
HANDLE InterruptionOf(Win32IoRequest *request) {
    HANDLE event = request->interruption;
    if (event != nullptr)
        return event;
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (created == nullptr)
        return nullptr;
    PVOID previous = InterlockedCompareExchangePointer(
        const_cast<PVOID volatile *>(reinterpret_cast<PVOID volatile *>(&request->interruption)),
        created, nullptr);
    if (previous != nullptr) {
        CloseHandle(created); // another thread was first
        return static_cast<HANDLE>(previous);
    }
    return created;
}

bool IsOpen(ZentravPortHandle handle) {
    return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

// Clears an OVERLAPPED for a new request, keeping (or creating) its manual-reset event.
bool Prepare(OVERLAPPED *request) {
    HANDLE event = request->hEvent;
    if (event == nullptr)
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    memset(request, 0, sizeof *request);
    request->hEvent = event;
    if (event == nullptr)
        return false;
    ResetEvent(event);
    return true;
}

// Collects a pending wait so that its OVERLAPPED and mask can be used again. SetCommMask
// has made a wait on `handle` complete at once.
void CollectPendingWait(ZentravPortHandle handle, Win32IoRequest *request) {
    if (!request->waitPending)
        return;
    DWORD ignored = 0;
    if (request->waitPort == handle)
        GetOverlappedResult(handle, &request->wait, &ignored, TRUE);
    else
        WaitForSingleObject(request->wait.hEvent, kStaleWaitMs);
    request->waitPending = FALSE;
}

// The errors that serial drivers give for every request once their device is gone
// (usbser and the common USB bridges: ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED,
// ERROR_GEN_FAILURE; newer stacks the device errors). ERROR_OPERATION_ABORTED is one only
// where nothing else aborts: a purge aborts pending reads and waits, and Wine aborts the
// first wait after a write.
bool IsRemovalError(DWORD error, bool abortCounts) {
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_IO_DEVICE:
        return true;
    case ERROR_OPERATION_ABORTED:
        return abortCounts;
    default:
        return false;
    }
}

// Starts WaitCommEvent. True when a wait is running or has completed with a character.
bool StartWait(ZentravPortHandle handle, Win32IoRequest *request) {
    SetCommMask(handle, EV_RXCHAR);
    CollectPendingWait(handle, request);
    if (!Prepare(&request->wait))
        return false;
    request->waitMask = 0;
    if (WaitCommEvent(handle, &request->waitMask, &request->wait)) {
        if (request->waitMask & EV_RXCHAR)
            request->received = TRUE;
        return request->received != FALSE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        if (IsRemovalError(error, false)) {
            request->gone = TRUE;
            request->systemError = error;
        }
        return false;
    }
    request->waitPending = TRUE;
    request->waitPort = handle;
    return true;
}

uint32_t InputQueued(ZentravPortHandle handle) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status))
        return 0;
    return status.cbInQue;
}

DWORD Remaining(DWORD start, uint32_t timeoutMs) {
    DWORD elapsed = GetTickCount() - start;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

} // namespace

// --- Ports -------------------------------------------------------------------------------

bool PlatformPortName(int portNumber, char *name, size_t size) {
    if (name == nullptr || size == 0)
        return false;
    // From COM10 on, only the device namespace form opens the port.
    int written = portNumber <= 9 ? snprintf(name, size, "COM%d", portNumber)
                                  : snprintf(name, size, "\\\\.\\COM%d", portNumber);
    return written > 0 && static_cast<size_t>(written) < size;
}

bool PlatformOpen(const char *name, ZentravPortHandle *handle) {
    *handle = INVALID_HANDLE_VALUE;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    *handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    return *handle != INVALID_HANDLE_VALUE;
}

void PlatformSetTimeouts(ZentravPortHandle handle) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 300;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(handle, &timeouts);
}

bool PlatformSetupQueues(ZentravPortHandle handle, uint32_t inputSize, uint32_t outputSize) {
    return SetupComm(handle, inputSize, outputSize) != 0;
}

PortConfigResult PlatformConfigure(ZentravPortHandle handle, const PortConfig &config) {
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return PortConfigResult::ReadFailed;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = config.baudRate;
    if (config.dataBits != 0)
        dcb.ByteSize = config.dataBits;
    // The portable parity and stop-bit values are the DCB's, one up.
    if (config.parity != PortParity::Keep)
        dcb.Parity = static_cast<BYTE>(static_cast<int>(config.parity) - 1);
    if (config.stopBits != PortStopBits::Keep)
        dcb.StopBits = static_cast<BYTE>(static_cast<int>(config.stopBits) - 1);
    if (config.dtr != PortLine::Keep)
        dcb.fDtrControl = config.dtr == PortLine::On ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (config.rts != PortLine::Keep)
        dcb.fRtsControl = config.rts == PortLine::On ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // A named flow control writes every flow field, off included: Wine keeps whatever the
    // driver reported for the fields that a caller leaves alone, which would leave IXON on.
    if (config.flowControl != PortFlowControl::Keep) {
        PortFlowControl flow = config.flowControl;
        dcb.fOutxCtsFlow = flow == PortFlowControl::RtsCts;
        dcb.fOutxDsrFlow = flow == PortFlowControl::DtrDsr;
        dcb.fOutX = flow == PortFlowControl::XonXoff;
        dcb.fInX = flow == PortFlowControl::XonXoff;
        if (flow == PortFlowControl::RtsCts)
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        if (flow == PortFlowControl::DtrDsr)
            dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    }
    if (config.rawBinary) {
        dcb.fBinary = 1;
        dcb.fDsrSensitivity = 0;
        dcb.fTXContinueOnXoff = 0;
        dcb.fErrorChar = 0;
        dcb.fNull = 0;
        dcb.fAbortOnError = 0;
        // XOFF goes out when fewer than XoffLim bytes of the 64 KiB input queue are free,
        // XON when it has drained to XonLim bytes.
        dcb.XonLim = 4096;
        dcb.XoffLim = 1024;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.ErrorChar = 0;
        dcb.EofChar = 0;
        dcb.EvtChar = 0;
    }
    dcb.fDummy2 = 0;
    dcb.wReserved = 0;
    dcb.wReserved1 = 0;
    if (!SetCommState(handle, &dcb))
        return PortConfigResult::WriteFailed;
    // The write time limit was set for 115 200 baud, where a whole packet leaves within
    // it; on a slower line each byte adds its ten bit times, so a write is not cut short.
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(handle, &timeouts)) {
        timeouts.WriteTotalTimeoutMultiplier =
            config.baudRate > 0 && config.baudRate < 115200
                ? (10u * 1000u + config.baudRate - 1) / config.baudRate
                : 0;
        SetCommTimeouts(handle, &timeouts);
    }
    return PortConfigResult::Applied;
}

bool PlatformReadConfig(ZentravPortHandle handle, PortConfig *config) {
    if (config == nullptr)
        return false;
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return false;
    *config = PortConfig{};
    config->baudRate = dcb.BaudRate;
    config->dataBits = dcb.ByteSize;
    config->parity =
        dcb.Parity <= SPACEPARITY ? static_cast<PortParity>(dcb.Parity + 1) : PortParity::Keep;
    config->stopBits = dcb.StopBits <= TWOSTOPBITS ? static_cast<PortStopBits>(dcb.StopBits + 1)
                                                   : PortStopBits::Keep;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        config->flowControl = PortFlowControl::RtsCts;
    else if (dcb.fOutxDsrFlow || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE)
        config->flowControl = PortFlowControl::DtrDsr;
    else if (dcb.fOutX || dcb.fInX)
        config->flowControl = PortFlowControl::XonXoff;
    else
        config->flowControl = PortFlowControl::None;
    config->dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE ? PortLine::On : PortLine::Off;
    config->rts = dcb.fRtsControl != RTS_CONTROL_DISABLE ? PortLine::On : PortLine::Off;
    return true;
}

bool PlatformPurge(ZentravPortHandle handle) {
    return PurgeComm(handle, kPurgeAll) != 0;
}

bool PlatformPurgeInput(ZentravPortHandle handle) {
    return PurgeComm(handle, PURGE_RXCLEAR) != 0;
}

bool PlatformClose(ZentravPortHandle handle) {
    // INVALID_HANDLE_VALUE is also the current-process pseudo-handle, which CloseHandle
    // "closes" successfully; no port is open there.
    if (!IsOpen(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return CloseHandle(handle) != 0;
}

int PlatformEnumPorts(unsigned short *list, unsigned short *count) {
    if (list == nullptr || count == nullptr)
        return -1;
    unsigned short capacity = *count;
    unsigned short written = 0;
    for (int number = 1; number <= 256 && written < capacity; ++number) {
        char name[16];
        char target[1024];
        snprintf(name, sizeof name, "COM%d", number);
        if (QueryDosDeviceA(name, target, sizeof target) != 0 ||
            GetLastError() == ERROR_INSUFFICIENT_BUFFER)
            list[written++] = static_cast<unsigned short>(number);
    }
    *count = written;
    return 0;
}

// --- Exchange ----------------------------------------------------------------------------

uint32_t PlatformWrite(ZentravPortHandle handle, PlatformPortState *state, const void *data,
                       uint32_t length) {
    Win32IoRequest *request = RequestOf(state);
    DWORD written = 0;
    if (data != nullptr && Prepare(&request->transfer) &&
        !WriteFile(handle, data, length, &written, &request->transfer)) {
        written = 0;
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            // Bounded by the write time limit that Connect set, unless the slot is
            // interrupted first: then this thread's own request on the port is cancelled
            // and its completion collected.
            HANDLE events[2] = {request->transfer.hEvent, InterruptionOf(request)};
            DWORD count = events[1] != nullptr ? 2 : 1;
            if (WaitForMultipleObjects(count, events, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIo(handle);
            if (!GetOverlappedResult(handle, &request->transfer, &written, TRUE))
                request->systemError = GetLastError();
        } else {
            request->systemError = error;
        }
    }
    if (written < length && request->systemError == 0)
        request->systemError = ERROR_TIMEOUT;
    return written;
}

void PlatformFlush(ZentravPortHandle handle, PlatformPortState *) {
    FlushFileBuffers(handle);
}

bool PlatformArmReceive(ZentravPortHandle handle, PlatformPortState *state) {
    Win32IoRequest *request = RequestOf(state);
    request->received = FALSE;
    StartWait(handle, request);
    return request->received != FALSE;
}

bool PlatformWaitReceive(ZentravPortHandle handle, PlatformPortState *state, uint32_t timeoutMs) {
    Win32IoRequest *request = RequestOf(state);
    DWORD start = GetTickCount();
    int emptyCompletions = 0;
    for (;;) {
        if (request->received)
            return true;
        if (!request->waitPending) {
            // The wait ended without a character or never started. Wine ends the first
            // wait after a write with ERROR_OPERATION_ABORTED and mask 0 while the reply
            // may already sit in the input queue: start again and trust the queue count.
            bool waiting = StartWait(handle, request);
            if (InputQueued(handle) > 0) {
                request->received = TRUE;
                return true;
            }
            if (!waiting) {
                // No wait possible on this handle: be a quiet line, do not spin.
                Sleep(Remaining(start, timeoutMs));
                return false;
            }
            continue;
        }
        DWORD left = Remaining(start, timeoutMs);
        // A window message posted to this thread also ends the wait, so that the engine's
        // pump handles it at once rather than when the slice is over; so does the slot's
        // interruption, which the engine then finds.
        HANDLE events[2] = {request->wait.hEvent, InterruptionOf(request)};
        DWORD count = events[1] != nullptr ? 2 : 1;
        DWORD outcome = MsgWaitForMultipleObjects(count, events, FALSE, left, QS_ALLINPUT);
        if (count == 2 && outcome == WAIT_OBJECT_0 + 1)
            return false;
        if (outcome == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            BOOL completed = GetOverlappedResult(handle, &request->wait, &ignored, FALSE);
            request->waitPending = FALSE;
            if (completed && (request->waitMask & EV_RXCHAR)) {
                request->received = TRUE;
                return true;
            }
            if (Remaining(start, timeoutMs) == 0)
                return false;
            // A port that keeps aborting its waits must not make this loop spin.
            if (++emptyCompletions > 1)
                Sleep(1);
            continue;
        }
        if (outcome == WAIT_TIMEOUT || outcome == WAIT_OBJECT_0 + count) {
            // A character that came while the wait was being started raises no event.
            if (InputQueued(handle) > 0) {
                request->received = TRUE;
                return true;
            }
            return false;
        }
        Sleep(Remaining(start, timeoutMs));
        return false;
    }
}

bool PlatformPortGone(ZentravPortHandle handle, PlatformPortState *state) {
    Win32IoRequest *request = RequestOf(state);
    bool gone = request->gone != FALSE;
    request->gone = FALSE;
    if (!IsOpen(handle))
        return gone;
    // The status query is answered by any port that is still there, quiet or not.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) {
        DWORD error = GetLastError();
        if (IsRemovalError(error, true)) {
            gone = true;
            request->systemError = error;
        }
    }
    return gone;
}

// ClearCommError also clears the driver's error flags; the engine has no use for them.
uint32_t PlatformQueuedBytes(ZentravPortHandle handle) {
    return InputQueued(handle);
}

uint32_t PlatformRead(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                      uint32_t count) {
    Win32IoRequest *request = RequestOf(state);
    DWORD got = 0;
    if (buffer != nullptr && count > 0 && Prepare(&request->transfer) &&
        !ReadFile(handle, buffer, count, &got, &request->transfer)) {
        got = 0;
        DWORD error = GetLastError();
        // The bytes are already queued; the read time limit bounds the rest.
        if (error == ERROR_IO_PENDING &&
            !GetOverlappedResult(handle, &request->transfer, &got, TRUE)) {
            got = 0;
            error = GetLastError();
        }
        if (error != ERROR_IO_PENDING && IsRemovalError(error, false))
            request->gone = TRUE;
        if (error != ERROR_IO_PENDING)
            request->systemError = error;
    }
    return got > count ? count : got;
}

uint32_t PlatformReadQueued(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                            uint32_t room, uint32_t *given) {
    // ReadFile waits for all it was asked for (up to the read time limit): it is asked
    // for no more than the queue holds.
    uint32_t queued = room > 0 ? InputQueued(handle) : 0;
    uint32_t count = queued < room ? queued : room;
    if (given != nullptr)
        *given = count;
    return count > 0 ? PlatformRead(handle, state, buffer, count) : 0;
}

// --- Interruption and system errors ----------------------------------------------------------

void PlatformInterrupt(PlatformPortState *state) {
    HANDLE event = InterruptionOf(RequestOf(state));
    if (event != nullptr)
        SetEvent(event);
}

void PlatformClearInterrupt(PlatformPortState *state) {
    HANDLE event = RequestOf(state)->interruption;
    if (event != nullptr)
        ResetEvent(event);
}

int PlatformTakeSystemError(PlatformPortState *state) {
    Win32IoRequest *request = RequestOf(state);
    DWORD error = request->systemError;
    request->systemError = 0;
    return static_cast<int>(error);
}

int PlatformLastSystemError() {
    return static_cast<int>(GetLastError());
}

int PlatformFileError() {
    unsigned long code = _doserrno;
    return code != 0 ? static_cast<int>(code) : static_cast<int>(GetLastError());
}

int PlatformErrorCode(PlatformError error) {
    switch (error) {
    case PlatformError::NoDevice:
        return ERROR_FILE_NOT_FOUND;
    case PlatformError::InvalidArgument:
        return ERROR_INVALID_PARAMETER;
    case PlatformError::NotExecutable:
        return ERROR_BAD_FORMAT;
    }
    return ERROR_INVALID_PARAMETER;
}

// --- Time and scheduling -----------------------------------------------------------------

uint32_t PlatformTick() {
    return GetTickCount();
}
void PlatformYield() {
    SwitchToThread();
}
void PlatformSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

void PlatformPumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        // Messages of ANSI windows are fetched and dispatched in their own form.
        bool unicode = message.hwnd == nullptr || IsWindowUnicode(message.hwnd);
        BOOL got = unicode ? PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)
                           : PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
        if (!got)
            break;
        if (message.message == WM_QUIT) {
            // The host's own loop must still see it to end.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        if (unicode)
            DispatchMessageW(&message);
        else
            DispatchMessageA(&message);
    }
}

// --- Text and paths ----------------------------------------------------------------------

ZentravWideChar *PlatformAnsiToUtf16(const char *text) {
    if (text == nullptr)
        return nullptr;
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1)
        return nullptr;
    wchar_t *wide = static_cast<wchar_t *>(malloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (wide == nullptr)
        return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, units) != units) {
        free(wide);
        return nullptr;
    }
    return wide;
}

char *PlatformUtf16ToAnsi(const ZentravWideChar *text) {
    if (text == nullptr)
        return nullptr;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return nullptr;
    char *narrow = static_cast<char *>(malloc(static_cast<size_t>(bytes)));
    if (narrow == nullptr)
        return nullptr;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, bytes, nullptr, nullptr) != bytes) {
        free(narrow);
        return nullptr;
    }
    return narrow;
}

bool PlatformDownloadAgentPath(char *path, size_t size) {
    static const char kAgentPath[] = "c:\\0Temp\\M22&M22MA\\DlDa.bin";
    if (path == nullptr || size < sizeof kAgentPath)
        return false;
    memcpy(path, kAgentPath, sizeof kAgentPath);
    return true;
}

// --- Files -------------------------------------------------------------------------------

FILE *PlatformCreateOutputFile(const char *path) {
    return path != nullptr ? fopen(path, "wb") : nullptr;
}
