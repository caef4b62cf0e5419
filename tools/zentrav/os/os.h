// What the tool needs of its operating system beyond the C and C++ libraries: file modes
// and links, terminals, signals, child processes, the time zone of a conversion. One
// implementation per system (os_posix.cpp, os_win32.cpp), as platform/ has for the
// ports; no other file of the tool asks which system it is built for. Plain results
// (errno set where a call fails), no failures of the tool's own: the callers word them.
#ifndef ZENTRAV_OS_H
#define ZENTRAV_OS_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zentrav {
namespace os {

// --- Files -------------------------------------------------------------------------------

// True when the caller may write to path (a file or a folder).
bool Writable(const std::string &path);
// Size in bytes, or -1.
long long FileSize(const std::string &path);
// Where scratch files go: $TMPDIR (POSIX, else /tmp), $TEMP (Windows, else ".").
std::string ScratchFolder();
// Creates a new empty file named base + a unique ending and returns its name; "" (errno
// set) when none can be made. keepPrivate: readable by the caller only; otherwise it has
// the mode a new file of the user's gets.
std::string CreateUniqueFile(const std::string &base, bool keepPrivate);
// Places `from` at `to` only when nothing is there, so that a name taken in the meantime
// is not replaced.
bool RenameNoReplace(const std::string &from, const std::string &to);

// A symbolic link on path (or on a link it leads to) that the kernel's
// fs.protected_symlinks rule would not follow: in a sticky world-writable folder, owned by
// neither the caller nor the folder's owner.
struct ForeignLink {
    std::string at;     // the link
    std::string folder; // its folder
    unsigned long owner = 0;
};
bool FindForeignLink(const std::string &path, ForeignLink &link);

// The free bytes of the file system of folder, as the caller may use them (all of them for
// root); false when it cannot tell.
bool FreeBytesIn(const std::string &folder, unsigned long long &bytes);

// Opens a regular file for binary reading without blocking on what is not one (a FIFO
// put in place of a checked file); null with errno set otherwise.
FILE *OpenRegularFile(const std::string &path);
// As OpenRegularFile, and only a file of the caller's, not through a symbolic link. Null
// with the reason in `why` ("it is a symbolic link", "it belongs to another user (uid
// 65534)"), or with `why` empty and errno set.
FILE *OpenOwnFile(const std::string &path, std::string &why);

// A name under which this process (and a child it starts) can open the pipe, FIFO or
// character device that descriptor is open on, to write there straight: POSIX's
// /proc/self/fd/N. "" for anything else (a regular file, a socket), and where there is no
// such name (Windows).
std::string StreamPathOf(int descriptor);

// Async-signal-safe: removes path; writes text to standard error.
void RemoveFileForSignal(const char *path);
void WriteErrorForSignal(const char *text, size_t length);

// --- Terminals ---------------------------------------------------------------------------

bool IsTerminal(int descriptor);
// The width of the terminal on standard error; false when it is none.
bool ErrorTerminalColumns(int &columns);

// --- Signals -----------------------------------------------------------------------------

// Sends handler Ctrl-C, SIGTERM, SIGHUP and the grace alarm (what the system has of them).
void InstallSignalHandlers(void (*handler)(int));
// After a first signal: the grace alarm rings in `seconds` (POSIX); Windows has no alarm
// and puts the handler back in place for a second signal.
void ArmGrace(unsigned seconds, int signal, void (*handler)(int));
bool IsGraceAlarm(int signal);
// Holds further signals and the grace alarm off: the ending runs in ordinary context.
void HoldSignals();
// Ends this process by the signal that ended a child of its, where the system has signals:
// a child that wrote into a closed pipe (SIGPIPE) ends the command as quietly as if the
// command had written there itself. Returns where there are none (Windows).
void EndBySignal(int signal);
// True for the signal of a write into a pipe that nobody reads any more.
bool IsBrokenPipeSignal(int signal);
// Async-signal-safe: asks process id to end (SIGTERM); nothing where there is no such id.
void AskToEnd(long id);
// Async-signal-safe: keeps temporary (when it holds any byte) as partial, if that name is
// free.
void KeepForSignal(const char *temporary, const char *partial);

// --- Child processes ---------------------------------------------------------------------

enum class ChildStream { kInherit, kNull, kPipe };

struct ChildSpec {
    // The program, with its name as the first argument; found on PATH with searchPath.
    std::string program;
    bool searchPath = false;
    std::vector<std::string> args;
    // Instead of a program: run in the child (a copy of this process), its result the
    // exit status.
    std::function<int()> work;
    // NAME=VALUE: the child's whole environment; empty keeps this one's.
    std::vector<std::string> environment;
    ChildStream input = ChildStream::kInherit;
    ChildStream output = ChildStream::kInherit; // kPipe: read from Child::output
    ChildStream errors = ChildStream::kInherit;
    // Linux: the child gets SIGTERM when this process ends.
    bool endWithParent = false;
};

struct Child {
    long id = -1;
    int output = -1; // the reading end of a ChildStream::kPipe output
};

// Starts a child as spec says; false (errno set) when it cannot. Windows has none.
bool StartChild(const ChildSpec &spec, Child &child);

struct ChildEnd {
    bool exited = false; // else ended by a signal
    int status = 0;      // the exit status, or the signal
};
// Waits for the child to end; false (errno set) when it cannot.
bool WaitChild(const Child &child, ChildEnd &end);
// Asks the child to end (SIGTERM) and returns as soon as it has (woken by its end, not
// by a clock), calling `turn` whenever its output has something to read; kills it after
// timeoutMs. Closes its output.
void StopChild(Child &child, int timeoutMs, void (*turn)());

// What the child printed: its first line, in at most timeoutMs (kLine), or why not.
enum class LineRead { kLine, kTimeUp, kEnded };
LineRead ReadLine(int descriptor, int timeoutMs, size_t limit, std::string &line);
// Reads and drops what is waiting, without blocking once SetNonBlocking was called.
void SetNonBlocking(int descriptor);
void DrainInput(int descriptor);

// Why the simulated device cannot run here ("" where it can: it needs POSIX
// pseudo-terminals and child processes).
std::string SimulatorUnavailable();
// An executable regular file.
bool IsExecutableFile(const std::string &path);
// The folder of this program's file, "" when it cannot tell.
std::string OwnProgramFolder();

// --- Time zones --------------------------------------------------------------------------

// Runs work with TZ set to tz for the C library's local time and returns what it
// returned (a byte). POSIX: in a child process whose environment has TZ, this process's
// own zone untouched. Windows: TZ is set here for the call when it is "UTC0"; its C
// runtime knows no zone names, so another zone runs in the host's.
struct ZoneRun {
    enum Outcome { kDone, kNotStarted, kLost, kSignalled } outcome = kDone;
    int value = 0; // work's result, or the signal (errno tells for kNotStarted, kLost)
};
ZoneRun RunInTimeZone(const std::string &tz, const std::function<int()> &work);

// --- Places ------------------------------------------------------------------------------

// Where the device library looks for the download agent when none is named: on POSIX
// $ZENTRAV_DLDA, else the user's data folder; the fixed folder on Windows.
std::string DefaultAgentPath();

// --- Serial ports ------------------------------------------------------------------------

// Why the serial device at path could not be opened, as far as the system tells (the
// kind of file, a permission and the group that has it, a busy or missing device); "" when
// it names no cause.
std::string PortOpenCause(const std::string &path);
// The USB device behind a serial device, from the sysfs: its idVendor, idProduct and
// product name. False when there is none (or no sysfs).
bool SysfsUsbDevice(const std::string &path, std::string &vendor, std::string &product,
                    std::string &name);

// A serial port taken for a short look (a probe) as serial programs take one.
struct HeldPort {
    int descriptor = -1;
    std::string settings; // what the port was set to, to be put back
    bool haveLines = false;
    int lines = 0; // its modem lines
};
// Opens path to look at it. False with `busy` saying so when another program holds it
// (with flock, or with TIOCEXCL, which the super-user would pass), false with `busy`
// empty when it cannot be opened here; otherwise holds it with flock and keeps its
// settings and modem lines. Windows: true, holding nothing (a COM port is exclusive by
// itself).
bool HoldPortToProbe(const std::string &path, HeldPort &held, std::string &busy);
// Puts back the settings and modem lines (when restore) and lets go.
void ReleaseProbedPort(HeldPort &held, bool restore);

} // namespace os
} // namespace zentrav

#endif
