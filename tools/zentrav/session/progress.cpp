#include "session/progress.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "session/interrupt.h"
#if defined(_WIN32)
#include <io.h>
#define ZENTRAV_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define ZENTRAV_ISATTY(fd) isatty(fd)
#endif

namespace zentrav {

namespace {

enum class Mode { kOff, kBar, kLines };

// The callback is a plain function pointer, so its state lives here.
struct State {
    Mode mode = Mode::kOff;
    char label[48 + 24] = {0}; // runBase and " n/m"
    int last = -1;
    int highest = -1;
    int restarts = 0;
    int lastTenth = -1;
    char runBase[48] = {0};
    int runTotal = 0;
    volatile std::sig_atomic_t lineOpen = 0;
};
State g_state;

void DrawBar(int percent) {
    char bar[kProgressBarWidth + 1];
    int filled = percent * kProgressBarWidth / 100;
    for (int i = 0; i < kProgressBarWidth; ++i) {
        bar[i] = i < filled ? '#' : ' ';
    }
    bar[kProgressBarWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", g_state.label, bar, percent);
    std::fflush(stderr);
    g_state.lineOpen = 1;
}

void EndLine() {
    if (g_state.lineOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        g_state.lineOpen = 0;
    }
}

void OnProgress(int percent) {
    ServiceInterrupt();
    if (percent < 0) {
        percent = 0;
    }
    if (percent > 100) {
        percent = 100;
    }
    bool runEnded = g_state.runTotal > 0 && g_state.last == 100;
    if (g_state.last >= 0 && (percent < g_state.last || runEnded)) {
        ++g_state.restarts;
        g_state.lastTenth = -1;
        g_state.last = -1;
        EndLine();
        if (g_state.runTotal > 0) {
            std::snprintf(g_state.label, sizeof g_state.label, "%s %d/%d", g_state.runBase,
                          g_state.restarts + 1, g_state.runTotal);
        }
    }
    bool changed = percent != g_state.last;
    g_state.last = percent;
    if (percent > g_state.highest) {
        g_state.highest = percent;
    }
    if (g_state.mode == Mode::kBar && (changed || !g_state.lineOpen)) {
        DrawBar(percent);
    } else if (g_state.mode == Mode::kLines && percent / 10 != g_state.lastTenth) {
        g_state.lastTenth = percent / 10;
        std::fprintf(stderr, "%s: %d%%\n", g_state.label, g_state.lastTenth * 10);
        std::fflush(stderr);
    }
}

} // namespace

ProgressDisplay::ProgressDisplay(std::string label) {
    g_state = State();
    if (!Globals().quiet) {
        g_state.mode = ZENTRAV_ISATTY(2) ? Mode::kBar : Mode::kLines;
    }
    SetLabel(label);
    SetSignalLineEnd(&EndProgressLineForSignal);
    RegisterCallback(&OnProgress);
}

ProgressDisplay::~ProgressDisplay() {
    UnregisterCallback();
    EndLine();
}

void ProgressDisplay::SetLabel(const std::string &label) {
    EndLine();
    std::snprintf(g_state.label, sizeof g_state.label, "%s", label.c_str());
    g_state.last = -1;
    g_state.lastTenth = -1;
}

void ProgressDisplay::SetRuns(const std::string &base, int total) {
    std::snprintf(g_state.runBase, sizeof g_state.runBase, "%s", base.c_str());
    g_state.runTotal = total;
    SetLabel(base + " 1/" + std::to_string(total));
}

int ProgressDisplay::highest() const {
    return g_state.highest;
}
int ProgressDisplay::restarts() const {
    return g_state.restarts;
}
void ProgressDisplay::Finish() {
    EndLine();
}

void EndProgressLineForSignal() {
    if (g_state.lineOpen) {
#if defined(_WIN32)
        _write(2, "\n", 1);
#else
        ssize_t ignored = write(2, "\n", 1);
        (void)ignored;
#endif
        g_state.lineOpen = 0;
    }
}

} // namespace zentrav
