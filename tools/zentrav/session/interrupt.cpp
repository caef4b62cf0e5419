#include "session/interrupt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZentravComm.h"
#include "os/os.h"
#include "output/files.h"

namespace zentrav {

namespace {

// The library pumps at least every 20 ms while it waits; its longest unpumped stretches
// are the 2 s pause of a drain and the 1.5 s of silence that end a memory read.
constexpr unsigned kGraceSeconds = 3;
constexpr size_t kMaxText = 4096;

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_scoped = 0;
volatile std::sig_atomic_t g_ending = 0;
volatile std::sig_atomic_t g_simulatorPid = 0;
void (*g_pumpHook)() = nullptr;
void (*volatile g_endLine)() = nullptr;
void (*g_stopSimulator)() = nullptr;
std::function<std::string()> *g_describe = nullptr;
// For the handler's own ending: fixed storage.
char g_fallbackLine[kMaxText];
char g_temporary[kMaxText];
char g_partial[kMaxText];

void CopyText(char *to, const std::string &from) {
    size_t length = from.size() < kMaxText - 1 ? from.size() : kMaxText - 1;
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

void WriteError(const char *text) {
    os::WriteErrorForSignal(text, std::strlen(text));
}

void EndLineForSignal() {
    void (*end)() = g_endLine;
    if (end != nullptr) {
        end();
    }
}

void SignalSimulator() {
    os::AskToEnd(static_cast<long>(g_simulatorPid));
}

// Async-signal-safe ending: rename, unlink, write, _Exit.
[[noreturn]] void EndFromHandler(int signal) {
    g_ending = 1;
    SignalSimulator();
    EndLineForSignal();
    if (g_partial[0] != '\0') {
        os::KeepForSignal(g_temporary, g_partial);
    }
    RemoveTemporariesForSignal();
    WriteError("zentrav: ");
    WriteError(g_fallbackLine);
    WriteError("\n");
    std::_Exit(128 + signal);
}

void OnSignal(int signal) {
    if (g_ending) {
        return;
    }
    if (!g_scoped) {
        g_ending = 1;
        SignalSimulator();
        RemoveTemporariesForSignal();
        EndLineForSignal();
        os::EndForSignal(signal);
        return;
    }
    if (g_signal != 0 || os::IsGraceAlarm(signal)) {
        EndFromHandler(g_signal != 0 ? static_cast<int>(g_signal) : SIGINT);
    }
    g_signal = signal;
    os::ArmGrace(kGraceSeconds, signal, &OnSignal);
}

} // namespace

void ServiceInterrupt() {
    if (g_signal == 0 || !g_scoped || g_ending) {
        return;
    }
    // The ending below runs in ordinary context; keep the handler's out of its way.
    os::HoldSignals();
    g_ending = 1;
    int signal = static_cast<int>(g_signal);
    EndLineForSignal();
    // Also the library's own stream of the file it is writing: every complete line that
    // arrived reaches the file before it is kept.
    std::fflush(nullptr);
    std::string line = g_describe != nullptr ? (*g_describe)() : "interrupted";
    if (g_stopSimulator != nullptr) {
        g_stopSimulator();
    }
    RemoveTemporariesForSignal();
    std::fflush(stdout);
    std::fprintf(stderr, "zentrav: %s\n", line.c_str());
    std::fflush(nullptr);
    std::_Exit(128 + signal);
}

namespace {

void ToolPump() {
    if (g_pumpHook != nullptr) {
        g_pumpHook();
    }
    ServiceInterrupt();
}

} // namespace

void InstallSignalHandling() {
    os::InstallSignalHandlers(&OnSignal);
    RegisterMessagePump(&ToolPump);
}

InterruptibleOperation::InterruptibleOperation(std::function<std::string()> describe,
                                               const std::string &fallbackLine,
                                               const std::string &temporaryPath,
                                               const std::string &partialPath) {
    g_describe = new std::function<std::string()>(std::move(describe));
    CopyText(g_fallbackLine, fallbackLine);
    CopyText(g_temporary, temporaryPath);
    CopyText(g_partial, partialPath);
    g_scoped = 1;
}

InterruptibleOperation::~InterruptibleOperation() {
    g_scoped = 0;
    // A signal that came after the library's last pump: end here, as the pump would.
    if (g_signal != 0 && !g_ending) {
        g_scoped = 1;
        ServiceInterrupt();
    }
    delete g_describe;
    g_describe = nullptr;
    g_partial[0] = '\0';
}

void SetSignalLineEnd(void (*end)()) {
    g_endLine = end;
}

void SetPumpHook(void (*hook)()) {
    g_pumpHook = hook;
}

void SetSimulatorStop(long pid, void (*stop)()) {
    g_simulatorPid = static_cast<std::sig_atomic_t>(pid);
    g_stopSimulator = stop;
}

} // namespace zentrav
