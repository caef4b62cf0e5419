#include "support/sim_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Generous: on a loaded two-core CI machine dozens of simulators may start at once.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SimProcess::SimProcess(std::vector<std::string> args) {
#ifndef ZENTRAV_SIM_PATH
    (void)args;
    error_ = "zentrav-sim was not built (ZENTRAV_SIM_PATH undefined)";
#else
    std::vector<std::string> all;
    all.push_back(ZENTRAV_SIM_PATH);
    all.push_back("--exit-with-parent");
    for (auto &a : args)
        all.push_back(std::move(a));
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec on both ends, so that simulators started at the same time from other
    // threads do not inherit this pipe and keep it open; dup2 clears it on the child's 1.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        error_ = "cannot start " + all[0] + ": " + std::strerror(rc);
        return;
    }
    pid_ = pid;
    out_ = fds[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);

    long long deadline = NowMs() + kStartTimeoutMs;
    while (latest_.empty()) {
        long long left = deadline - NowMs();
        if (left <= 0 || !readLines(static_cast<int>(left)))
            break;
    }
    path_ = given_ = latest_;
    givenLines_ = pathLines_;
    if (path_.empty()) {
        error_ = "zentrav-sim did not report its pseudo-terminal";
        stop();
    }
#endif
}

SimProcess::~SimProcess() {
    stop();
    if (out_ >= 0)
        close(out_);
}

// Reads whatever output is there, waiting up to timeoutMs for some. False at end of
// output (the child closed it) or on timeout with nothing read.
bool SimProcess::readLines(int timeoutMs) {
    if (out_ < 0)
        return false;
    pollfd p{out_, POLLIN, 0};
    int n = poll(&p, 1, timeoutMs);
    if (n <= 0)
        return false;
    bool any = false;
    char buf[512];
    for (;;) {
        ssize_t got = read(out_, buf, sizeof buf);
        if (got > 0) {
            any = true;
            pending_.append(buf, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 && !any)
            return false;
        break;
    }
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '/') {
            latest_ = line;
            ++pathLines_;
        }
    }
    return true;
}

std::string SimProcess::currentPath() {
    while (readLines(0)) {
    }
    given_ = latest_;
    givenLines_ = pathLines_;
    return latest_;
}

std::string SimProcess::waitForNewPath(int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        while (readLines(0)) {
        }
        if (!latest_.empty() && pathLines_ > givenLines_) {
            given_ = latest_;
            givenLines_ = pathLines_;
            return latest_;
        }
        long long left = deadline - NowMs();
        if (left <= 0)
            return std::string();
        if (!readLines(static_cast<int>(left)) && !running())
            return std::string();
    }
}

bool SimProcess::running() {
    if (pid_ <= 0 || status_ != -1)
        return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        return false;
    }
    return r == 0;
}

bool SimProcess::waitForExit(int timeoutMs, int *status) {
    long long deadline = NowMs() + timeoutMs;
    while (running()) {
        if (NowMs() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status_ == -1)
        return false;
    if (status)
        *status = status_;
    return true;
}

void SimProcess::stop() {
    if (!running())
        return;
    kill(pid_, SIGTERM);
    if (waitForExit(kStopTimeoutMs))
        return;
    kill(pid_, SIGKILL);
    int st = 0;
    if (waitpid(pid_, &st, 0) == pid_)
        status_ = st;
}

std::vector<uint8_t> ReadSimMemory(const std::string &stateDir, uint32_t address, size_t length) {
    std::vector<uint8_t> out(length, 0xFF);
    size_t done = 0;
    while (done < length) {
        uint64_t at = static_cast<uint64_t>(address) + done;
        if (at > 0xFFFFFFFFu)
            break;
        uint32_t page = static_cast<uint32_t>(at) & ~0xFFFu;
        size_t offset = static_cast<uint32_t>(at) - page;
        size_t take = std::min(length - done, static_cast<size_t>(4096) - offset);
        char name[32];
        std::snprintf(name, sizeof name, "/memory/%08X.bin", page);
        if (FILE *f = std::fopen((stateDir + name).c_str(), "rb")) {
            unsigned char bytes[4096];
            size_t got = std::fread(bytes, 1, sizeof bytes, f);
            std::fclose(f);
            for (size_t i = 0; i < take && offset + i < got; ++i)
                out[done + i] = bytes[offset + i];
        }
        done += take;
    }
    return out;
}
