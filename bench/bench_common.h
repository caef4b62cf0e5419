// What the benches share: clocks, and a pseudo-terminal whose master side echoes back what
// the port writes, with the raw round trip the library's exchanges are measured against.
#ifndef ZENTRAV_BENCH_COMMON_H
#define ZENTRAV_BENCH_COMMON_H

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

// The packet written, drained and its echo read back with plain system calls: what the
// library's exchange costs is measured against this.
inline bool RawRoundTrip(int fd, const unsigned char *packet, size_t size) {
    unsigned char echo[1024];
    if (size > sizeof echo)
        return false;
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
