// What the benches share: clocks, and a pseudo-terminal whose master side echoes back what
// the port writes, with the raw round trip the library's exchanges are measured against.
#ifndef ZENTRAV_BENCH_COMMON_H
#define ZENTRAV_BENCH_COMMON_H

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

inline double ClockReading(clockid_t clock, double unitsPerSecond) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * unitsPerSecond +
           static_cast<double>(ts.tv_nsec) * (unitsPerSecond / 1e9);
}

inline double NowMs() {
    return ClockReading(CLOCK_MONOTONIC, 1e3);
}

inline double NowUs() {
    return ClockReading(CLOCK_MONOTONIC, 1e6);
}

// Processor time of the whole process, the echo thread included.
inline double CpuMs() {
    return ClockReading(CLOCK_PROCESS_CPUTIME_ID, 1e3);
}

// --- Programs ------------------------------------------------------------------------------

// Starts a program (found on PATH), its input /dev/null, its output written to `output`
// (appended to, with `append`) and its errors thrown away or to the output as well
// (`errorsToo`). `inChild` runs in the child first (a change of user or folder). The
// child's id, -1 when none could be made.
template <typename InChild>
pid_t StartQuietly(const std::vector<std::string> &argv, const char *output, bool append,
                   bool errorsToo, InChild &&inChild) {
    std::vector<char *> words;
    for (const std::string &word : argv)
        words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    pid_t child = fork();
    if (child != 0)
        return child;
    inChild();
    int out = open(output, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    int nothing = open("/dev/null", O_RDWR);
    if (out < 0 || nothing < 0)
        _exit(127);
    dup2(nothing, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(errorsToo ? out : nothing, STDERR_FILENO);
    execvp(words[0], words.data());
    _exit(127);
}

inline pid_t StartQuietly(const std::vector<std::string> &argv, const char *output = "/dev/null") {
    return StartQuietly(argv, output, false, false, [] {});
}

// Waits for a child started so; true when it exited with status 0. `usage`, when given,
// gets what the system counted of it (its peak memory).
inline bool EndedWell(pid_t child, struct rusage *usage = nullptr) {
    if (child < 0)
        return false;
    int status = 0;
    while (wait4(child, &status, 0, usage) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program (found on PATH) with its output and errors thrown away, or written to
// `output`; true when it exits with status 0. No shell between: the time is the program's.
inline bool RunQuietly(const std::vector<std::string> &argv, const char *output = "/dev/null") {
    return EndedWell(StartQuietly(argv, output));
}

// Runs a program as RunQuietly does; its peak resident memory in KiB (the ru_maxrss that
// wait4 gives of it), -1 when it failed.
inline long PeakKibOf(const std::vector<std::string> &argv) {
    struct rusage usage {};
    return EndedWell(StartQuietly(argv), &usage) ? usage.ru_maxrss : -1;
}

// --- Record files ------------------------------------------------------------------------

// One 24-byte entry of a record file, as the device writes it (little-endian), appended.
inline void PutRecordEntry(std::string &out, int32_t time, float latitude, float longitude,
                           int valid, int32_t course, int hole, int seq, int strokes) {
    auto put32 = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto putFloat = [&put32](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put32(bits);
    };
    put32(static_cast<uint32_t>(time));
    putFloat(latitude);
    putFloat(longitude);
    out += static_cast<char>(valid);
    out += std::string(3, '\0');
    put32(static_cast<uint32_t>(course));
    out += static_cast<char>(hole);
    out += static_cast<char>(seq);
    out += static_cast<char>(strokes & 0xFF);
    out += static_cast<char>((strokes >> 8) & 0xFF);
}

// The end marker: an entry of 0xFF bytes.
inline std::string RecordEndMarker() {
    return std::string(24, '\xFF');
}

// Size of a file in bytes, -1 when there is none.
inline long long FileBytes(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// --- Paired runs ---------------------------------------------------------------------------

// The value below which `fraction` of the values lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// A median with its spread: the quartiles, and the extremes.
struct Spread {
    double median, lowQuartile, highQuartile, lowest, highest;
};

inline Spread SpreadOf(const std::vector<double> &values) {
    return {Percentile(values, 0.5), Percentile(values, 0.25), Percentile(values, 0.75),
            Percentile(values, 0.0), Percentile(values, 1.0)};
}

// Two ways of doing one piece of work, timed in turns (A B, then B A, and so on), so that
// a drift of the machine lands on both alike; the figure is the median of the ratios of
// each pair, B over A.
struct PairedTimes {
    std::vector<double> a, b; // seconds, successful pairs only
    std::vector<double> ratios;
    int failures = 0;
};

// runA and runB do the work once and return false when it failed; `rounds` pairs.
template <typename RunA, typename RunB>
PairedTimes RunPaired(int rounds, RunA &&runA, RunB &&runB) {
    PairedTimes times;
    for (int round = 0; round < rounds; ++round) {
        double seconds[2] = {0, 0};
        bool ok[2] = {false, false};
        for (int turn = 0; turn < 2; ++turn) {
            int which = (round + turn) % 2; // A first in even rounds, B first in odd ones
            double start = NowUs();
            ok[which] = which == 0 ? runA() : runB();
            seconds[which] = (NowUs() - start) / 1e6;
        }
        if (!ok[0] || !ok[1]) {
            ++times.failures;
            continue;
        }
        times.a.push_back(seconds[0]);
        times.b.push_back(seconds[1]);
        times.ratios.push_back(seconds[1] / seconds[0]);
    }
    return times;
}

// Prints, indented, "<label>: median ratio R (quartiles, extremes, pairs)" and the two
// medians, `scale` and `unit` turning seconds into the unit shown.
inline void PrintPaired(const char *label, const char *nameA, const char *nameB,
                        const PairedTimes &times, double scale, const char *unit) {
    if (times.ratios.empty()) {
        printf("  %s: no successful pair (%d failed)\n", label, times.failures);
        return;
    }
    Spread ratio = SpreadOf(times.ratios);
    Spread a = SpreadOf(times.a);
    Spread b = SpreadOf(times.b);
    printf("  %s: median of pairwise ratios %.3f (quartiles %.3f to %.3f, range %.3f to %.3f, "
           "%zu pairs%s)\n",
           label, ratio.median, ratio.lowQuartile, ratio.highQuartile, ratio.lowest, ratio.highest,
           times.ratios.size(), times.failures > 0 ? ", some failed" : "");
    printf("    %-34s median %10.3f %s (quartiles %.3f to %.3f)\n", nameA, a.median * scale, unit,
           a.lowQuartile * scale, a.highQuartile * scale);
    printf("    %-34s median %10.3f %s (quartiles %.3f to %.3f)\n", nameB, b.median * scale, unit,
           b.lowQuartile * scale, b.highQuartile * scale);
}

// A raw pseudo-terminal with a thread on its master side that sends back whatever arrives,
// or swallows it while echoing is off. The port is the slave opened by its name, as a host
// opens a serial device.
class EchoPty {
  public:
    EchoPty() = default;
    EchoPty(const EchoPty &) = delete;
    EchoPty &operator=(const EchoPty &) = delete;
    ~EchoPty() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {port_, slave_, master_})
            if (fd >= 0)
                close(fd);
    }

    // False (with the reason on stderr) when the pair cannot be set up.
    bool Open() {
        char name[256] = {0};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            perror("openpty");
            return false;
        }
        termios tio{};
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        port_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (port_ < 0) {
            perror(name);
            return false;
        }
        thread_ = std::thread([this] { EchoLoop(); });
        return true;
    }

    int port() const { return port_; }
    void SetEcho(bool on) { echo_ = on; }

  private:
    void EchoLoop() {
        char buffer[4096];
        while (!stop_.load()) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0 || !echo_.load())
                continue;
            ssize_t done = 0;
            while (done < n) {
                ssize_t w = write(master_, buffer + done, static_cast<size_t>(n - done));
                if (w > 0)
                    done += w;
                else if (w < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> echo_{true};
    std::thread thread_;
};

// The port purged, the packet written, drained and its echo read back with plain system
// calls: what the library's exchange costs is measured against this. The purge is one of
// an exchange's own steps (what an earlier exchange left queued is not taken for this
// one's answer), so the raw round trip makes it too.
inline bool RawRoundTrip(int fd, const unsigned char *packet, size_t size) {
    unsigned char echo[1024];
    if (size > sizeof echo)
        return false;
    tcflush(fd, TCIOFLUSH);
    if (write(fd, packet, size) != static_cast<ssize_t>(size))
        return false;
    tcdrain(fd);
    size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
        ssize_t n = read(fd, echo + got, size - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
    return memcmp(echo, packet, size) == 0;
}

} // namespace bench

#endif
