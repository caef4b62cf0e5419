#include "cli/serve_front.h"

#include "cli/serve_cache.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentrav {

namespace {

// Connections that may wait in the kernel for the loop to accept them.
constexpr int kListenBacklog = 1024;
// After its answer, what a client still sends is read and dropped for this long, so that
// closing with unread bytes (which makes the kernel reset the connection) cannot take the
// answer away from it.
constexpr int kLingerMs = 1000;
// Descriptors kept for everything but clients: the store, the HTTP server, its workers.
constexpr long kReservedDescriptors = 64;

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

std::string AddressOf(const sockaddr_storage &peer) {
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(peer).sin_addr, text,
                  sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Clients this process can hold: the soft limit on descriptors, raised to the hard one.
long ClientCapacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024 - kReservedDescriptors;
    }
    rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return std::max<long>(static_cast<long>(limit.rlim_cur) - kReservedDescriptors, 16);
}

} // namespace

RequestFrame FrameRequest(const std::string &bytes, size_t payloadLimit) {
    RequestFrame frame;
    size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return frame;
    }
    size_t whole = headEnd + 4;
    std::string length;
    bool haveLength = false, chunked = false;
    size_t at = bytes.find("\r\n");
    std::string_view line(bytes.data(), at);
    frame.readOnly = line.rfind("GET ", 0) == 0 || line.rfind("HEAD ", 0) == 0;
    constexpr std::string_view kVersion = " HTTP/1.1";
    frame.http11 = line.size() > kVersion.size() &&
                   line.compare(line.size() - kVersion.size(), kVersion.size(), kVersion) == 0;
    while (at < headEnd) {
        at += 2;
        size_t end = bytes.find("\r\n", at);
        std::string line = bytes.substr(at, end - at);
        at = end;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        size_t from = line.find_first_not_of(" \t", colon + 1);
        size_t to = line.find_last_not_of(" \t");
        std::string value = from == std::string::npos ? "" : line.substr(from, to - from + 1);
        if (name == "content-length" && !haveLength) {
            haveLength = true;
            length = value;
        } else if (name == "transfer-encoding") {
            chunked = true;
        }
    }
    frame.declaresBody = haveLength || chunked;
    frame.length = whole;
    if (!haveLength || chunked || length.empty() || length.size() > 18 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
        return frame;
    }
    unsigned long long declared = std::strtoull(length.c_str(), nullptr, 10);
    if (declared <= payloadLimit) {
        frame.length += static_cast<size_t>(declared);
    }
    return frame;
}

size_t RequestLength(const std::string &bytes, size_t payloadLimit) {
    return FrameRequest(bytes, payloadLimit).length;
}

size_t AnswerLength(const std::string &bytes, bool toHead) {
    size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return 0;
    }
    size_t whole = headEnd + 4;
    if (toHead) {
        return whole;
    }
    // cpp-httplib's own spelling, on a line of its own.
    constexpr std::string_view kLength = "\r\nContent-Length: ";
    std::string_view head(bytes.data(), headEnd + 2);
    size_t at = head.find(kLength);
    if (at == std::string_view::npos) {
        return std::string::npos;
    }
    at += kLength.size();
    size_t end = head.find("\r\n", at);
    std::string_view digits = head.substr(at, end - at);
    if (digits.empty() || digits.size() > 15 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::string::npos;
    }
    return whole + static_cast<size_t>(std::strtoull(std::string(digits).c_str(), nullptr, 10));
}

struct ServeFront::Loop {
    // kTold: a whole request that waits for the end of the turn, when the store's state is
    // read once for all of them, to be answered from the kept answers or queued.
    enum class State { kReading, kTold, kQueued, kForwarding, kWriting, kLingering };
    struct Client {
        int fd = -1;
        std::string address;
        State state = State::kReading;
        double since = 0; // when the present state began, or its last progress
        double accepted = 0;
        std::string request;
        RequestFrame frame; // its length is 0 until the head is in
        size_t served = 0;  // requests answered on this connection
        std::string stamp;  // the store's state the request came in, if told (its answer kept)
        int back = -1;
        size_t forwarded = 0;
        std::string arriving; // the HTTP server's answer, as it comes
        AnswerBytes answer;
        bool closeAfter = false; // whatever the answer says
        size_t written = 0;
    };

    Loop(ServeFront &front, std::string backPath)
        : front(front), limits(front.limits_), backPath(std::move(backPath)),
          capacity(ClientCapacity()), kept(limits.keptAnswerBytes, limits.keptAnswers) {}
    ~Loop() {
        for (Client &client : clients) {
            CloseBack(client);
            close(client.fd);
        }
    }

    void CloseBack(Client &client) {
        if (client.back >= 0) {
            close(client.back);
            client.back = -1;
            --inFlight;
        }
    }
    void Drop(std::list<Client>::iterator client) {
        CloseBack(*client);
        close(client->fd);
        clients.erase(client);
    }

    // Makes room for a new connection of `address`: the clients that have been waiting
    // for a request for a while (their first, or the next on a kept connection: an idle
    // kept connection costs what an idle new one does) give way, the oldest first, when
    // their address has too many such (or, at capacity, when anyone has).
    void MakeRoom(const std::string &address, double now) {
        std::vector<std::list<Client>::iterator> waiting;
        auto oldestAnywhere = clients.end();
        for (auto client = clients.begin(); client != clients.end(); ++client) {
            if (client->state != State::kReading || now - client->accepted < limits.evictAfterMs) {
                continue;
            }
            // A kept connection's wait starts with its last answer, so the list's order
            // is not the waits' order.
            if (oldestAnywhere == clients.end() || client->accepted < oldestAnywhere->accepted) {
                oldestAnywhere = client;
            }
            if (client->address == address) {
                waiting.push_back(client);
            }
        }
        size_t excess = waiting.size() >= limits.waitingPerAddress
                            ? waiting.size() - limits.waitingPerAddress + 1
                            : 0;
        if (excess > 0) {
            std::stable_sort(waiting.begin(), waiting.end(),
                             [](auto a, auto b) { return a->accepted < b->accepted; });
        }
        for (size_t i = 0; i < excess; ++i) {
            if (waiting[i] == oldestAnywhere) {
                oldestAnywhere = clients.end();
            }
            Drop(waiting[i]);
        }
        if (static_cast<long>(clients.size()) >= capacity && oldestAnywhere != clients.end()) {
            Drop(oldestAnywhere);
        }
    }

    void Accept(double now) {
        while (static_cast<long>(clients.size()) < capacity + 1) {
            sockaddr_storage peer{};
            socklen_t size = sizeof peer;
            int fd = accept(front.listener_, reinterpret_cast<sockaddr *>(&peer), &size);
            if (fd < 0) {
                return; // EAGAIN, or out of descriptors: the rest wait in the kernel
            }
            SetNonBlocking(fd);
            std::string address = AddressOf(peer);
            MakeRoom(address, now);
            if (static_cast<long>(clients.size()) >= capacity) {
                close(fd);
                continue;
            }
            Client client;
            client.fd = fd;
            client.address = address;
            client.accepted = client.since = now;
            clients.push_back(std::move(client));
            // A request usually arrives with the connection.
            Read(std::prev(clients.end()), now);
        }
    }

    // Returns false when the client is gone.
    bool Read(std::list<Client>::iterator client, double now) {
        char buffer[16384];
        for (;;) {
            size_t room = limits.head + limits.payload - client->request.size();
            ssize_t got = recv(client->fd, buffer, std::min(room, sizeof buffer), 0);
            if (got == 0 ||
                (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Drop(client);
                return false;
            }
            if (got < 0) {
                return true;
            }
            client->request.append(buffer, static_cast<size_t>(got));
            size_t &length = client->frame.length;
            if (length == 0) {
                client->frame = FrameRequest(client->request, limits.payload);
                if ((length == 0 && client->request.size() >= limits.head) ||
                    length > limits.head + limits.payload) {
                    Drop(client); // a head longer than any request serve answers
                    return false;
                }
            }
            if (length != 0 && client->request.size() >= length) {
                bool behind = client->request.size() > length;
                client->request.resize(length); // nothing after it is a request
                return Take(client, behind, now);
            }
        }
    }

    // A whole request: answered from the kept answers, or queued for the HTTP server.
    // Its connection carries another only when it declares no body (a refused one is never
    // read) and nothing came behind it; otherwise the request asks the server to close, so
    // that the answer says what the front then does. Returns false when the client is gone.
    bool Take(std::list<Client>::iterator client, bool behind, double now) {
        const RequestFrame &frame = client->frame;
        if (behind || frame.declaresBody || !frame.http11 ||
            client->served + 1 >= limits.keepAliveRequests) {
            AskToClose(client->request);
        }
        client->stamp.clear();
        client->since = now;
        if (frame.readOnly && !frame.declaresBody && front.stamp_) {
            client->state = State::kTold;
            told.push_back(client);
            return true;
        }
        client->state = State::kQueued;
        queue.push_back(client);
        return true;
    }

    // The requests of the turn that an answer kept for the store's state may answer. The
    // state is read once, after all of them came in, so that each answer shows every
    // commit made before its request.
    void AnswerTold(double now) {
        if (told.empty()) {
            return;
        }
        std::string stamp;
        bool known = front.stamp_(stamp);
        for (auto client : told) {
            client->stamp.clear();
            if (known) {
                client->stamp = stamp;
                if (AnswerBytes answer = kept.Find(client->request, stamp)) {
                    StartAnswer(client, std::move(answer), true, now);
                    continue;
                }
            }
            client->state = State::kQueued;
            queue.push_back(client);
        }
        told.clear();
    }

    // cpp-httplib takes a request's first Connection header, and answers one that says
    // close with "Connection: close".
    static void AskToClose(std::string &request) {
        request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
    }

    // Starts writing an answer. `whole`: it ended with its length, not with the server's
    // close (which ends the client's connection too).
    bool StartAnswer(std::list<Client>::iterator client, AnswerBytes answer, bool whole,
                     double now) {
        client->closeAfter = !whole || AnswerCloses(answer->bytes());
        client->answer = std::move(answer);
        client->written = 0;
        client->state = State::kWriting;
        client->since = now;
        return Write(client, now);
    }

    // The answer is written: the connection waits for the next request unless it closes.
    void Answered(std::list<Client>::iterator client, double now) {
        client->answer.reset();
        client->since = now;
        if (client->closeAfter) {
            shutdown(client->fd, SHUT_WR);
            client->state = State::kLingering;
            return;
        }
        ++client->served;
        client->request.clear();
        client->frame = RequestFrame();
        client->forwarded = client->written = 0;
        client->state = State::kReading;
        client->accepted = now;
    }

    void Dispatch(double now) {
        while (!queue.empty() && inFlight < limits.inFlight) {
            auto client = queue.front();
            int back = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            std::strncpy(to.sun_path, backPath.c_str(), sizeof to.sun_path - 1);
            if (back < 0 || (connect(back, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
                             errno != EINPROGRESS)) {
                int cause = errno;
                if (back >= 0) {
                    close(back);
                }
                if (cause == EAGAIN) {
                    retrySoon = true; // its queue is full: again on the next turn
                    return;
                }
                queue.pop_front();
                Drop(client); // no server to ask
                continue;
            }
            queue.pop_front();
            client->back = back;
            ++inFlight;
            client->state = State::kForwarding;
            client->since = now;
        }
    }

    void Forward(std::list<Client>::iterator client, short events, double now) {
        if (client->forwarded < client->request.size()) {
            if (!(events & (POLLOUT | POLLERR | POLLHUP))) {
                return;
            }
            ssize_t sent = send(client->back, client->request.data() + client->forwarded,
                                client->request.size() - client->forwarded, MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                Drop(client);
                return;
            }
            client->forwarded += sent > 0 ? static_cast<size_t>(sent) : 0;
            return;
        }
        if (!(events & (POLLIN | POLLERR | POLLHUP))) {
            return;
        }
        char buffer[65536];
        for (;;) {
            ssize_t got = recv(client->back, buffer, sizeof buffer, 0);
            bool whole = false;
            if (got > 0) {
                client->arriving.append(buffer, static_cast<size_t>(got));
                // One request a connection: the answer is whole with its length (the
                // server keeps a connection whose answer did not close it, and would
                // wait for its next request).
                size_t length =
                    AnswerLength(client->arriving, client->request.rfind("HEAD ", 0) == 0);
                whole = length != 0 && client->arriving.size() >= length;
                if (!whole) {
                    continue;
                }
                client->arriving.resize(length);
            } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            CloseBack(*client);
            if (client->arriving.empty()) {
                Drop(client);
                return;
            }
            auto answer = std::make_shared<Answer>(std::move(client->arriving));
            client->arriving = std::string();
            if (whole && !client->stamp.empty()) {
                kept.Keep(client->request, client->stamp, answer);
            }
            StartAnswer(client, std::move(answer), whole, now);
            return;
        }
    }

    // Returns false when the client is gone.
    bool Write(std::list<Client>::iterator client, double now) {
        const Answer &answer = *client->answer;
        while (client->written < answer.bytes().size()) {
            long sent = SendAnswer(client->fd, answer, client->written);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                return true;
            }
            if (sent <= 0) {
                Drop(client);
                return false;
            }
            client->written += static_cast<size_t>(sent);
            client->since = now;
        }
        Answered(client, now);
        return true;
    }

    void Linger(std::list<Client>::iterator client) {
        char buffer[16384];
        for (;;) {
            ssize_t got = recv(client->fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            Drop(client);
            return;
        }
    }

    // The next moment one of the clients' limits runs out, in ms from now (at most 1 s).
    int Timeout(double now) const {
        if (retrySoon) {
            return 5;
        }
        double next = now + 1000;
        for (const Client &client : clients) {
            next = std::min(next, Deadline(client));
        }
        return std::max(0, static_cast<int>(next - now) + 1);
    }
    double Deadline(const Client &client) const {
        switch (client.state) {
        case State::kReading:
            return client.accepted + limits.requestMs;
        case State::kTold:
        case State::kQueued:
        case State::kForwarding:
            return client.since + limits.backMs;
        case State::kWriting:
            return client.since + limits.answerIdleMs;
        case State::kLingering:
            return client.since + kLingerMs;
        }
        return client.since;
    }

    bool Run() {
        std::vector<pollfd> waits;
        std::vector<std::list<Client>::iterator> owners;
        while (!front.stopping_) {
            double now = NowMs();
            waits.clear();
            owners.clear();
            waits.push_back({front.wake_[0], POLLIN, 0});
            bool full = static_cast<long>(clients.size()) >= capacity;
            waits.push_back({front.listener_, static_cast<short>(full ? 0 : POLLIN), 0});
            for (auto client = clients.begin(); client != clients.end(); ++client) {
                switch (client->state) {
                case State::kReading:
                case State::kLingering:
                    waits.push_back({client->fd, POLLIN, 0});
                    break;
                case State::kTold:
                case State::kQueued:
                    continue;
                case State::kForwarding:
                    waits.push_back(
                        {client->back,
                         static_cast<short>(client->forwarded < client->request.size() ? POLLOUT
                                                                                       : POLLIN),
                         0});
                    break;
                case State::kWriting:
                    waits.push_back({client->fd, POLLOUT, 0});
                    break;
                }
                owners.push_back(client);
            }
            int timeout = Timeout(now);
            retrySoon = false;
            if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) {
                return false;
            }
            now = NowMs();
            if (waits[0].revents != 0) {
                break;
            }
            for (size_t i = 0; i < owners.size(); ++i) {
                short events = waits[i + 2].revents;
                if (events == 0) {
                    continue;
                }
                auto client = owners[i];
                switch (client->state) {
                case State::kReading:
                    Read(client, now);
                    break;
                case State::kForwarding:
                    Forward(client, events, now);
                    break;
                case State::kWriting:
                    Write(client, now);
                    break;
                case State::kLingering:
                    Linger(client);
                    break;
                case State::kTold:
                case State::kQueued:
                    break;
                }
            }
            if (waits[1].revents & POLLIN) {
                Accept(now);
            }
            AnswerTold(now);
            for (auto client = clients.begin(); client != clients.end();) {
                auto next = std::next(client);
                if (now >= Deadline(*client)) {
                    if (client->state == State::kQueued) {
                        queue.erase(std::find(queue.begin(), queue.end(), client));
                    }
                    Drop(client);
                }
                client = next;
            }
            Dispatch(now);
        }
        return true;
    }

    ServeFront &front;
    const FrontLimits &limits;
    std::string backPath;
    long capacity;
    std::list<Client> clients;
    std::deque<std::list<Client>::iterator> queue;
    size_t inFlight = 0;
    bool retrySoon = false;
    AnswerCache kept;
    std::vector<std::list<Client>::iterator> told;
};

ServeFront::ServeFront(FrontLimits limits) : limits_(limits) {
    if (pipe(wake_) == 0) {
        SetNonBlocking(wake_[0]);
        SetNonBlocking(wake_[1]);
    }
}

ServeFront::~ServeFront() {
    if (listener_ >= 0) {
        close(listener_);
    }
    for (int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool ServeFront::Listen(const std::string &host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    int error = EADDRNOTAVAIL;
    for (addrinfo *at = found; at != nullptr && listener_ < 0; at = at->ai_next) {
        int fd =
            socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // A restart may take the port at once; a second server may not share it.
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, kListenBacklog) != 0) {
            error = errno;
            close(fd);
            continue;
        }
        listener_ = fd;
    }
    freeaddrinfo(found);
    if (listener_ < 0) {
        errno = error;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&bound), &size);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(bound).sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in &>(bound).sin_port);
    return true;
}

bool ServeFront::Run(const std::string &backPath) {
    Loop loop(*this, backPath);
    return loop.Run();
}

void ServeFront::Stop() {
    stopping_ = true;
    char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
}

PrivateSocketFolder::PrivateSocketFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string parent = base != nullptr && base[0] == '/' ? base : "/tmp";
    // A Unix socket's path is short (108 bytes).
    if (parent.size() > 60) {
        parent = "/tmp";
    }
    std::string pattern = parent + "/zentrav-serve-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        folder_ = name.data();
        socket_ = folder_ + "/http";
    }
}

PrivateSocketFolder::~PrivateSocketFolder() {
    if (!folder_.empty()) {
        unlink(socket_.c_str());
        rmdir(folder_.c_str());
    }
}

} // namespace zentrav
