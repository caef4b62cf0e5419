// The tool's system layer on POSIX (Linux first: /proc, the sysfs, prctl).
#include "os/os.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "support/foreign_link.h"

namespace zentrav {
namespace os {

namespace fs = std::filesystem;

namespace {

// A stream for reading a file opened without blocking, which blocks again from now on;
// null (the descriptor closed) when there is none.
FILE *BlockingStream(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

} // namespace

// --- Files -------------------------------------------------------------------------------

bool Writable(const std::string &path) {
    return access(path.c_str(), W_OK) == 0;
}

long long FileSize(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

std::string ScratchFolder() {
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

std::string CreateUniqueFile(const std::string &base, bool keepPrivate) {
    std::string name = base + "XXXXXX";
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        return "";
    }
    if (!keepPrivate) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    close(descriptor);
    return name;
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
    // link fails with EEXIST where a name is taken.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
}

bool FindForeignLink(const std::string &path, ForeignLink &found) {
    // The tool keeps the rule itself, since an output is renamed onto the link's target
    // and never opened through it; the history store keeps the same rule.
    std::optional<LinkNotFollowed> link = FindLinkNotFollowed(path);
    if (!link) {
        return false;
    }
    found.at = link->link;
    found.folder = link->folder;
    found.owner = link->owner;
    return true;
}

std::string StreamPathOf(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        return "";
    }
    std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    return access(path.c_str(), W_OK) == 0 ? path : std::string();
}

bool FreeBytesIn(const std::string &folder, unsigned long long &bytes) {
    struct statvfs space;
    if (statvfs(folder.c_str(), &space) != 0) {
        return false;
    }
    unsigned long long blocks = geteuid() == 0 ? space.f_bfree : space.f_bavail;
    bytes = blocks * space.f_frsize;
    return true;
}

FILE *OpenRegularFile(const std::string &path) {
    // Non-blocking open: a FIFO put in place after a check cannot hang the open.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (descriptor >= 0 && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(descriptor);
        descriptor = -1;
        errno = EINVAL;
    }
    return descriptor < 0 ? nullptr : BlockingStream(descriptor);
}

FILE *OpenOwnFile(const std::string &path, std::string &why) {
    why.clear();
    // Not through a link, and nothing that blocks: the name is checked as it is opened.
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP) {
            why = "it is a symbolic link";
        }
        return nullptr;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        why = "not a regular file";
        return nullptr;
    }
    if (info.st_uid != geteuid()) {
        close(descriptor);
        why = "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return nullptr;
    }
    return BlockingStream(descriptor);
}

void RemoveFileForSignal(const char *path) {
    unlink(path);
}

void WriteErrorForSignal(const char *text, size_t length) {
    ssize_t ignored = write(2, text, length);
    (void)ignored;
}

// --- Terminals ---------------------------------------------------------------------------

bool IsTerminal(int descriptor) {
    return isatty(descriptor) != 0;
}

bool ErrorTerminalColumns(int &columns) {
    struct winsize size;
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        columns = size.ws_col;
        return true;
    }
    return false;
}

// --- Signals -----------------------------------------------------------------------------

void InstallSignalHandlers(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) {
        sigaction(signal, &action, nullptr);
    }
}

void ArmGrace(unsigned seconds, int, void (*)(int)) {
    alarm(seconds);
}

bool IsGraceAlarm(int signal) {
    return signal == SIGALRM;
}

void HoldSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    sigaddset(&blocked, SIGALRM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    alarm(0);
}

void EndBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool IsBrokenPipeSignal(int signal) {
    return signal == SIGPIPE;
}

void AskToEnd(long id) {
    if (id > 0) {
        kill(static_cast<pid_t>(id), SIGTERM);
    }
}

void KeepForSignal(const char *temporary, const char *partial) {
    struct stat info;
    if (stat(temporary, &info) == 0 && info.st_size > 0 && link(temporary, partial) == 0) {
        unlink(temporary);
    }
}

// --- Child processes ---------------------------------------------------------------------

namespace {

// Points a standard stream of the child at /dev/null or the pipe's writing end.
void Connect(int stream, ChildStream kind, int nothing, int pipeEnd) {
    if (kind == ChildStream::kNull && nothing >= 0) {
        dup2(nothing, stream);
    } else if (kind == ChildStream::kPipe) {
        dup2(pipeEnd, stream);
    }
}

} // namespace

bool StartChild(const ChildSpec &spec, Child &child) {
    int pipeEnds[2] = {-1, -1};
    bool piped = spec.input == ChildStream::kPipe || spec.output == ChildStream::kPipe ||
                 spec.errors == ChildStream::kPipe;
    if (piped && pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return false;
    }
    // Everything the child needs is made before fork: after it, only async-signal-safe
    // calls until exec.
    std::vector<std::string> words{spec.program};
    words.insert(words.end(), spec.args.begin(), spec.args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = spec.environment;
    std::vector<char *> environment;
    for (std::string &variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    pid_t id = fork();
    if (id < 0) {
        int cause = errno;
        if (piped) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        errno = cause;
        return false;
    }
    if (id == 0) {
#if defined(__linux__)
        if (spec.endWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        }
#endif
        bool nulled = spec.input == ChildStream::kNull || spec.output == ChildStream::kNull ||
                      spec.errors == ChildStream::kNull;
        int nothing = nulled ? open("/dev/null", O_RDWR) : -1;
        Connect(0, spec.input, nothing, pipeEnds[1]);
        Connect(1, spec.output, nothing, pipeEnds[1]);
        Connect(2, spec.errors, nothing, pipeEnds[1]);
        if (!spec.environment.empty()) {
            environ = environment.data();
        }
        if (spec.work) {
            int result = spec.work();
            std::fflush(nullptr);
            _exit(result & 0xFF);
        }
        if (spec.searchPath) {
            execvp(spec.program.c_str(), argv.data());
        } else {
            execv(spec.program.c_str(), argv.data());
        }
        _exit(127);
    }
    if (piped) {
        close(pipeEnds[1]);
        child.output = pipeEnds[0];
    }
    child.id = id;
    return true;
}

bool WaitChild(const Child &child, ChildEnd &end) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(child.id), &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

namespace {

// A descriptor that becomes readable when the process ends (Linux 5.3 on); -1 where the
// kernel has none.
int OpenProcessHandle(pid_t id) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(syscall(SYS_pidfd_open, id, 0));
#else
    (void)id;
    errno = ENOSYS;
    return -1;
#endif
}

bool Reaped(pid_t id) {
    pid_t done = waitpid(id, nullptr, WNOHANG);
    return done == id || (done < 0 && errno == ECHILD);
}

// Waits until the child has ended and is reaped, at most until deadline; `turn` runs
// whenever its output has something to read. Woken by the end itself, so a command is
// not held after the child is gone.
bool AwaitEnd(pid_t id, int output, std::chrono::steady_clock::time_point deadline,
              void (*turn)()) {
    int handle = OpenProcessHandle(id);
    if (turn == nullptr) {
        output = -1; // nothing would read it: it would stay readable
    }
    bool ended = Reaped(id);
    while (!ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            break;
        }
        struct pollfd waits[2] = {{handle, POLLIN, 0}, {output, POLLIN, 0}};
        // Without a process handle the output's hang-up at the child's end is the event,
        // looked at again every millisecond in case a grandchild holds it open.
        int slice = handle >= 0 ? static_cast<int>(left) : 1;
        int ready = poll(waits, 2, slice);
        if (ready < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if ((waits[1].revents & POLLIN) != 0) {
            turn();
        }
        if ((waits[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (waits[1].revents & POLLIN) == 0) {
            output = -1; // poll skips it from now on
        }
        ended = Reaped(id);
    }
    if (handle >= 0) {
        close(handle);
    }
    return ended;
}

} // namespace

void StopChild(Child &child, int timeoutMs, void (*turn)()) {
    if (child.id <= 0) {
        return;
    }
    pid_t id = static_cast<pid_t>(child.id);
    kill(id, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!AwaitEnd(id, child.output, deadline, turn)) {
        kill(id, SIGKILL);
        while (waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (child.output >= 0) {
        close(child.output);
    }
    child.output = -1;
    child.id = -1;
}

LineRead ReadLine(int descriptor, int timeoutMs, size_t limit, std::string &line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return LineRead::kTimeUp;
        }
        struct pollfd wait = {descriptor, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) {
            continue; // an interrupted wait, or the time is up
        }
        char c;
        if (read(descriptor, &c, 1) <= 0) {
            return LineRead::kEnded;
        }
        if (c == '\n') {
            return LineRead::kLine;
        }
        if (c != '\r' && line.size() < limit) {
            line += c;
        }
    }
}

void SetNonBlocking(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

void DrainInput(int descriptor) {
    if (descriptor < 0) {
        return;
    }
    char buffer[4096];
    while (read(descriptor, buffer, sizeof buffer) > 0) {
    }
}

std::string SimulatorUnavailable() {
    return "";
}

bool IsExecutableFile(const std::string &path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string OwnProgramFolder() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return "";
    }
    std::string path(buffer, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// --- Time zones --------------------------------------------------------------------------

ZoneRun RunInTimeZone(const std::string &tz, const std::function<int()> &work) {
    ZoneRun run;
    // The child's own environment: this one's, with the zone as TZ.
    ChildSpec spec;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TZ=", 3) != 0) {
            spec.environment.push_back(*variable);
        }
    }
    spec.environment.push_back("TZ=" + tz);
    spec.work = [&work] {
        tzset();
        return work();
    };
    std::fflush(nullptr);
    Child child;
    if (!StartChild(spec, child)) {
        run.outcome = ZoneRun::kNotStarted;
        return run;
    }
    ChildEnd end;
    if (!WaitChild(child, end)) {
        run.outcome = ZoneRun::kLost;
        return run;
    }
    run.outcome = end.exited ? ZoneRun::kDone : ZoneRun::kSignalled;
    run.value = end.status;
    return run;
}

// --- Places ------------------------------------------------------------------------------

std::string DefaultAgentPath() {
    const char *chosen = std::getenv("ZENTRAV_DLDA");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') {
        return std::string(dataHome) + "/zentrav/DlDa.bin";
    }
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] == '/' ? home : "~") +
           "/.local/share/zentrav/DlDa.bin";
}

// --- Serial ports ------------------------------------------------------------------------

namespace {

std::string GroupOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return "";
    }
    struct group *owner = getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}

// The sysfs attribute at path, its first line.
std::string FirstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::string PortOpenCause(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? "no such device" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a serial device";
    }
    if (S_ISREG(info.st_mode)) {
        return "a regular file, not a serial device";
    }
    if (!S_ISCHR(info.st_mode)) {
        return "not a serial device";
    }
    // access first: it tells a permission problem without touching the line.
    int descriptor = access(path.c_str(), R_OK | W_OK) == 0
                         ? open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                         : -1;
    if (descriptor < 0) {
        int cause = errno;
        if (cause == EACCES || cause == EPERM) {
            std::string group = GroupOf(path);
            return "permission denied: the user must be in the group that owns the device (" +
                   (group.empty() ? std::string("usually 'dialout'") : "'" + group + "'") +
                   "), or a udev rule must give access";
        }
        if (cause == EBUSY) {
            return "in use by another program";
        }
        if (cause == ENXIO || cause == ENODEV) {
            return "no such device (unplugged?)";
        }
        return std::strerror(cause);
    }
    bool terminal = isatty(descriptor) != 0;
    close(descriptor);
    return terminal ? "" : "not a serial device (a character device that is not a terminal)";
}

bool SysfsUsbDevice(const std::string &path, std::string &vendor, std::string &product,
                    std::string &name) {
    std::error_code error;
    fs::path device = fs::canonical(path, error);
    if (error) {
        return false;
    }
    fs::path link = fs::path("/sys/class/tty") / device.filename() / "device";
    fs::path at = fs::canonical(link, error);
    // The tty's device is the USB interface; its parents lead to the USB device, the
    // first folder with idVendor.
    for (int level = 0; !error && level < 8 && at.has_relative_path(); ++level) {
        if (fs::exists(at / "idVendor", error)) {
            vendor = FirstLine((at / "idVendor").string());
            product = FirstLine((at / "idProduct").string());
            name = FirstLine((at / "product").string());
            return true;
        }
        at = at.parent_path();
    }
    return false;
}

bool HoldPortToProbe(const std::string &path, HeldPort &held, std::string &busy) {
    held = HeldPort();
    busy.clear();
    held.descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (held.descriptor < 0) {
        return false;
    }
    int exclusive = 0;
#if defined(TIOCGEXCL)
    if (ioctl(held.descriptor, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        busy = "in use by another program (held exclusively)";
    }
#endif
    if (busy.empty() && flock(held.descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        busy = "in use by another program (locked)";
    }
    if (!busy.empty()) {
        ReleaseProbedPort(held, false);
        return false;
    }
    termios settings{};
    if (tcgetattr(held.descriptor, &settings) == 0) {
        held.settings.assign(reinterpret_cast<const char *>(&settings), sizeof settings);
    }
    held.haveLines = ioctl(held.descriptor, TIOCMGET, &held.lines) == 0;
    return true;
}

void ReleaseProbedPort(HeldPort &held, bool restore) {
    if (held.descriptor < 0) {
        return;
    }
    if (restore && held.settings.size() == sizeof(termios)) {
        termios settings{};
        std::memcpy(&settings, held.settings.data(), sizeof settings);
        tcsetattr(held.descriptor, TCSANOW, &settings);
    }
    if (restore && held.haveLines) {
        ioctl(held.descriptor, TIOCMSET, &held.lines);
    }
    close(held.descriptor); // and with it the flock
    held.descriptor = -1;
}

} // namespace os
} // namespace zentrav
