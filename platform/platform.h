// The serial platform layer: the few operations of the operating system that the port
// access, the exchange engine and the flash reader need. One implementation per system
// (platform_posix.cpp, platform_win32.cpp); nothing above this directory includes a
// system's serial or windowing headers.
#ifndef ZENTRAV_PLATFORM_H
#define ZENTRAV_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ZentravComm.h"

// What the platform keeps of one port slot between calls of an exchange: on Windows the
// overlapped requests, the pending receive-event wait and the event it reported; on
// POSIX whether a read found the device gone. The slot's PortChannel holds one; zero at load,
// opaque above this layer.
struct PlatformPortState {
    alignas(8) unsigned char storage[128];
};

// --- Port configuration ------------------------------------------------------------------
// A port's line settings in portable terms, as libserialport's sp_port_config has them.
// Every field but the rate has a Keep value (0, so a zero-filled config keeps everything
// but the rate): the port keeps what it has there.
enum class PortParity : uint8_t { Keep, None, Odd, Even, Mark, Space };
enum class PortStopBits : uint8_t { Keep, One, OneAndHalf, Two };
enum class PortFlowControl : uint8_t { Keep, None, XonXoff, RtsCts, DtrDsr };
enum class PortLine : uint8_t { Keep, Off, On };

struct PortConfig {
    uint32_t baudRate; // bits per second, passed to the driver; always applied
    uint8_t dataBits;  // 5 to 8; 0 keeps the port's
    PortParity parity;
    PortStopBits stopBits;
    PortFlowControl flowControl; // XonXoff: both directions
    PortLine dtr;
    PortLine rts; // not used while RtsCts flow control drives the line
    // Resets the line's own processing to raw binary, with XON 0x11 and XOFF 0x13 for
    // XON/XOFF flow control (what Connect asks for). False leaves the port's as it is;
    // POSIX switches the terminal's processing off on every change in any case, since a
    // line discipline left on would rewrite the bytes.
    bool rawBinary;
};

// Which half of PlatformConfigure failed.
enum class PortConfigResult { Applied, ReadFailed, WriteFailed };

// --- Ports -------------------------------------------------------------------------
// The device name of port number n ("COM9", "\\.\COM10"; on POSIX ZENTRAV_COM<n> or the
// default mapping). False when n maps to nothing.
bool PlatformPortName(int portNumber, char *name, size_t size);
// Opens for reading and writing, exclusively, for asynchronous I/O. POSIX also asks the
// driver for low-latency mode where it has one (PlatformClose undoes it). False on
// failure.
bool PlatformOpen(const char *name, ZentravPortHandle *handle);
void PlatformSetTimeouts(ZentravPortHandle handle);
bool PlatformSetupQueues(ZentravPortHandle handle, uint32_t inputSize, uint32_t outputSize);
// Reads the port's settings, changes what `config` names and writes them back: one read
// and one write of the system's settings block, so that every field it does not name
// keeps what the driver reported. A rate the line does not run at counts as a failed
// write.
PortConfigResult PlatformConfigure(ZentravPortHandle handle, const PortConfig &config);
// The port's settings as the driver reports them, every field named (rawBinary false).
// False when they cannot be read.
bool PlatformReadConfig(ZentravPortHandle handle, PortConfig *config);
// Discards everything queued in both directions and aborts pending requests.
bool PlatformPurge(ZentravPortHandle handle);
// Discards what waits in the input queue only.
bool PlatformPurgeInput(ZentravPortHandle handle);
bool PlatformClose(ZentravPortHandle handle);
// Port numbers present, as the flash library's enumeration gives them: 0 on success.
int PlatformEnumPorts(unsigned short *list, unsigned short *count);

// --- Exchange --------------------------------------------------------------------------
// Sends `length` bytes and returns how many were written, waiting at most the write time
// limit for room; Flush waits until they are sent (POSIX: for no longer than the line
// needs for them when flow control may hold the output, so that a peer that sent XOFF
// and never XON cannot block the caller; `state` keeps what the port's settings say).
uint32_t PlatformWrite(ZentravPortHandle handle, PlatformPortState *state, const void *data,
                       uint32_t length);
void PlatformFlush(ZentravPortHandle handle, PlatformPortState *state);
// Sets the event mask to EV_RXCHAR alone and starts the receive-event wait. True when
// that wait has already reported a character.
bool PlatformArmReceive(ZentravPortHandle handle, PlatformPortState *state);
// Waits at most timeoutMs for the armed wait to report a character; true when one came.
// A port that has hung up reports none and does not return early (so that a wait loop
// cannot spin on it).
bool PlatformWaitReceive(ZentravPortHandle handle, PlatformPortState *state, uint32_t timeoutMs);
// True when the port reports that its device has gone: unplugged, or the far end of a
// pseudo-terminal closed (POSIX: a hang-up, or a read that gave end of file, EIO or
// ENXIO; Windows: the errors a removed device's driver gives). A quiet line is not gone.
// A read failure noted in `state` is reported once. The system's error for it is noted
// in `state` (PlatformTakeSystemError).
bool PlatformPortGone(ZentravPortHandle handle, PlatformPortState *state);
// Bytes waiting in the input queue.
uint32_t PlatformQueuedBytes(ZentravPortHandle handle);
// Reads up to count bytes that are already waiting; returns the number read.
uint32_t PlatformRead(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                      uint32_t count);
// Reads what waits in the input queue, at most `room` bytes, without waiting for more:
// the status query and the read of what it reported (Windows), or one read of a port that
// never blocks (POSIX, where asking first would only cost a system call). `given` gets how
// much of the buffer the read was given: a read that failed may have written there.
uint32_t PlatformReadQueued(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                            uint32_t room, uint32_t *given);

// --- Interruption and system errors -------------------------------------------------------
// Makes the slot's receive wait and write return early, now and until the interruption is
// cleared: the caller checks why. Any thread may interrupt; only the thread that runs the
// slot's exchange clears.
void PlatformInterrupt(PlatformPortState *state);
void PlatformClearInterrupt(PlatformPortState *state);
// The system's error (errno, GetLastError) of the last call on `state` that failed (a
// write, a read, a port found gone), and forgets it; 0 when none failed since.
int PlatformTakeSystemError(PlatformPortState *state);
// The calling thread's system error right after a call without a state (open, configure,
// purge, close) reported a failure: each keeps it intact through its own clean-up.
int PlatformLastSystemError();
// The system's error behind a failed file open, read or write of the C library: errno on
// POSIX; on Windows the system's code that the run-time library saw (_doserrno), so that
// a host reads every error of the library in one kind of code.
int PlatformFileError();
// The codes the library reports for failures it finds itself.
enum class PlatformError { NoDevice, InvalidArgument, NotExecutable };
int PlatformErrorCode(PlatformError error);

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

// --- Files -------------------------------------------------------------------------------
// A conversion's output, opened as fopen(path, "wb") opens it (created with the usual mode,
// or emptied), for binary writing. POSIX does not truncate a file that is empty already: on
// ext4 a truncation makes the close write the whole new content back at once (what it does
// for files rewritten in place), and the close then waits for the disk. Null with errno
// set on failure.
FILE *PlatformCreateOutputFile(const char *path);

#endif
