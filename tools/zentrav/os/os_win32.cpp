// The tool's system layer on Windows (MSVCRT through MinGW-w64): no POSIX modes, links,
// alarms or child processes; the console for the terminal's width.
#include "os/os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

// Winsock 2 before windows.h, which would bring the first version's; the rest after it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>

namespace zentrav {
namespace os {

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string &text) {
    if (text.empty()) {
        return std::wstring();
    }
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    }
    return wide;
}

std::string Utf8(const wchar_t *text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size - 1));
    return narrow;
}

// errno for the last Win32 failure of a file call.
void SetErrnoFromSystem() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_NOT_SAME_DEVICE:
        errno = EXDEV;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    default:
        errno = EIO;
    }
}

} // namespace

// --- Files -------------------------------------------------------------------------------

bool Writable(const std::string &path) {
    return _waccess(Wide(path).c_str(), 2) == 0;
}

long long FileSize(const std::string &path) {
    struct _stat64 info;
    return _wstat64(Wide(path).c_str(), &info) == 0 ? info.st_size : -1;
}

std::string ScratchFolder() {
    const wchar_t *folder = _wgetenv(L"TEMP");
    return folder != nullptr && folder[0] != L'\0' ? Utf8(folder) : ".";
}

std::string CreateUniqueFile(const std::string &base, bool) {
    // No POSIX modes here: a new file is the caller's alone by the folder's rights.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        int file = _wopen(Wide(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
        if (file >= 0) {
            _close(file);
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken is left as it is.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromSystem();
    return false;
}

bool FindForeignLink(const std::string &, ForeignLink &) {
    return false;
}

std::string StreamPathOf(int) {
    return "";
}

bool FreeBytesIn(const std::string &, unsigned long long &) {
    return false;
}

FILE *OpenRegularFile(const std::string &path) {
    return OpenFile(path, "rb");
}

FILE *OpenOwnFile(const std::string &path, std::string &why) {
    why.clear();
    return OpenFile(path, "rb");
}

FILE *OpenFile(const std::string &path, const char *mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

bool RemoveFile(const std::string &path) {
    return _wunlink(Wide(path).c_str()) == 0;
}

int Stat(const std::string &path, struct stat &info) {
    struct _stat64 wide;
    if (_wstat64(Wide(path).c_str(), &wide) != 0) {
        return -1;
    }
    info = {};
    info.st_mode = wide.st_mode;
    info.st_dev = wide.st_dev;
    info.st_rdev = wide.st_rdev;
    info.st_nlink = wide.st_nlink;
    info.st_size = static_cast<decltype(info.st_size)>(wide.st_size);
    info.st_atime = static_cast<decltype(info.st_atime)>(wide.st_atime);
    info.st_mtime = static_cast<decltype(info.st_mtime)>(wide.st_mtime);
    info.st_ctime = static_cast<decltype(info.st_ctime)>(wide.st_ctime);
    return 0;
}

std::string FileId(const std::string &path) {
    // No access asked for: a file another program holds open is still looked at.
    HANDLE file =
        CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "";
    }
    BY_HANDLE_FILE_INFORMATION facts;
    bool known = GetFileInformationByHandle(file, &facts) != 0;
    CloseHandle(file);
    if (!known) {
        return "";
    }
    return std::to_string(facts.dwVolumeSerialNumber) + ":" +
           std::to_string((static_cast<unsigned long long>(facts.nFileIndexHigh) << 32) |
                          facts.nFileIndexLow);
}

bool PutInPlace(const std::string &from, const std::string &to) {
    std::wstring source = Wide(from), target = Wide(to);
    // What a rename on POSIX would be after fsync: the bytes on the disk before the name.
    HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
        return true;
    }
    // Without a file to replace, or where ReplaceFileW cannot (another volume's file
    // system, a replaced file it could not take away): the new file is still whole under
    // its own name.
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    SetErrnoFromSystem();
    return false;
}

namespace {

// The name in the ANSI code page; false where a letter is not in it.
bool AnsiName(const std::wstring &wide, std::string &name) {
    BOOL lost = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                   nullptr, &lost);
    if (size <= 0 || lost) {
        return false;
    }
    name.assign(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, name.data(), size, nullptr,
                        &lost);
    name.resize(static_cast<size_t>(size - 1));
    return !lost;
}

} // namespace

std::string LibraryPath(const std::string &path) {
    std::wstring wide = Wide(path);
    std::string name;
    if (AnsiName(wide, name)) {
        return name;
    }
    DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    std::wstring shortName(size, L'\0');
    if (size > 0 && GetShortPathNameW(wide.c_str(), shortName.data(), size) > 0) {
        shortName.resize(wcslen(shortName.c_str()));
        if (AnsiName(shortName, name)) {
            return name;
        }
    }
    // Without a short name (none made on this volume, or nothing there yet): the name with
    // '?' for what the code page lacks, which the library then cannot open, and says so.
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    name.assign(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, name.data(), length, nullptr, nullptr);
    name.resize(std::strlen(name.c_str()));
    return name;
}

std::vector<std::string> CommandLine(int argc, char **argv) {
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> line;
    for (int i = 0; i < count; ++i) {
        line.push_back(Utf8(words[i]));
    }
    LocalFree(words);
    return line;
}

void UseUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
}

void RemoveFileForSignal(const char *path) {
    // A console handler runs in a thread of its own, not inside another's call.
    _wunlink(Wide(path).c_str());
}

void WriteErrorForSignal(const char *text, size_t length) {
    _write(2, text, static_cast<unsigned>(length));
}

// --- Terminals ---------------------------------------------------------------------------

bool IsTerminal(int descriptor) {
    return _isatty(descriptor) != 0;
}

bool ErrorTerminalColumns(int &columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        return true;
    }
    return false;
}

// --- Signals -----------------------------------------------------------------------------

namespace {

void (*volatile g_signalHandler)(int) = nullptr;

// The C runtime's own SIGINT knows Ctrl-C and Ctrl-Break only; a closed console or the
// end of the session would end the tool without its temporary files removed.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    void (*handler)(int) = g_signalHandler;
    if (handler == nullptr) {
        return FALSE;
    }
    handler(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

} // namespace

void InstallSignalHandlers(void (*handler)(int)) {
    g_signalHandler = handler;
    std::signal(SIGTERM, handler);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void ArmGrace(unsigned, int, void (*)(int)) {
    // A second event comes to the same console handler.
}

bool IsGraceAlarm(int) {
    return false;
}

void HoldSignals() {}

void EndBySignal(int) {}

bool IsBrokenPipeSignal(int) {
    return false;
}

void EndForSignal(int signal) {
    std::_Exit(128 + signal);
}

void AskToEnd(long) {}

void KeepForSignal(const char *, const char *) {}

// --- Child processes ---------------------------------------------------------------------

bool StartChild(const ChildSpec &, Child &) {
    errno = ENOSYS;
    return false;
}

bool WaitChild(const Child &, ChildEnd &) {
    errno = ECHILD;
    return false;
}

void StopChild(Child &child, int, void (*)()) {
    child.id = -1;
    child.output = -1;
}

LineRead ReadLine(int, int, size_t, std::string &) {
    return LineRead::kEnded;
}

void SetNonBlocking(int) {}

void DrainInput(int) {}

std::string SimulatorUnavailable() {
    return "zentrav-sim needs a POSIX system";
}

bool IsExecutableFile(const std::string &) {
    return false;
}

std::string OwnProgramFolder() {
    return "";
}

// --- Time zones --------------------------------------------------------------------------

ZoneRun RunInTimeZone(const std::string &tz, const std::function<int()> &work) {
    ZoneRun run;
    if (tz != "UTC0") {
        run.outcome = ZoneRun::kNoZone;
        return run;
    }
    // One thread, and nothing else reads the environment meanwhile.
    const char *previous = std::getenv("TZ");
    std::string saved = previous != nullptr ? previous : "";
    _putenv_s("TZ", tz.c_str());
    _tzset();
    run.value = work();
    _putenv_s("TZ", saved.c_str());
    _tzset();
    return run;
}

// --- Places ------------------------------------------------------------------------------

const char *DefaultStoreWords() {
    return "%LOCALAPPDATA%\\zentrav\\rounds.db";
}

// A club's server keeps its history in PostgreSQL through the Linux tool.
const char *NoPostgresWords() {
    return "PostgreSQL stores are for the Linux tool only (a club's server)";
}

std::string DefaultAgentPath() {
    return "c:\\0Temp\\M22&M22MA\\DlDa.bin";
}

// --- Serial ports ------------------------------------------------------------------------

std::string PortOpenCause(const std::string &) {
    return "";
}

bool SysfsUsbDevice(const std::string &, std::string &, std::string &, std::string &) {
    return false;
}

bool HoldPortToProbe(const std::string &, HeldPort &held, std::string &busy) {
    held = HeldPort();
    busy.clear();
    return true;
}

void ReleaseProbedPort(HeldPort &, bool) {}

// --- Sockets -----------------------------------------------------------------------------

namespace {

// Winsock's causes as errno's, for the callers' checks and messages.
int ErrnoOf(int error) {
    switch (error) {
    case WSAEWOULDBLOCK:
        return EAGAIN;
    case WSAEINTR:
        return EINTR;
    case WSAEINPROGRESS:
    case WSAEALREADY:
        return EINPROGRESS;
    case WSAECONNRESET:
    case WSAECONNABORTED:
        return ECONNRESET;
    case WSAESHUTDOWN:
    case WSAENOTCONN:
        return EPIPE;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAEADDRINUSE:
        return EADDRINUSE;
    case WSAEADDRNOTAVAIL:
        return EADDRNOTAVAIL;
    case WSAEACCES:
        return EACCES;
    case WSAEMFILE:
    case WSAENOBUFS:
        return EMFILE;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    default:
        return EIO;
    }
}

int Failed() {
    errno = ErrnoOf(WSAGetLastError());
    return -1;
}

// Non-blocking and not inherited by a child (the browser ShellExecute starts).
int Prepared(SOCKET socket) {
    u_long yes = 1;
    ioctlsocket(socket, FIONBIO, &yes);
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return static_cast<int>(socket);
}

SOCKET Native(int socket) {
    return socket < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(socket));
}

int LoopbackPort(SOCKET socket, bool peer) {
    sockaddr_in address{};
    int size = sizeof address;
    int done = peer ? getpeername(socket, reinterpret_cast<sockaddr *>(&address), &size)
                    : getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size);
    return done == 0 ? ntohs(address.sin_port) : -1;
}

} // namespace

bool StartSockets() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    if (!started) {
        errno = EIO;
    }
    return started;
}

int ListenOn(const std::string &host, int port, int backlog, int &bound) {
    if (!StartSockets()) {
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    int error = EADDRNOTAVAIL;
    SOCKET listener = INVALID_SOCKET;
    for (addrinfo *at = found; at != nullptr && listener == INVALID_SOCKET; at = at->ai_next) {
        SOCKET socket = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (socket == INVALID_SOCKET) {
            error = ErrnoOf(WSAGetLastError());
            continue;
        }
        // Windows' SO_REUSEADDR would let another program take the port from under this
        // one; this keeps it, and a restart still may take it again at once.
        BOOL yes = TRUE;
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes),
                   sizeof yes);
        if (bind(socket, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0 ||
            listen(socket, backlog) != 0) {
            error = ErrnoOf(WSAGetLastError());
            closesocket(socket);
            continue;
        }
        listener = socket;
    }
    freeaddrinfo(found);
    if (listener == INVALID_SOCKET) {
        errno = error;
        return -1;
    }
    sockaddr_storage address{};
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    bound = address.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6 &>(address).sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
    return Prepared(listener);
}

int AcceptOn(int listener, std::string &address) {
    sockaddr_storage peer{};
    int size = sizeof peer;
    SOCKET socket = accept(Native(listener), reinterpret_cast<sockaddr *>(&peer), &size);
    if (socket == INVALID_SOCKET) {
        return Failed();
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in &>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 &>(peer).sin6_addr, text, sizeof text);
    }
    address = text;
    return Prepared(socket);
}

long Receive(int socket, char *buffer, size_t size) {
    int got = recv(Native(socket), buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
    return got == SOCKET_ERROR ? Failed() : got;
}

long Send(int socket, const char *bytes, size_t size) {
    int sent = send(Native(socket), bytes, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
    return sent == SOCKET_ERROR ? Failed() : sent;
}

void EndSending(int socket) {
    shutdown(Native(socket), SD_SEND);
}

void CloseSocket(int socket) {
    if (socket >= 0) {
        closesocket(Native(socket));
    }
}

int WaitOnSockets(SocketWait *waits, size_t count, int timeoutMs) {
    std::vector<WSAPOLLFD> polls(count);
    for (size_t i = 0; i < count; ++i) {
        // WSAPoll refuses an entry that asks for nothing; a negative one it passes over.
        polls[i].fd = waits[i].events != 0 ? Native(waits[i].socket) : INVALID_SOCKET;
        polls[i].events = static_cast<short>(((waits[i].events & kCanRead) ? POLLRDNORM : 0) |
                                             ((waits[i].events & kCanWrite) ? POLLWRNORM : 0));
    }
    int ready = WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), timeoutMs);
    if (ready == SOCKET_ERROR) {
        return Failed();
    }
    for (size_t i = 0; i < count; ++i) {
        short got = ready > 0 ? polls[i].revents : 0;
        waits[i].ready = static_cast<short>(((got & POLLRDNORM) ? kCanRead : 0) |
                                            ((got & POLLWRNORM) ? kCanWrite : 0) |
                                            ((got & (POLLERR | POLLHUP | POLLNVAL)) ? kBroken : 0));
    }
    return ready;
}

// Winsock has no pipes to wait on: a connection on the loopback to a listener of our own,
// closed once the pair is made. The connection taken must be our own one (its ends' ports
// match), not another program's that came first.
bool MakeWakeLine(int line[2]) {
    line[0] = line[1] = -1;
    if (!StartSockets()) {
        return false;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET reader = INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener != INVALID_SOCKET && writer != INVALID_SOCKET &&
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        listen(listener, 4) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
        connect(writer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        for (int attempt = 0; attempt < 8 && reader == INVALID_SOCKET; ++attempt) {
            SOCKET taken = accept(listener, nullptr, nullptr);
            if (taken == INVALID_SOCKET) {
                break;
            }
            if (LoopbackPort(taken, true) == LoopbackPort(writer, false) &&
                LoopbackPort(taken, false) == LoopbackPort(writer, true)) {
                reader = taken;
            } else {
                closesocket(taken);
            }
        }
    }
    if (listener != INVALID_SOCKET) {
        closesocket(listener);
    }
    if (reader == INVALID_SOCKET) {
        int cause = ErrnoOf(WSAGetLastError());
        if (writer != INVALID_SOCKET) {
            closesocket(writer);
        }
        errno = cause;
        return false;
    }
    line[0] = Prepared(reader);
    line[1] = Prepared(writer);
    return true;
}

void WakeUp(int writer) {
    char byte = 1;
    send(Native(writer), &byte, 1, 0);
}

void CloseWakeLine(int line[2]) {
    for (int i = 0; i < 2; ++i) {
        CloseSocket(line[i]);
        line[i] = -1;
    }
}

long SocketCapacity(long reserved) {
    return 16384 - reserved;
}

BackChannel::BackChannel() : host_("127.0.0.1") {
    ready_ = StartSockets();
}

BackChannel::~BackChannel() = default;

int BackChannel::family() const {
    return AF_INET;
}

bool BackChannel::anyPort() const {
    return true;
}

// The queue's length is the one cpp-httplib is built with (CPPHTTPLIB_LISTEN_BACKLOG):
// Winsock keeps the first one a listening socket was given.
void BackChannel::WidenQueue(int) const {}

int BackChannel::Connect() const {
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return Failed();
    }
    int fd = Prepared(socket);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<u_short>(port_));
    if (connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        int cause = ErrnoOf(WSAGetLastError());
        closesocket(socket);
        errno = cause;
        return -1;
    }
    return fd;
}

bool OpenInBrowser(const std::string &url) {
    std::wstring wide = Wide(url);
    // The "open" verb of an http URL: the user's default browser. Above 32 is success.
    HINSTANCE done = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(done) > 32;
}

const char *BrowserOpener() {
    return "ShellExecute";
}

// Console control events come in a thread of their own, which the system starts for
// them: onStop runs there, under a lock that the watch's end waits for.
struct StopWatch::State {
    std::function<void(int)> onStop;
    std::atomic<int> signal{0};
};

namespace {

std::mutex g_stopLock;
std::function<void(int)> *g_onStop = nullptr;
std::atomic<int> *g_stopSignal = nullptr;
// After a stop, further events ask for the stop that has happened: taken, not passed on.
bool g_stopped = false;

// Ctrl-C as SIGINT; Ctrl-Break, a closed console and the end of the session as SIGTERM.
int SignalOfEvent(DWORD event) {
    return event == CTRL_C_EVENT ? SIGINT : SIGTERM;
}

BOOL WINAPI OnStopEvent(DWORD event) {
    std::lock_guard<std::mutex> hold(g_stopLock);
    if (g_onStop == nullptr) {
        return g_stopped ? TRUE : FALSE;
    }
    int expected = 0;
    if (g_stopSignal->compare_exchange_strong(expected, SignalOfEvent(event))) {
        (*g_onStop)(SignalOfEvent(event));
    }
    return TRUE;
}

} // namespace

StopWatch::StopWatch(std::function<void(int)> onStop) : state_(new State) {
    state_->onStop = std::move(onStop);
    {
        std::lock_guard<std::mutex> hold(g_stopLock);
        g_onStop = &state_->onStop;
        g_stopSignal = &state_->signal;
    }
    // Asked before the tool's own handler, which was installed first.
    SetConsoleCtrlHandler(&OnStopEvent, TRUE);
}

StopWatch::~StopWatch() {
    bool stopped = state_->signal != 0;
    if (!stopped) {
        SetConsoleCtrlHandler(&OnStopEvent, FALSE);
    }
    {
        std::lock_guard<std::mutex> hold(g_stopLock);
        g_onStop = nullptr;
        g_stopSignal = nullptr;
        g_stopped = g_stopped || stopped;
    }
    delete state_;
}

bool StopWatch::ready() const {
    return true;
}

int StopWatch::signal() const {
    return state_->signal;
}

BrokenPipesIgnored::BrokenPipesIgnored() = default;

BrokenPipesIgnored::~BrokenPipesIgnored() = default;

} // namespace os
} // namespace zentrav
