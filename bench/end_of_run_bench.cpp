// How long `zentrav download` and `zentrav sync` go on after the last byte from the
// device: strace (with its seccomp filter, so that only the few calls it looks at are
// stopped) records the tool and the simulated device, and the figure is the time from the
// tool's last read of the port that brought bytes to its exit_group. Each run is split
// into the work after the last byte (the file written, the import committed), stopping
// the simulator (from its SIGTERM until it is reaped) and the rest (the store's close with
// its WAL checkpoint, the scratch files, the exit).
//
//   bench_end_of_run_bench [PAIRS [OTHER-ZENTRAV]]
//
// PAIRS runs of each command (default 9). With OTHER-ZENTRAV (the tool of another build),
// each run of this build is paired with one of that build, interleaved (A B, then B A),
// and both medians are printed with their spread. Needs strace; both tools start the
// simulator of this build.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_common.h"

namespace {

// Times in ms from the last port read of one traced run.
struct Tail {
    bool ok = false;
    double total = 0;      // last port read -> exit_group
    double work = 0;       // last port read -> SIGTERM to the simulator
    double synced = 0;     // of it, in fdatasync (the import's commit made durable)
    double stop = 0;       // SIGTERM -> the simulator reaped
    double rest = 0;       // reaped -> exit_group
    double checkpoint = 0; // of it, the store's checkpoint on close: its first fdatasync to the
                           // removal of the -wal file
};

// One line of strace -f -ttt output: "PID SECONDS.MICROS call(args) = result", or the
// halves of a call another process interrupted ("call(args <unfinished ...>", then
// "<... call resumed>args) = result").
struct TraceLine {
    long pid = 0;
    double ms = 0;
    std::string call;
    std::string args;   // after the opening parenthesis
    long result = -1;   // -1 also when there is none yet
    double seconds = 0; // in the call (strace -T)
    bool unfinished = false;
    bool resumed = false;
};

bool ParseLine(const char *text, TraceLine &line) {
    char *end = nullptr;
    line = TraceLine();
    line.pid = std::strtol(text, &end, 10);
    if (end == text)
        return false;
    const char *at = end;
    double seconds = std::strtod(at, &end);
    if (end == at)
        return false;
    line.ms = seconds * 1e3;
    at = end;
    while (*at == ' ')
        ++at;
    std::string rest(at);
    if (rest.rfind("<... ", 0) == 0) {
        line.resumed = true;
        size_t space = rest.find(' ', 5);
        line.call = rest.substr(5, space == std::string::npos ? 0 : space - 5);
        size_t close = rest.find("resumed>");
        line.args = close == std::string::npos ? "" : rest.substr(close + 8);
    } else {
        size_t open = rest.find('(');
        if (open == std::string::npos)
            return false;
        line.call = rest.substr(0, open);
        line.args = rest.substr(open + 1);
    }
    if (rest.find("<unfinished ...>") != std::string::npos) {
        line.unfinished = true;
        return true;
    }
    size_t equals = rest.rfind(") = ");
    if (equals != std::string::npos)
        line.result = std::strtol(rest.c_str() + equals + 4, nullptr, 10);
    size_t took = rest.rfind(" <");
    if (took != std::string::npos)
        line.seconds = std::strtod(rest.c_str() + took + 2, nullptr);
    return true;
}

long FirstNumber(const std::string &text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

// The tool is the first process of the trace; its port is the pseudo-terminal it opens.
Tail TailOf(const std::string &traceFile) {
    Tail tail;
    FILE *trace = std::fopen(traceFile.c_str(), "r");
    if (trace == nullptr)
        return tail;
    char text[8192];
    long tool = 0, simulator = 0, port = -1;
    double lastRead = -1, terminated = -1, reaped = -1, exited = -1;
    double synced = 0, closing = -1, closed = -1;
    std::map<long, TraceLine> pending; // per process: a call waiting for its result
    while (std::fgets(text, sizeof text, trace) != nullptr) {
        TraceLine line;
        if (!ParseLine(text, line))
            continue;
        if (tool == 0)
            tool = line.pid;
        if (line.pid != tool)
            continue;
        if (line.unfinished) {
            pending[line.pid] = line;
            continue;
        }
        if (line.resumed) {
            TraceLine started = pending[line.pid];
            started.result = line.result;
            started.seconds = line.seconds;
            line = started;
        }
        if (line.call == "openat" && line.args.find("\"/dev/pts/") != std::string::npos &&
            line.result >= 0) {
            port = line.result;
        } else if (line.call == "close" && FirstNumber(line.args) == port) {
            port = -1;
        } else if (line.call == "read" && port >= 0 && FirstNumber(line.args) == port &&
                   line.result > 0) {
            lastRead = line.ms;
            synced = 0;
        } else if (line.call == "fdatasync" && lastRead >= 0 && terminated < 0) {
            synced += line.seconds * 1e3;
        } else if (line.call == "fdatasync" && reaped >= 0 && closing < 0) {
            closing = line.ms;
        } else if (line.call == "unlink" && closing >= 0 &&
                   line.args.find("-wal\"") != std::string::npos) {
            closed = line.ms + line.seconds * 1e3;
        } else if (line.call == "kill" && line.args.find("SIGTERM") != std::string::npos &&
                   lastRead >= 0) {
            simulator = FirstNumber(line.args);
            terminated = line.ms;
        } else if (line.call == "wait4" && simulator > 0 && line.result == simulator) {
            reaped = line.ms;
        } else if (line.call == "exit_group") {
            exited = line.ms;
        }
    }
    std::fclose(trace);
    if (lastRead < 0 || exited < 0)
        return tail;
    tail.ok = true;
    tail.total = exited - lastRead;
    if (terminated >= 0 && reaped >= terminated) {
        tail.work = terminated - lastRead;
        tail.synced = synced;
        tail.stop = reaped - terminated;
        tail.rest = exited - reaped;
        tail.checkpoint = closed >= closing && closing >= 0 ? closed - closing : 0;
    }
    return tail;
}

struct Setting {
    std::string folder;
    std::string trace;
};

// Runs one command of a tool under strace and reads its tail.
Tail Traced(const Setting &setting, const std::vector<std::string> &command) {
    std::remove(setting.trace.c_str());
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "--seccomp-bpf",
                                     "-ttt",
                                     "-T",
                                     "-e",
                                     "trace=openat,read,close,kill,wait4,fdatasync,unlink,"
                                     "exit_group",
                                     "-o",
                                     setting.trace};
    argv.insert(argv.end(), command.begin(), command.end());
    if (!bench::RunQuietly(argv))
        return Tail();
    return TailOf(setting.trace);
}

struct Side {
    std::string name;
    std::string zentrav;
    std::vector<Tail> download, sync, syncNothing;
};

void Measure(const Setting &setting, Side &side, int run) {
    const std::string &z = side.zentrav;
    std::string tag = side.name + std::to_string(run);
    std::string state = setting.folder + "/device-" + side.name;
    std::string store = setting.folder + "/rounds-" + side.name + ".db";
    std::string out = setting.folder + "/download-" + tag + ".bin";
    side.download.push_back(
        Traced(setting, {z, "-q", "download", "--port", "sim", "--sim-state", state, out}));
    std::remove(out.c_str());
    // One new round each time, kept across runs in the device's state.
    side.sync.push_back(Traced(setting, {z, "-q", "sync", "--port", "sim", "--sim-state", state,
                                         "--store", store, "--sim-arg=--play-rounds=1"}));
    side.syncNothing.push_back(Traced(
        setting, {z, "-q", "sync", "--port", "sim", "--sim-state", state, "--store", store}));
}

void Print(const char *what, const std::vector<Tail> &tails) {
    std::vector<double> total, work, synced, stop, rest, checkpoint;
    for (const Tail &tail : tails) {
        if (!tail.ok)
            continue;
        total.push_back(tail.total);
        work.push_back(tail.work);
        synced.push_back(tail.synced);
        stop.push_back(tail.stop);
        rest.push_back(tail.rest);
        checkpoint.push_back(tail.checkpoint);
    }
    if (total.empty()) {
        std::printf("    %-26s no traced run succeeded\n", what);
        return;
    }
    auto show = [](const std::vector<double> &values) {
        bench::Spread s = bench::SpreadOf(values);
        char text[96];
        std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f)", s.median, s.lowQuartile,
                      s.highQuartile);
        return std::string(text);
    };
    std::printf("    %-20s %s ms (%zu runs)\n", what, show(total).c_str(), total.size());
    std::printf("      after the last byte %s, of it in fdatasync %s\n", show(work).c_str(),
                show(synced).c_str());
    std::printf("      simulator's stop %s; the rest %s, of it the store's checkpoint on "
                "close %s\n",
                show(stop).c_str(), show(rest).c_str(), show(checkpoint).c_str());
}

} // namespace

int main(int argc, char **argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!bench::RunQuietly({"strace", "-V"})) {
        std::printf("end-of-run bench: strace is not installed; nothing measured\n");
        return 0;
    }
    char folderTemplate[] = "/tmp/zentrav-end-of-run-XXXXXX";
    Setting setting;
    setting.folder = mkdtemp(folderTemplate);
    setting.trace = setting.folder + "/trace.txt";
    setenv("ZENTRAV_SIM", ZENTRAV_SIM_PATH, 1);
    std::vector<Side> sides = {{"this", ZENTRAV_CLI_PATH, {}, {}, {}}};
    if (argc > 2)
        sides.push_back({"other", argv[2], {}, {}, {}});
    std::printf("end of run: last port read to exit_group under strace --seccomp-bpf, %d runs "
                "of each command%s\n",
                pairs, sides.size() > 1 ? ", paired with the other build and interleaved" : "");
    for (int run = 0; run < pairs; ++run) {
        for (size_t turn = 0; turn < sides.size(); ++turn) {
            Measure(setting, sides[(run + turn) % sides.size()], run);
        }
    }
    for (const Side &side : sides) {
        std::printf("  %s (%s):\n", side.name == "this" ? "this build" : "the other build",
                    side.zentrav.c_str());
        Print("download (3 rounds)", side.download);
        Print("sync, one new round", side.sync);
        Print("sync, nothing new", side.syncNothing);
    }
    std::printf("  (goal: at most 10 ms from the last byte to the exit)\n");
    bench::RunQuietly({"rm", "-rf", setting.folder});
    return 0;
}
