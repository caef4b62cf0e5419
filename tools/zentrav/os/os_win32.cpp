// The tool's system layer on Windows (MSVCRT through MinGW-w64): no POSIX modes, links,
// alarms or child processes; the console for the terminal's width.
#include "os/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace zentrav {
namespace os {

namespace fs = std::filesystem;

// --- Files -------------------------------------------------------------------------------

bool Writable(const std::string &path) {
    return _access(path.c_str(), 2) == 0;
}

long long FileSize(const std::string &path) {
    struct _stat64 info;
    return _stat64(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string ScratchFolder() {
    const char *folder = std::getenv("TEMP");
    return folder != nullptr && folder[0] != '\0' ? folder : ".";
}

std::string CreateUniqueFile(const std::string &base, bool) {
    // No POSIX modes here: a new file is the caller's alone by the folder's rights.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        FILE *file = std::fopen(name.c_str(), "wbx");
        if (file != nullptr) {
            std::fclose(file);
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
}

bool RenameNoReplace(const std::string &from, const std::string &to) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error))) {
        return false;
    }
    fs::rename(from, to, error);
    return !error;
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
    return std::fopen(path.c_str(), "rb");
}

FILE *OpenOwnFile(const std::string &path, std::string &why) {
    why.clear();
    return std::fopen(path.c_str(), "rb");
}

void RemoveFileForSignal(const char *path) {
    _unlink(path);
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

void InstallSignalHandlers(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void ArmGrace(unsigned, int signal, void (*handler)(int)) {
    // The C runtime puts the default back before a handler runs.
    std::signal(signal, handler);
}

bool IsGraceAlarm(int) {
    return false;
}

void HoldSignals() {}

void EndBySignal(int) {}

bool IsBrokenPipeSignal(int) {
    return false;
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
        run.value = work();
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

} // namespace os
} // namespace zentrav
