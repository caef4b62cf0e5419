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

#include <sys/stat.h>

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

// File names are UTF-8 throughout the tool (std::filesystem::u8path makes a path of one);
// these pass them to the system, on Windows through its wide calls, so that any name
// works, not only those of the ANSI code page.
FILE *OpenFile(const std::string &path, const char *mode);
bool RemoveFile(const std::string &path);
// stat(2) of path (Windows: its kind, size and times, through _wstat64); -1 with errno.
int Stat(const std::string &path, struct stat &info);
// Which file path is, for telling whether two names are one file: device and inode
// (Windows: the volume's serial number and the file's index); "" when it cannot tell.
std::string FileId(const std::string &path);
// Puts the complete file `from` in place of `to` in one step, replacing a file there:
// rename (POSIX); on Windows its bytes are flushed to the disk first, then ReplaceFileW
// (which keeps the replaced file's attributes and access rights) or, where there is
// nothing to replace or it cannot, MoveFileExW with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH. Either leaves `to` as it was, or the new file whole. False
// (errno set) when it fails.
bool PutInPlace(const std::string &from, const std::string &to);
// A name of path for the device library, whose file names are in the ANSI code page on
// Windows: the name itself where that code page has all its letters, else its short (8.3)
// name, for a file or folder that exists. POSIX: path.
std::string LibraryPath(const std::string &path);
// The command line as UTF-8 (Windows: from GetCommandLineW, as the C runtime's argv is in
// the ANSI code page).
std::vector<std::string> CommandLine(int argc, char **argv);
// Lets the console show the UTF-8 text the tool writes (Windows: its output code page;
// redirected output gets the same bytes as elsewhere).
void UseUtf8Console();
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
// Async-signal-safe, from the handler of signal: ends this process as the signal would by
// default (POSIX: EndBySignal, the signal ending it once the handler returns; Windows: at
// once, with exit status 128 + the signal, as a POSIX shell reports one).
void EndForSignal(int signal);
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
// runtime knows no zone names, so another zone does not run (kNoZone): it would run in
// the host's zone and write wrong times.
struct ZoneRun {
    enum Outcome { kDone, kNotStarted, kLost, kSignalled, kNoZone } outcome = kDone;
    int value = 0; // work's result, or the signal (errno tells for kNotStarted, kLost)
};
ZoneRun RunInTimeZone(const std::string &tz, const std::function<int()> &work);

// --- Places ------------------------------------------------------------------------------

// Where the history store is without --store and ZENTRAV_STORE, in words for --help.
const char *DefaultStoreWords();
// Why this build keeps SQLite files only (store::PostgresAvailable() is false), a clause:
// no client library for its compiler (POSIX), Linux only (Windows).
const char *NoPostgresWords();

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

// --- Sockets -----------------------------------------------------------------------------

// serve's front and its HTTP server. A socket is a number, -1 for none: a descriptor on
// POSIX, a SOCKET on Windows (kernel handles keep to 32 bits there, so that 32-bit
// processes can share them). Every socket made here is non-blocking and not inherited by
// children. A call that fails sets errno, Winsock's causes mapped to errno's (EAGAIN for
// one that would block, EINTR for an interrupted one).

// Starts the system's sockets (Winsock 2.2) once; false when it cannot.
bool StartSockets();
// Listens on host:port, numeric (port 0: a free one), with a queue of `backlog`; the port
// taken in `bound`. A second server may not share the port.
int ListenOn(const std::string &host, int port, int backlog, int &bound);
// Takes a waiting connection and the peer's numeric address; -1 (EAGAIN) when none waits.
int AcceptOn(int listener, std::string &address);
// Bytes received (0: the peer closed) or sent, -1 on failure. Sending to a closed peer
// fails (EPIPE), it raises no signal.
long Receive(int socket, char *buffer, size_t size);
long Send(int socket, const char *bytes, size_t size);
// Says the end of what this side sends (the peer reads an end of stream).
void EndSending(int socket);
void CloseSocket(int socket);

struct SocketWait {
    int socket = -1;
    short events = 0; // kCanRead, kCanWrite; 0: not waited on this turn
    short ready = 0;  // of them, and kBroken (an error or the peer gone)
};
constexpr short kCanRead = 1, kCanWrite = 2, kBroken = 4;
// Waits up to timeoutMs for any of them; the number ready, -1 on failure.
int WaitOnSockets(SocketWait *waits, size_t count, int timeoutMs);

// A wake-up line for a loop waiting on sockets: `line[0]` turns readable once WakeUp(line[1])
// was called (from any thread). POSIX: a pipe; Windows: a connected pair of loopback
// sockets, WSAPoll waiting on sockets only.
bool MakeWakeLine(int line[2]);
void WakeUp(int writer);
void CloseWakeLine(int line[2]);

// Connections the process can hold at once, `reserved` descriptors kept for the rest: the
// descriptor limit (raised to its hard limit) on POSIX; Windows has no such limit.
long SocketCapacity(long reserved);

// Where serve's HTTP server listens for its front, where only this user can reach it: a
// Unix socket in a private folder (POSIX); a port on the loopback on Windows, where
// cpp-httplib has no Unix sockets (it is reachable by the machine's other users, as the
// front on the loopback is, and answers only what the front would: the view's Host and
// token checks hold for every request).
class BackChannel {
  public:
    BackChannel();
    ~BackChannel();
    BackChannel(const BackChannel &) = delete;
    BackChannel &operator=(const BackChannel &) = delete;

    // False when no place could be made (errno set).
    bool ready() const { return ready_; }
    // For the HTTP server: its address family, the host it binds (the socket's path) and
    // whether it takes any free port (then given back by setPort) or binds to port 80.
    int family() const;
    const std::string &host() const { return host_; }
    bool anyPort() const;
    void setPort(int port) { port_ = port; }
    // The HTTP server keeps its listening socket to itself; Linux lets the queue of the one
    // on host() be made longer (cpp-httplib 0.11 asks for 5).
    void WidenQueue(int backlog) const;
    // A non-blocking connection to the HTTP server; -1 on failure (EAGAIN: its queue is
    // full, try again soon).
    int Connect() const;

  private:
    bool ready_ = false;
    std::string folder_, host_;
    int port_ = 0;
};

// Opens url in the user's browser, without waiting for it; false when it cannot be
// started. BrowserOpener names what does it.
bool OpenInBrowser(const std::string &url);
const char *BrowserOpener();

// Serve's stop: onStop runs, once, in a thread of its own when Ctrl-C, SIGTERM or SIGHUP
// arrives (Windows: Ctrl-C, Ctrl-Break, the console closed, the session ended), never in
// the middle of another thread's work. While it lives threads started from here on take
// no such signal themselves; after a stop, none is taken until the process ends (a second
// one asks for the same stop).
class StopWatch {
  public:
    explicit StopWatch(std::function<void(int)> onStop);
    ~StopWatch();
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;
    // False when the signals cannot be waited for (errno set).
    bool ready() const;
    // The signal that stopped it, 0 while none came; a second one is taken as the same stop.
    int signal() const;

  private:
    struct State;
    State *state_;
};

// While it lives, a write to a connection its peer has closed fails with EPIPE instead of
// ending the process (POSIX: SIGPIPE ignored, for sendfile has no MSG_NOSIGNAL); Windows
// has no such signal.
class BrokenPipesIgnored {
  public:
    BrokenPipesIgnored();
    ~BrokenPipesIgnored();
    BrokenPipesIgnored(const BrokenPipesIgnored &) = delete;
    BrokenPipesIgnored &operator=(const BrokenPipesIgnored &) = delete;

  private:
    struct Before;
    Before *before_ = nullptr;
};

} // namespace os
} // namespace zentrav

#endif
