#include "session/simulator.h"

#include <cstdlib>

#include "ZentravComm.h"
#include "base/failure.h"
#include "os/os.h"
#include "output/text.h"
#include "session/interrupt.h"

namespace zentrav {

namespace {

// The simulator gets up to this long to print its terminal path; it needs a few ms.
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;

int g_childOutput = -1;

// The simulator's output after its first line is not used; reading it keeps the pipe
// from filling up and stalling the simulated device.
void DrainChildOutput() {
    os::DrainInput(g_childOutput);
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
    if (!os::SimulatorUnavailable().empty()) {
        return "";
    }
    const char *chosen = std::getenv("ZENTRAV_SIM");
    if (chosen != nullptr && chosen[0] != '\0') {
        return os::IsExecutableFile(chosen) ? std::string(chosen) : std::string();
    }
    std::string own = os::OwnProgramFolder();
    if (!own.empty()) {
        for (const char *relative : {"/zentrav-sim", "/../zentrav-sim/zentrav-sim"}) {
            std::string candidate = own + relative;
            if (os::IsExecutableFile(candidate)) {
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
        if (os::IsExecutableFile(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

SimulatorProcess::SimulatorProcess(const std::vector<std::string> &args) {
    std::string unavailable = os::SimulatorUnavailable();
    if (!unavailable.empty()) {
        throw StartFailure(unavailable);
    }
    std::string program = FindSimulator();
    if (program.empty()) {
        const char *chosen = std::getenv("ZENTRAV_SIM");
        if (chosen != nullptr && chosen[0] != '\0') {
            throw StartFailure("ZENTRAV_SIM names '" + DisplayPath(chosen) +
                               "', which is not an executable file");
        }
        throw StartFailure("zentrav-sim not found beside zentrav or on PATH (set ZENTRAV_SIM)");
    }
    // Its terminal path on standard output; nothing to read on standard input.
    os::ChildSpec spec;
    spec.program = program;
    spec.args = args;
    spec.input = os::ChildStream::kNull;
    spec.output = os::ChildStream::kPipe;
    spec.endWithParent = true;
    os::Child child;
    if (!os::StartChild(spec, child)) {
        throw StartFailure(SystemError());
    }
    pid_ = child.id;
    output_ = child.output;
    SetSimulatorStop(pid_, &StopCurrent);
    g_current = this;

    std::string line;
    std::string why;
    switch (os::ReadLine(output_, kStartTimeoutMs, 4096, line)) {
    case os::LineRead::kLine:
        break;
    case os::LineRead::kTimeUp:
        why = "zentrav-sim printed no terminal path within " +
              std::to_string(kStartTimeoutMs / 1000) + " s";
        break;
    case os::LineRead::kEnded:
        why = "zentrav-sim ended before it printed its terminal path";
        break;
    }
    if (!why.empty()) {
        Stop();
        throw StartFailure(why);
    }
    if (line.empty() || line[0] != '/') {
        Stop();
        throw StartFailure("zentrav-sim printed '" + Printable(line) +
                           "' instead of a terminal path");
    }
    terminalPath_ = line;
    os::SetNonBlocking(output_);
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
    os::Child child;
    child.id = pid_;
    child.output = output_;
    os::StopChild(child, kStopTimeoutMs, &DrainChildOutput);
    SetSimulatorStop(0, nullptr);
    if (g_current == this) {
        g_current = nullptr;
    }
    g_childOutput = -1;
    output_ = -1;
    pid_ = -1;
}

} // namespace zentrav
