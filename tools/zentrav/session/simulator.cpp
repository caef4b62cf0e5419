#include "session/simulator.h"

#include "cli/cli_common.h"
#include "output/text.h"

#if defined(_WIN32)

namespace zentrav {

std::string FindSimulator() {
    return "";
}

SimulatorProcess::SimulatorProcess(const std::vector<std::string> &) {
    throw Failure(kExitPortUnavailable,
                  "cannot start the simulated device: zentrav-sim needs a POSIX system");
}
SimulatorProcess::~SimulatorProcess() {}
void SimulatorProcess::Stop() {}

} // namespace zentrav

#else

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "ZentravComm.h"
#include "session/interrupt.h"

namespace zentrav {

namespace {

// The simulator gets up to this long to print its terminal path; it needs a few ms.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;

int g_childOutput = -1;

bool IsExecutable(const std::string &path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string OwnFolder() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return "";
    }
    std::string path(buffer, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The simulator's output after its first line is not used; reading it keeps the pipe
// from filling up and stalling the simulated device.
void DrainChildOutput() {
    if (g_childOutput < 0) {
        return;
    }
    char buffer[4096];
    while (read(g_childOutput, buffer, sizeof buffer) > 0) {
    }
}

SimulatorProcess *g_current = nullptr;

// A clean interrupt stops the simulator in order, so that a --state folder is saved.
void StopCurrent() {
    if (g_current != nullptr) {
        g_current->Stop();
    }
}

Failure StartFailure(const std::string &cause) {
    return Failure(kExitPortUnavailable, "cannot start the simulated device: " + cause);
}

} // namespace

std::string FindSimulator() {
    const char *chosen = std::getenv("ZENTRAV_SIM");
    if (chosen != nullptr && chosen[0] != '\0') {
        return IsExecutable(chosen) ? std::string(chosen) : std::string();
    }
    std::string own = OwnFolder();
    if (!own.empty()) {
        for (const char *relative : {"/zentrav-sim", "/../zentrav-sim/zentrav-sim"}) {
            std::string candidate = own + relative;
            if (IsExecutable(candidate)) {
                return candidate;
            }
        }
    }
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/zentrav-sim";
        if (IsExecutable(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

namespace {

// Starts program with args, its standard output into a pipe; the child's id, and the
// pipe's reading end in *output.
pid_t StartChild(const std::string &program, const std::vector<std::string> &args, int *output) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw StartFailure(SystemError());
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw StartFailure(SystemError());
    }
    if (pid == 0) {
#if defined(__linux__)
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            dup2(nothing, 0);
        }
        dup2(pipeEnds[1], 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    *output = pipeEnds[0];
    return pid;
}

// The simulator's first line, where it prints its terminal path; false, with the cause
// in *why, when none came within the start time.
bool ReadFirstLine(int output, std::string *line, std::string *why) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            *why = "zentrav-sim printed no terminal path within " +
                   std::to_string(kStartTimeoutMs / 1000) + " s";
            return false;
        }
        struct pollfd wait = {output, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) {
            continue; // an interrupted wait, or the time is up
        }
        char c;
        if (read(output, &c, 1) <= 0) {
            *why = "zentrav-sim ended before it printed its terminal path";
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (c != '\r' && line->size() < 4096) {
            *line += c;
        }
    }
}

} // namespace

SimulatorProcess::SimulatorProcess(const std::vector<std::string> &args) {
    std::string program = FindSimulator();
    if (program.empty()) {
        const char *chosen = std::getenv("ZENTRAV_SIM");
        if (chosen != nullptr && chosen[0] != '\0') {
            throw StartFailure("ZENTRAV_SIM names '" + DisplayPath(chosen) +
                               "', which is not an executable file");
        }
        throw StartFailure("zentrav-sim not found beside zentrav or on PATH (set ZENTRAV_SIM)");
    }
    pid_ = StartChild(program, args, &output_);
    SetSimulatorStop(pid_, &StopCurrent);
    g_current = this;

    std::string line;
    std::string why;
    if (!ReadFirstLine(output_, &line, &why)) {
        Stop();
        throw StartFailure(why);
    }
    if (line.empty() || line[0] != '/') {
        Stop();
        throw StartFailure("zentrav-sim printed '" + Printable(line) +
                           "' instead of a terminal path");
    }
    terminalPath_ = line;
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    g_childOutput = output_;
    SetPumpHook(&DrainChildOutput);
}

SimulatorProcess::~SimulatorProcess() {
    Stop();
}

void SimulatorProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    SetPumpHook(nullptr);
    DrainChildOutput();
    pid_t pid = static_cast<pid_t>(pid_);
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        DrainChildOutput();
        pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            ended = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    SetSimulatorStop(0, nullptr);
    if (g_current == this) {
        g_current = nullptr;
    }
    g_childOutput = -1;
    close(output_);
    output_ = -1;
    pid_ = -1;
}

} // namespace zentrav

#endif
