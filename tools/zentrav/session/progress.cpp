#include "session/progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ZentravComm.h"
#include "base/notes.h"
#include "os/os.h"
#include "session/interrupt.h"

namespace zentrav {

namespace {

using Clock = std::chrono::steady_clock;

// The callback is a plain function pointer, so its state lives here. The watcher thread
// draws too: both go through `lock`.
struct State {
    bool shown = false;
    char label[48 + 24] = {0}; // runBase and " n/m"
    int last = -1;
    int highest = -1;
    int restarts = 0;
    char runBase[48] = {0};
    int runTotal = 0;
    std::vector<uint64_t> runBytes;
    uint64_t expected = 0;
    Clock::time_point runStart = Clock::now();
    // The bytes done at the run's first report: a resumed transfer counts its rate from
    // there.
    uint64_t firstDone = UINT64_MAX;
    size_t drawnWidth = 0;
    volatile std::sig_atomic_t lineOpen = 0;
};
State g_state;
std::mutex g_lock;

struct Watcher {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};
Watcher *g_watcher = nullptr;

int TerminalColumns() {
    int columns = 80;
    os::ErrorTerminalColumns(columns);
    return columns;
}

std::string Duration(double seconds) {
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// "\rLABEL [###   ]  50%", then as much of "  2.6 KiB of 5.2 KiB  10.3 KiB/s  0:01 left" as
// fits the terminal's width. Called with g_lock held.
void DrawBar(int percent, uint64_t done) {
    char bar[kProgressBarWidth + 1];
    int filled = percent * kProgressBarWidth / 100;
    for (int i = 0; i < kProgressBarWidth; ++i) {
        bar[i] = i < filled ? '#' : ' ';
    }
    bar[kProgressBarWidth] = '\0';
    char head[160];
    std::snprintf(head, sizeof head, "%s [%s] %3d%%", g_state.label, bar, percent);
    std::string line = head;
    if (g_state.expected > 0) {
        std::string bytes = " " + ByteCountText(done) + " of " + ByteCountText(g_state.expected);
        std::string unit = ByteCountText(g_state.expected);
        unit = unit.substr(unit.find(' '));
        std::string doneText = ByteCountText(done);
        if (doneText.size() > unit.size() &&
            doneText.compare(doneText.size() - unit.size(), unit.size(), unit) == 0) {
            // "5.0/5.2 KiB" when both are in the same unit.
            bytes = " " + doneText.substr(0, doneText.size() - unit.size()) + "/" +
                    ByteCountText(g_state.expected);
        }
        std::string rate, left;
        if (g_state.firstDone == UINT64_MAX) {
            g_state.firstDone = done;
            g_state.runStart = Clock::now();
        }
        double elapsed = std::chrono::duration<double>(Clock::now() - g_state.runStart).count();
        uint64_t moved = done > g_state.firstDone ? done - g_state.firstDone : 0;
        if (elapsed > 0.2 && moved > 0) {
            double perSecond = static_cast<double>(moved) / elapsed;
            rate = " " + ByteCountText(static_cast<uint64_t>(perSecond)) + "/s";
            if (done < g_state.expected) {
                left = " " + Duration(static_cast<double>(g_state.expected - done) / perSecond) +
                       " left";
            }
        }
        // As much as fits the terminal's width; the rate goes first.
        size_t room = static_cast<size_t>(TerminalColumns()) - 1;
        for (const std::string &tail : {bytes + rate + left, bytes + left, bytes}) {
            if (line.size() + tail.size() <= room) {
                line += tail;
                break;
            }
        }
    }
    size_t width = line.size();
    // Blanks over what a longer line before left.
    if (width < g_state.drawnWidth) {
        line.append(g_state.drawnWidth - width, ' ');
    }
    g_state.drawnWidth = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    g_state.lineOpen = 1;
}

void EndLine() {
    if (g_state.lineOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        g_state.lineOpen = 0;
        g_state.drawnWidth = 0;
    }
}

void StartRun() {
    g_state.runStart = Clock::now();
    g_state.firstDone = UINT64_MAX;
    int run = g_state.restarts;
    if (g_state.runTotal > 0 && run < static_cast<int>(g_state.runBytes.size())) {
        g_state.expected = g_state.runBytes[static_cast<size_t>(run)];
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
    std::lock_guard<std::mutex> hold(g_lock);
    bool runEnded = g_state.runTotal > 0 && g_state.last == 100;
    if (g_state.last >= 0 && (percent < g_state.last || runEnded)) {
        ++g_state.restarts;
        g_state.last = -1;
        EndLine();
        if (g_state.runTotal > 0) {
            std::snprintf(g_state.label, sizeof g_state.label, "%s %d/%d", g_state.runBase,
                          g_state.restarts + 1, g_state.runTotal);
        }
        StartRun();
    }
    bool changed = percent != g_state.last;
    g_state.last = percent;
    if (percent > g_state.highest) {
        g_state.highest = percent;
    }
    if (g_state.shown && (changed || !g_state.lineOpen)) {
        DrawBar(percent, g_state.expected * static_cast<uint64_t>(percent) / 100);
    }
}

} // namespace

std::string ByteCountText(uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
    } else if (bytes < 1024ull * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    } else if (bytes < 1024ull * 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / 1073741824.0);
    }
    return text;
}

bool ProgressDisplay::Shown() {
    return !Globals().quiet && os::IsTerminal(2);
}

ProgressDisplay::ProgressDisplay(std::string label) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_state = State();
        g_state.shown = Shown();
    }
    SetLabel(label);
    SetSignalLineEnd(&EndProgressLineForSignal);
    RegisterCallback(&OnProgress);
}

ProgressDisplay::~ProgressDisplay() {
    StopWatching();
    UnregisterCallback();
    std::lock_guard<std::mutex> hold(g_lock);
    EndLine();
}

void ProgressDisplay::SetLabel(const std::string &label) {
    std::lock_guard<std::mutex> hold(g_lock);
    EndLine();
    std::snprintf(g_state.label, sizeof g_state.label, "%s", label.c_str());
    g_state.last = -1;
    g_state.runStart = Clock::now();
    g_state.firstDone = UINT64_MAX;
}

void ProgressDisplay::SetExpectedBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_state.expected = bytes;
}

void ProgressDisplay::SetRuns(const std::string &base, int total, std::vector<uint64_t> runBytes) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        std::snprintf(g_state.runBase, sizeof g_state.runBase, "%s", base.c_str());
        g_state.runTotal = total;
        g_state.runBytes = std::move(runBytes);
    }
    SetLabel(base + " 1/" + std::to_string(total));
    std::lock_guard<std::mutex> hold(g_lock);
    StartRun();
}

void ProgressDisplay::WatchFile(const std::string &label, const std::string &path,
                                uint64_t expected) {
    StopWatching();
    if (!g_state.shown || expected == 0) {
        return;
    }
    g_watcher = new Watcher;
    Watcher *watcher = g_watcher;
    watcher->thread = std::thread([watcher, label, path, expected] {
        long long drawn = 0;
        std::unique_lock<std::mutex> wait(watcher->lock);
        // Once more after the stop: the last bytes are drawn too.
        for (bool last = false; !last;) {
            last = watcher->stop;
            long long size = os::FileSize(path);
            // The first bytes end what the library reported before (the agent's load).
            if (size > drawn) {
                std::lock_guard<std::mutex> hold(g_lock);
                if (drawn == 0) {
                    EndLine();
                    std::snprintf(g_state.label, sizeof g_state.label, "%s", label.c_str());
                    g_state.expected = expected;
                    g_state.runStart = Clock::now();
                    g_state.firstDone = 0;
                }
                drawn = size;
                uint64_t done =
                    static_cast<uint64_t>(size) < expected ? static_cast<uint64_t>(size) : expected;
                DrawBar(static_cast<int>(done * 100 / expected), done);
            }
            if (!last) {
                watcher->wake.wait_for(wait, std::chrono::milliseconds(200));
            }
        }
    });
}

void ProgressDisplay::StopWatching() {
    if (g_watcher == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_watcher->lock);
        g_watcher->stop = true;
    }
    g_watcher->wake.notify_all();
    g_watcher->thread.join();
    delete g_watcher;
    g_watcher = nullptr;
}

int ProgressDisplay::highest() const {
    return g_state.highest;
}
int ProgressDisplay::restarts() const {
    return g_state.restarts;
}
void ProgressDisplay::Finish() {
    std::lock_guard<std::mutex> hold(g_lock);
    EndLine();
}

void EndProgressLineForSignal() {
    if (g_state.lineOpen) {
        os::WriteErrorForSignal("\n", 1);
        g_state.lineOpen = 0;
    }
}

} // namespace zentrav
