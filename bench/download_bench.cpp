// Record download of 256 KiB from zentrav-sim: paced at 115200 baud against the link's
// physical time for the bytes the device sends, how soon the call returns after the last
// line, and what one damaged line costs (paired, interleaved runs with and without it);
// then unpaced (decoded bytes per second).
// Run by hand: bench_download_bench [path of zentrav-sim] [pairs (default 5)] [unpaced runs
// (default 1)]
// (default: ZENTRAV_SIM, else tools/zentrav-sim/zentrav-sim of this build tree)
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZentravComm.h"
#include "bench_common.h"

namespace {

constexpr uint32_t kRecordBytes = 256 * 1024;
constexpr uint32_t kBytesPerLine = 256;
// The length is known: the call returns within this of the line that brings the last byte.
constexpr double kTailTargetMs = 10;
// The damaged line of the repaired runs: in the middle of the stream.
constexpr int kDamagedLine = 512;

using bench::NowMs;

std::atomic<double> g_lastProgressAt{0};
std::atomic<int> g_lastPercent{-1};

void OnProgress(int percent) {
    g_lastPercent = percent;
    g_lastProgressAt = NowMs();
}

struct Sim {
    pid_t pid = -1;
    std::string path;
};

// Starts the simulator and reads the pty path from its first output line.
bool StartSim(const std::string &program, const std::vector<std::string> &args, Sim &sim) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    sim.pid = fork();
    if (sim.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    double deadline = NowMs() + 10000;
    char c;
    while (NowMs() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (read(out[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    sim.path = line;
    return !line.empty();
}

void StopSim(Sim &sim) {
    if (sim.pid > 0) {
        kill(sim.pid, SIGTERM);
        waitpid(sim.pid, nullptr, 0);
    }
}

std::string DefaultSimPath() {
    if (const char *env = getenv("ZENTRAV_SIM"))
        return env;
    char exe[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../tools/zentrav-sim/zentrav-sim";
}

// Bytes the device sends for the download: the length reply and the stream lines
// "$PMTK182,8,AAAAAAAA,<2n hex digits>*CC\r\n".
uint64_t DeviceBytes(uint32_t length) {
    uint64_t bytes = strlen("$PMTK182,3,8,00040000*CC\r\n");
    for (uint32_t left = length; left > 0;) {
        uint32_t n = left < kBytesPerLine ? left : kBytesPerLine;
        bytes += 25 + 2ull * n;
        left -= n;
    }
    return bytes;
}

struct Run {
    int result = -1;
    double totalMs = 0;  // the whole call
    double streamMs = 0; // until the last data line was handled
    bool exact = false;
};

Run Download(const std::string &simProgram, const std::string &records, long baud,
             const std::string &out, const std::vector<unsigned char> &expected,
             const std::string &fault = "") {
    Run run;
    Sim sim;
    std::vector<std::string> args = {"--records", records, "--bytes-per-line",
                                     std::to_string(kBytesPerLine), "--exit-with-parent"};
    if (!fault.empty()) {
        args.push_back("--fault");
        args.push_back(fault);
    }
    if (baud > 0) {
        args.push_back("--baud");
        args.push_back(std::to_string(baud));
    }
    if (!StartSim(simProgram, args, sim)) {
        fprintf(stderr, "cannot start %s\n", simProgram.c_str());
        StopSim(sim);
        return run;
    }
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    if (ComportWrapConnectPath(sim.path.c_str(), baud > 0 ? static_cast<int>(baud) : 115200, false,
                               &handle) != API_SUCCESS) {
        fprintf(stderr, "cannot open %s\n", sim.path.c_str());
        StopSim(sim);
        return run;
    }
    RegisterCallback(OnProgress);
    g_lastPercent = -1;
    double t0 = NowMs();
    run.result = DonwloadDevRecordM22Zentrav(0, handle, 0, out.c_str());
    double t1 = NowMs();
    UnregisterCallback();
    run.totalMs = t1 - t0;
    run.streamMs = g_lastProgressAt.load() - t0;
    ComportWrapDisconnect(handle);
    StopSim(sim);

    FILE *f = fopen(out.c_str(), "rb");
    std::vector<unsigned char> got(expected.size() + 1);
    size_t n = f != nullptr ? fread(got.data(), 1, got.size(), f) : 0;
    if (f != nullptr)
        fclose(f);
    run.exact = n == expected.size() && memcmp(got.data(), expected.data(), n) == 0;
    return run;
}

} // namespace

int main(int argc, char **argv) {
    std::string simProgram = argc > 1 ? argv[1] : DefaultSimPath();
    char dir[] = "/tmp/zentrav-download-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string records = std::string(dir) + "/records.bin";
    const std::string out = std::string(dir) + "/download.bin";
    std::vector<unsigned char> bytes(kRecordBytes);
    for (uint32_t i = 0; i < kRecordBytes; ++i)
        bytes[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    FILE *f = fopen(records.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        perror(records.c_str());
        return 1;
    }
    fclose(f);

    const int pairs = argc > 2 ? std::max(0, atoi(argv[2])) : 5;
    const int unpacedRuns = argc > 3 ? std::max(1, atoi(argv[3])) : 1;
    const long baud = 115200;
    const std::string damage = "damage=" + std::to_string(kDamagedLine) + ",on=stream,nth=1";
    std::vector<double> tails, overs, repairs, totals;
    bool allExact = true;
    double physicalMs = static_cast<double>(DeviceBytes(kRecordBytes)) * 10 * 1000 / baud;
    printf("record download of %u KiB, %u bytes per line, paced at %ld baud, %d pairs\n",
           kRecordBytes / 1024, kBytesPerLine, baud, pairs);
    printf("  device sends %llu bytes: physical time %.0f ms\n",
           static_cast<unsigned long long>(DeviceBytes(kRecordBytes)), physicalMs);
    auto show = [](const char *what, std::vector<double> v, const char *unit) {
        std::sort(v.begin(), v.end());
        double median =
            v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        printf("  %s: median %.2f %s (%.2f to %.2f)\n", what, median, unit, v.front(), v.back());
        return median;
    };
    for (int i = 0; i < pairs; ++i) {
        // Interleaved, the order alternating, so that a slow spell of the machine hits
        // both kinds of run alike.
        Run clean, repaired;
        if (i % 2 == 0) {
            clean = Download(simProgram, records, baud, out, bytes);
            repaired = Download(simProgram, records, baud, out, bytes, damage);
        } else {
            repaired = Download(simProgram, records, baud, out, bytes, damage);
            clean = Download(simProgram, records, baud, out, bytes);
        }
        allExact = allExact && clean.exact && repaired.exact && clean.result == API_SUCCESS &&
                   repaired.result == API_SUCCESS;
        tails.push_back(clean.totalMs - clean.streamMs);
        overs.push_back(100.0 * (clean.streamMs - physicalMs) / physicalMs);
        totals.push_back(clean.totalMs);
        repairs.push_back(repaired.totalMs - clean.totalMs);
        printf("  pair %d: clean %.0f ms (last line at %.0f ms), one damaged line %.0f ms; files "
               "%s\n",
               i + 1, clean.totalMs, clean.streamMs, repaired.totalMs,
               clean.exact && repaired.exact ? "byte-exact" : "DIFFER");
    }
    bool onTarget = true;
    if (pairs > 0) {
        double lineMs = (25 + 2.0 * kBytesPerLine) * 10 * 1000 / baud;
        double tail = show("call returns after the last line", tails, "ms");
        double over = show("last line over the physical time", overs, "%");
        show("whole call", totals, "ms");
        show("cost of one damaged line", repairs, "ms");
        printf("  (one line takes %.1f ms on the line; targets: return <= %.0f ms after the last "
               "line, last line within 2 %% of the physical time)\n",
               lineMs, kTailTargetMs);
        onTarget = tail <= kTailTargetMs && over <= 2.0;
    }

    std::vector<double> rates, fastTotals;
    bool fastExact = true;
    for (int i = 0; i < unpacedRuns; ++i) {
        Run fast = Download(simProgram, records, 0, out, bytes);
        fastExact = fastExact && fast.exact && fast.result == API_SUCCESS;
        rates.push_back(kRecordBytes / (fast.streamMs / 1000) / 1e6);
        fastTotals.push_back(fast.totalMs);
    }
    printf("  unpaced, %d runs: files %s\n", unpacedRuns, fastExact ? "byte-exact" : "DIFFER");
    show("decoded bytes", rates, "MB/s");
    show("whole call", fastTotals, "ms");

    remove(records.c_str());
    remove(out.c_str());
    rmdir(dir);
    return allExact && fastExact && onTarget ? 0 : 1;
}
