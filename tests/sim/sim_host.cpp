#include "sim_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

std::string Sentence(const std::string &body) {
    unsigned x = 0;
    for (unsigned char c : body)
        x ^= c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + body + tail;
}

bool CheckedBody(const std::string &line, std::string *body) {
    if (line.size() < 6 || line[0] != '$' || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
        line[line.size() - 5] != '*')
        return false;
    std::string b = line.substr(1, line.size() - 6);
    if (Sentence(b) != line)
        return false;
    if (body)
        *body = b;
    return true;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0, nl;
    while ((nl = text.find('\n', from)) != std::string::npos) {
        lines.push_back(text.substr(from, nl + 1 - from));
        from = nl + 1;
    }
    return lines;
}

std::string Packet(uint8_t command, uint32_t address, uint32_t length, const std::string &data) {
    return std::string(1, static_cast<char>(command)) + Le32(address) + Le32(length) + data;
}

std::string FromHex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

HostPort::HostPort(const std::string &path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios tio;
    if (tcgetattr(fd_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
}

HostPort::~HostPort() {
    close();
}

void HostPort::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool HostPort::send(const std::string &bytes) {
    size_t done = 0;
    double deadline = NowMs() + 5000;
    while (done < bytes.size() && fd_ >= 0) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (NowMs() > deadline)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 50);
        } else {
            return false;
        }
    }
    return done == bytes.size();
}

bool HostPort::readSome(int timeoutMs) {
    if (fd_ < 0 || hungUp_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0)
        return false;
    char buf[8192];
    ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got > 0) {
        pending_.append(buf, static_cast<size_t>(got));
        return true;
    }
    // A pty whose master closed polls readable and reads 0 or EIO: a hang-up.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        hungUp_ = true;
    return false;
}

std::string HostPort::receive(size_t count, int timeoutMs) {
    double deadline = NowMs() + timeoutMs;
    while (pending_.size() < count) {
        double left = deadline - NowMs();
        if (left <= 0)
            break;
        if (!readSome(static_cast<int>(left) + 1) && hungUp_)
            break;
    }
    std::string out = pending_.substr(0, count);
    pending_.erase(0, out.size());
    return out;
}

std::string HostPort::receiveLine(int timeoutMs) {
    double deadline = NowMs() + timeoutMs;
    size_t nl;
    while ((nl = pending_.find('\n')) == std::string::npos) {
        double left = deadline - NowMs();
        if (left <= 0)
            break;
        if (!readSome(static_cast<int>(left) + 1) && hungUp_)
            break;
    }
    size_t take = nl == std::string::npos ? pending_.size() : nl + 1;
    std::string out = pending_.substr(0, take);
    pending_.erase(0, take);
    return out;
}

std::string HostPort::receiveUntilQuiet(int quietMs, int maxMs) {
    double deadline = NowMs() + maxMs;
    for (;;) {
        double left = deadline - NowMs();
        if (left <= 0)
            break;
        if (!readSome(std::min(quietMs, static_cast<int>(left) + 1)))
            break;
    }
    std::string out;
    out.swap(pending_);
    return out;
}

std::string HostPort::ask(const std::string &body, int timeoutMs) {
    if (!send(Sentence(body)))
        return std::string();
    return receiveLine(timeoutMs);
}

std::vector<TraceEntry> ReadTrace(const std::string &path) {
    std::vector<TraceEntry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // "    1.234567 host> 24 50 ... |..|", continuation rows without the time.
        if (line.size() < 19)
            continue;
        std::string time = line.substr(0, 12);
        std::string rest = line.substr(13);
        bool continuation = time.find_first_not_of(' ') == std::string::npos;
        if (rest.compare(0, 5, "note ") == 0) {
            entries.push_back({std::atof(time.c_str()), "note", rest.substr(6)});
            continue;
        }
        std::string direction = rest.compare(0, 5, "host>") == 0 ? "host>" : "sim>";
        std::string hex = rest.substr(6, 48);
        std::string bytes;
        std::istringstream words(hex);
        std::string w;
        while (words >> w)
            bytes += static_cast<char>(std::stoi(w, nullptr, 16));
        if (continuation && !entries.empty())
            entries.back().bytes += bytes;
        else
            entries.push_back({std::atof(time.c_str()), direction, bytes});
    }
    return entries;
}
