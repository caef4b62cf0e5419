#include "pty_peer.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

double Now() {
    return MonotonicMilliseconds();
}

int RemainingMs(double deadline) {
    double left = deadline - Now();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left + 0.999);
}

} // namespace

double MonotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ProcessCpuMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

PtyPeer::PtyPeer() {
    int master = -1;
    int slave = -1;
    char name[256] = {0};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    // termios belongs to the terminal, so raw mode set here is what every opener of the
    // slave sees until someone changes it.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &tio);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    master_.store(master);
    slave_ = slave;
    slavePath_ = name;
}

PtyPeer::~PtyPeer() {
    requestStop();
    join();
    hangUp();
    if (slave_ >= 0)
        close(slave_);
}

int PtyPeer::openSlave() const {
    if (slavePath_.empty())
        return -1;
    return open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool PtyPeer::send(const void *bytes, size_t length) {
    const char *data = static_cast<const char *>(bytes);
    size_t done = 0;
    // A full slave input queue makes the non-blocking master refuse more; wait for the
    // reader rather than dropping bytes, but not forever.
    double deadline = Now() + 10000;
    while (done < length) {
        int fd = master_.load();
        if (fd < 0)
            return false;
        ssize_t n = write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Now() > deadline)
                return false;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
            continue;
        }
        return false;
    }
    return true;
}

bool PtyPeer::send(const std::string &bytes) {
    return send(bytes.data(), bytes.size());
}

bool PtyPeer::sendSplit(const std::string &bytes, size_t chunkSize, int delayMs) {
    if (chunkSize == 0)
        chunkSize = 1;
    for (size_t at = 0; at < bytes.size(); at += chunkSize) {
        size_t n = bytes.size() - at < chunkSize ? bytes.size() - at : chunkSize;
        if (!send(bytes.data() + at, n))
            return false;
        if (at + n < bytes.size() && delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    return true;
}

std::string PtyPeer::receive(size_t count, int timeoutMs) {
    std::string out;
    double deadline = Now() + timeoutMs;
    char buffer[4096];
    while (out.size() < count) {
        int fd = master_.load();
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (!(p.revents & POLLIN)) {
            // Hang-up or error without data: nothing more will come.
            break;
        }
        size_t want = count - out.size() < sizeof buffer ? count - out.size() : sizeof buffer;
        ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            receivedTotal_ += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            break;
        }
        if (RemainingMs(deadline) == 0)
            break;
    }
    return out;
}

std::string PtyPeer::receiveFor(int ms) {
    std::string out;
    double deadline = Now() + ms;
    while (RemainingMs(deadline) > 0) {
        std::string part = receive(SIZE_MAX, RemainingMs(deadline));
        // Empty only at the deadline or on a hang-up.
        if (part.empty())
            break;
        out += part;
    }
    return out;
}

std::string PtyPeer::receiveLine(int timeoutMs) {
    std::string out;
    double deadline = Now() + timeoutMs;
    while (RemainingMs(deadline) > 0) {
        std::string one = receive(1, RemainingMs(deadline));
        if (one.empty())
            break;
        out += one;
        if (one[0] == '\n')
            break;
    }
    return out;
}

void PtyPeer::discardInput() {
    int fd = master_.load();
    if (fd < 0)
        return;
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

void PtyPeer::hangUp() {
    int fd = master_.exchange(-1);
    if (fd >= 0)
        close(fd);
}

void PtyPeer::runScript(std::function<void(PtyPeer &)> script) {
    scripts_.emplace_back([this, script = std::move(script)] { script(*this); });
}

void PtyPeer::join() {
    for (std::thread &t : scripts_)
        if (t.joinable())
            t.join();
    scripts_.clear();
}
