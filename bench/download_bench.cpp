// Record download of 256 KiB from zentrav-sim: paced at 115200 baud against the link's
// physical time for the bytes the device sends, and unpaced (decoded bytes per second).
// Run by hand: bench_download_bench [path of zentrav-sim]
// (default: ZENTRAV_SIM, else tools/zentrav-sim/zentrav-sim of this build tree)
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
constexpr double kIdleMs = 3500;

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
             const std::string &out, const std::vector<unsigned char> &expected) {
    Run run;
    Sim sim;
    std::vector<std::string> args = {"--records", records, "--bytes-per-line",
                                     std::to_string(kBytesPerLine), "--exit-with-parent"};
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

    const long baud = 115200;
    Run paced = Download(simProgram, records, baud, out, bytes);
    double physicalMs = static_cast<double>(DeviceBytes(kRecordBytes)) * 10 * 1000 / baud;
    printf("record download of %u KiB, %u bytes per line\n", kRecordBytes / 1024, kBytesPerLine);
    printf("  paced at %ld baud: result %d, file %s\n", baud, paced.result,
           paced.exact ? "byte-exact" : "DIFFERS");
    printf("    device sends %llu bytes: physical time %.0f ms\n",
           static_cast<unsigned long long>(DeviceBytes(kRecordBytes)), physicalMs);
    printf("    last line handled after %.0f ms (%.2f %% over the physical time)\n", paced.streamMs,
           100.0 * (paced.streamMs - physicalMs) / physicalMs);
    printf("    call returned after %.0f ms = physical + %.0f ms (target: within 2 %% plus the "
           "%.0f ms idle, i.e. <= %.0f ms)\n",
           paced.totalMs, paced.totalMs - physicalMs, kIdleMs, physicalMs * 1.02 + kIdleMs);

    Run fast = Download(simProgram, records, 0, out, bytes);
    printf("  unpaced: result %d, file %s\n", fast.result, fast.exact ? "byte-exact" : "DIFFERS");
    printf("    stream handled in %.1f ms: %.1f MB/s of decoded bytes (%.0f ms with the idle "
           "end)\n",
           fast.streamMs, kRecordBytes / (fast.streamMs / 1000) / 1e6, fast.totalMs);

    remove(records.c_str());
    remove(out.c_str());
    rmdir(dir);
    return paced.exact && fast.exact ? 0 : 1;
}
