// The serial platform layer: the few operations of the operating system that the port
// access, the exchange engine and the flash reader need. One implementation per system
// (platform_posix.cpp, platform_win32.cpp); nothing above this directory includes a
// system's serial or windowing headers.
#ifndef ZENTRAV_PLATFORM_H
#define ZENTRAV_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "ZentravComm.h"

struct PortChannel;

// The receive event the engine waits for (EV_RXCHAR).
constexpr uint32_t kEventRxChar = 0x0001;

// Driver status block (COMSTAT's counts).
struct PlatformCommStatus {
    uint32_t flags;
    uint32_t inQueue;
    uint32_t outQueue;
};

// Asynchronous request state of one port slot: OVERLAPPED blocks and their events on
// Windows, an armed flag on POSIX. Opaque above the platform layer.
struct PlatformIoRequest {
    alignas(8) unsigned char storage[128];
};

// Port settings as Connect applies them, in the terms of the Windows device control
// block. `native` holds the system's own block as read, so fields that Connect does not
// name keep what the driver reported.
struct PortSettings {
    uint32_t baudRate;
    uint8_t byteSize;   // 8
    uint8_t parity;     // 0 none
    uint8_t stopBits;   // 0 one stop bit
    bool binary;        // fBinary
    bool outxCtsFlow;   // fOutxCtsFlow
    bool outxDsrFlow;   // fOutxDsrFlow
    uint8_t dtrControl; // 1 on
    bool dsrSensitivity;
    bool txContinueOnXoff;
    bool outX;          // XON/XOFF on output
    bool inX;           // XON/XOFF on input
    bool errorChar;     // fErrorChar
    bool nullStrip;     // fNull
    uint8_t rtsControl; // 0 off, 1 on
    bool abortOnError;
    uint16_t xonLim;
    uint16_t xoffLim;
    char xonChar;
    char xoffChar;
    char errorCharValue;
    char eofChar;
    char evtChar;
    alignas(8) unsigned char native[96];
};

// --- Ports -------------------------------------------------------------------------
// The device name of port number n ("COM9", "\\.\COM10"; on POSIX ZENTRAV_COM<n> or the
// default mapping). False when n maps to nothing.
bool PlatformPortName(int portNumber, char *name, size_t size);
// Opens for reading and writing, exclusively, for asynchronous I/O. False on failure.
bool PlatformOpen(const char *name, ZentravPortHandle *handle);
void PlatformSetTimeouts(ZentravPortHandle handle);
bool PlatformSetupQueues(ZentravPortHandle handle, uint32_t inputSize, uint32_t outputSize);
bool PlatformGetState(ZentravPortHandle handle, PortSettings *settings);
bool PlatformSetState(ZentravPortHandle handle, const PortSettings *settings);
// Discards everything queued in both directions and aborts pending requests.
bool PlatformPurge(ZentravPortHandle handle);
bool PlatformClose(ZentravPortHandle handle);
// Port numbers present, as the flash library's enumeration gives them: 0 on success.
int PlatformEnumPorts(unsigned short *list, unsigned short *count);

// --- Exchange --------------------------------------------------------------------------
// Starts sending and returns once the bytes are written; Flush waits until they are sent.
void PlatformWrite(ZentravPortHandle handle, PortChannel *channel, const void *data,
                   uint32_t length);
void PlatformFlush(ZentravPortHandle handle);
// Sets the event mask to EV_RXCHAR alone and starts the receive-event wait; clears
// channel->eventMask.
void PlatformArmReceive(ZentravPortHandle handle, PortChannel *channel);
// Waits at most timeoutMs for the armed wait to complete; on arrival of data sets
// kEventRxChar in channel->eventMask and returns true. A port that has hung up reports
// no event and does not return early (so that a wait loop cannot spin on it).
bool PlatformWaitReceive(ZentravPortHandle handle, PortChannel *channel, uint32_t timeoutMs);
// Bytes waiting in the input queue; also fills channel->commStatus and commErrors.
uint32_t PlatformQueuedBytes(ZentravPortHandle handle, PortChannel *channel);
// Reads up to count bytes that are already waiting; returns the number read.
uint32_t PlatformRead(ZentravPortHandle handle, PortChannel *channel, void *buffer,
                      uint32_t count);

// --- Time and scheduling ----------------------------------------------------------------
uint32_t PlatformTick(); // milliseconds, wraps at 2^32
void PlatformYield();
void PlatformSleep(uint32_t milliseconds);
// The default message pump: Windows dispatches the calling thread's waiting messages;
// POSIX does nothing.
void PlatformPumpMessages();

// --- Text and paths ---------------------------------------------------------------------
// Conversions between the ANSI code page (POSIX: the C locale's character set) and
// UTF-16; the result is malloc'ed (FreeConvertedText releases it) or null.
ZentravWideChar *PlatformAnsiToUtf16(const char *text);
char *PlatformUtf16ToAnsi(const ZentravWideChar *text);
// The download agent file that ReadData loads. False when no path can be formed.
bool PlatformDownloadAgentPath(char *path, size_t size);

#endif
