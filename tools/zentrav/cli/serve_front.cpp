#include "cli/serve_front.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "os/os.h"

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

// The system's sockets, as the loop below uses them (os.h).
using os::CloseSocket;
using os::kBroken;
using os::kCanRead;
using os::kCanWrite;

} // namespace

size_t RequestLength(const std::string &bytes, size_t payloadLimit) {
    size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return 0;
    }
    size_t whole = headEnd + 4;
    std::string length;
    bool haveLength = false, chunked = false;
    size_t at = bytes.find("\r\n");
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
    if (!haveLength || chunked || length.empty() || length.size() > 18 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
        return whole;
    }
    unsigned long long declared = std::strtoull(length.c_str(), nullptr, 10);
    return declared > payloadLimit ? whole : whole + static_cast<size_t>(declared);
}

struct ServeFront::Loop {
    enum class State { kReading, kQueued, kForwarding, kWriting, kLingering };
    struct Client {
        int fd = -1;
        std::string address;
        State state = State::kReading;
        double since = 0; // when the present state began, or its last progress
        double accepted = 0;
        std::string request;
        size_t length = 0; // of the whole request, once its head is in
        int back = -1;
        size_t forwarded = 0;
        std::string answer;
        size_t written = 0;
    };

    Loop(ServeFront &front, const os::BackChannel &back)
        : front(front), limits(front.limits_), back(back),
          capacity(os::SocketCapacity(kReservedDescriptors)) {}
    ~Loop() {
        for (Client &client : clients) {
            CloseBack(client);
            CloseSocket(client.fd);
        }
    }

    void CloseBack(Client &client) {
        if (client.back >= 0) {
            CloseSocket(client.back);
            client.back = -1;
            --inFlight;
        }
    }
    void Drop(std::list<Client>::iterator client) {
        CloseBack(*client);
        CloseSocket(client->fd);
        clients.erase(client);
    }

    // Makes room for a new connection of `address`: the clients that have been sending
    // their request for a while give way, the oldest first, when their address has too
    // many such (or, at capacity, when anyone has).
    void MakeRoom(const std::string &address, double now) {
        std::vector<std::list<Client>::iterator> waiting;
        auto oldestAnywhere = clients.end();
        for (auto client = clients.begin(); client != clients.end(); ++client) {
            if (client->state != State::kReading || now - client->accepted < limits.evictAfterMs) {
                continue;
            }
            if (oldestAnywhere == clients.end()) {
                oldestAnywhere = client;
            }
            if (client->address == address) {
                waiting.push_back(client);
            }
        }
        size_t excess = waiting.size() >= limits.waitingPerAddress
                            ? waiting.size() - limits.waitingPerAddress + 1
                            : 0;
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
            std::string address;
            int fd = os::AcceptOn(front.listener_, address);
            if (fd < 0) {
                return; // EAGAIN, or out of descriptors: the rest wait in the kernel
            }
            MakeRoom(address, now);
            if (static_cast<long>(clients.size()) >= capacity) {
                CloseSocket(fd);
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
            long got = os::Receive(client->fd, buffer, std::min(room, sizeof buffer));
            if (got == 0 ||
                (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                Drop(client);
                return false;
            }
            if (got < 0) {
                return true;
            }
            client->request.append(buffer, static_cast<size_t>(got));
            if (client->length == 0) {
                client->length = RequestLength(client->request, limits.payload);
                if ((client->length == 0 && client->request.size() >= limits.head) ||
                    client->length > limits.head + limits.payload) {
                    Drop(client); // a head longer than any request serve answers
                    return false;
                }
            }
            if (client->length != 0 && client->request.size() >= client->length) {
                client->request.resize(client->length); // nothing after it is a request
                client->state = State::kQueued;
                client->since = now;
                queue.push_back(client);
                return true;
            }
        }
    }

    void Dispatch(double now) {
        while (!queue.empty() && inFlight < limits.inFlight) {
            auto client = queue.front();
            int server = back.Connect();
            if (server < 0) {
                if (errno == EAGAIN) {
                    retrySoon = true; // its queue is full: again on the next turn
                    return;
                }
                queue.pop_front();
                Drop(client); // no server to ask
                continue;
            }
            queue.pop_front();
            client->back = server;
            ++inFlight;
            client->state = State::kForwarding;
            client->since = now;
        }
    }

    void Forward(std::list<Client>::iterator client, short events, double now) {
        if (client->forwarded < client->request.size()) {
            if (!(events & (kCanWrite | kBroken))) {
                return;
            }
            long sent = os::Send(client->back, client->request.data() + client->forwarded,
                                 client->request.size() - client->forwarded);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                Drop(client);
                return;
            }
            client->forwarded += sent > 0 ? static_cast<size_t>(sent) : 0;
            return;
        }
        if (!(events & (kCanRead | kBroken))) {
            return;
        }
        char buffer[65536];
        for (;;) {
            long got = os::Receive(client->back, buffer, sizeof buffer);
            if (got > 0) {
                client->answer.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            // The server closes after each answer (one request a connection).
            CloseBack(*client);
            if (client->answer.empty()) {
                Drop(client);
                return;
            }
            client->state = State::kWriting;
            client->since = now;
            Write(client, now);
            return;
        }
    }

    void Write(std::list<Client>::iterator client, double now) {
        while (client->written < client->answer.size()) {
            long sent = os::Send(client->fd, client->answer.data() + client->written,
                                 client->answer.size() - client->written);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (sent <= 0) {
                Drop(client);
                return;
            }
            client->written += static_cast<size_t>(sent);
            client->since = now;
        }
        os::EndSending(client->fd);
        client->answer.clear();
        client->state = State::kLingering;
        client->since = now;
    }

    void Linger(std::list<Client>::iterator client) {
        char buffer[16384];
        for (;;) {
            long got = os::Receive(client->fd, buffer, sizeof buffer);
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
        std::vector<os::SocketWait> waits;
        std::vector<std::list<Client>::iterator> owners;
        while (!front.stopping_) {
            double now = NowMs();
            waits.clear();
            owners.clear();
            waits.push_back({front.wake_[0], kCanRead, 0});
            bool full = static_cast<long>(clients.size()) >= capacity;
            waits.push_back({front.listener_, static_cast<short>(full ? 0 : kCanRead), 0});
            for (auto client = clients.begin(); client != clients.end(); ++client) {
                switch (client->state) {
                case State::kReading:
                case State::kLingering:
                    waits.push_back({client->fd, kCanRead, 0});
                    break;
                case State::kQueued:
                    continue;
                case State::kForwarding:
                    waits.push_back(
                        {client->back,
                         static_cast<short>(client->forwarded < client->request.size() ? kCanWrite
                                                                                       : kCanRead),
                         0});
                    break;
                case State::kWriting:
                    waits.push_back({client->fd, kCanWrite, 0});
                    break;
                }
                owners.push_back(client);
            }
            int timeout = Timeout(now);
            retrySoon = false;
            if (os::WaitOnSockets(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) {
                return false;
            }
            now = NowMs();
            if (waits[0].ready != 0) {
                break;
            }
            for (size_t i = 0; i < owners.size(); ++i) {
                short events = waits[i + 2].ready;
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
                case State::kQueued:
                    break;
                }
            }
            if (waits[1].ready & kCanRead) {
                Accept(now);
            }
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
    const os::BackChannel &back;
    long capacity;
    std::list<Client> clients;
    std::deque<std::list<Client>::iterator> queue;
    size_t inFlight = 0;
    bool retrySoon = false;
};

ServeFront::ServeFront(FrontLimits limits) : limits_(limits) {
    os::MakeWakeLine(wake_);
}

ServeFront::~ServeFront() {
    CloseSocket(listener_);
    os::CloseWakeLine(wake_);
}

bool ServeFront::Listen(const std::string &host, int port) {
    listener_ = os::ListenOn(host, port, kListenBacklog, port_);
    return listener_ >= 0;
}

bool ServeFront::Run(const os::BackChannel &back) {
    Loop loop(*this, back);
    return loop.Run();
}

void ServeFront::Stop() {
    stopping_ = true;
    os::WakeUp(wake_[1]);
}

} // namespace zentrav
