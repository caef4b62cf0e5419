// serve's front: the listening socket and every client connection, in one thread that
// waits on all of them at once. cpp-httplib gives each connection a worker thread as soon
// as it is accepted and reads it with blocking calls, so that sixteen clients sending a
// byte now and then, or a few hundred sending nothing, held every worker. Here a
// connection costs a descriptor until its whole request (head and declared body) has
// arrived; only then is the request handed, whole, to the HTTP server over a socket of
// its own in a private folder, and its answer written back from here. A client that
// sends, or reads, slowly holds no worker; every answer is the HTTP server's own, byte
// for byte. An answer the HTTP server gave to the very same request bytes, while the store
// was in the state it is in now, is written again from here (serve_cache.h), and a
// connection whose requests carry no body is kept for the next one.
#ifndef ZENTRAV_SERVE_FRONT_H
#define ZENTRAV_SERVE_FRONT_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace zentrav {

struct FrontLimits {
    size_t payload = 64 * 1024;    // a declared body up to this is read before handing on
    size_t head = 64 * 1024;       // a request head longer than this is dropped
    int requestMs = 5000;          // from the connection (or the last answer) to the request
    int answerIdleMs = 5000;       // a client that takes no byte of its answer for this long
    int backMs = 60000;            // the HTTP server's time to answer
    size_t inFlight = 16;          // requests at the HTTP server at once (its workers)
    size_t waitingPerAddress = 64; // connections of one address still sending their request
    int evictAfterMs = 100;        // ... beyond which the oldest, waiting this long, is closed
    size_t keepAliveRequests = 1;  // requests a connection carries (the HTTP server's count)
    size_t keptAnswerBytes = 32 * 1024 * 1024; // answers kept to be written again
    size_t keptAnswers = 256;
};

// What the front reads of a request head: where the whole request ends, and what decides
// whether its connection may carry another and whether its answer may be kept.
struct RequestFrame {
    // The bytes of the whole request that the HTTP server will read: the head, and the
    // body that serve's checks let it read (a Content-Length of digits only, within the
    // payload limit, and no Transfer-Encoding; anything else is refused unread). 0 while
    // the head is not complete.
    size_t length = 0;
    bool declaresBody = false; // a Content-Length or Transfer-Encoding header
    bool http11 = false;       // the request line ends in HTTP/1.1
    bool readOnly = false;     // GET or HEAD
};
RequestFrame FrameRequest(const std::string &bytes, size_t payloadLimit);
// FrameRequest's length. (fuzz/serve_front_fuzz.cpp)
size_t RequestLength(const std::string &bytes, size_t payloadLimit);
// How many bytes make the HTTP server's whole answer once its head is in: the head and
// its Content-Length (none for an answer to HEAD); 0 while the head is not complete,
// std::string::npos for an answer without a length, which ends when the server closes.
size_t AnswerLength(const std::string &bytes, bool toHead);

// The store's present state as a text that changes with every commit, told without
// waiting: false when it cannot be told at once (the request then goes to the HTTP
// server, and its answer is not kept).
using StateStamp = std::function<bool(std::string &stamp)>;

class ServeFront {
  public:
    explicit ServeFront(FrontLimits limits = FrontLimits());
    ~ServeFront();
    ServeFront(const ServeFront &) = delete;
    ServeFront &operator=(const ServeFront &) = delete;

    // Listens on host:port (0: a free port). False, with errno set, when it cannot.
    bool Listen(const std::string &host, int port);
    int port() const { return port_; }
    // Answers that the HTTP server gave while the stamp stood are written again for the
    // same request bytes while it stands; without a stamp every request goes to it.
    void KeepAnswersBy(StateStamp stamp) { stamp_ = std::move(stamp); }

    // Serves until Stop: requests go to the HTTP server listening on the Unix socket at
    // backPath. False when waiting failed (errno set).
    bool Run(const std::string &backPath);
    // From any thread.
    void Stop();

  private:
    struct Loop;
    FrontLimits limits_;
    StateStamp stamp_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
};

// A private folder (0700) for the HTTP server's socket, removed with the socket in it.
class PrivateSocketFolder {
  public:
    PrivateSocketFolder();
    ~PrivateSocketFolder();
    PrivateSocketFolder(const PrivateSocketFolder &) = delete;
    PrivateSocketFolder &operator=(const PrivateSocketFolder &) = delete;
    // Empty when no folder could be made.
    const std::string &socketPath() const { return socket_; }

  private:
    std::string folder_, socket_;
};

} // namespace zentrav

#endif
