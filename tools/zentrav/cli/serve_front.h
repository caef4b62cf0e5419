// serve's front: the listening socket and every client connection, in one thread that
// waits on all of them at once. cpp-httplib gives each connection a worker thread as soon
// as it is accepted and reads it with blocking calls, so that sixteen clients sending a
// byte now and then, or a few hundred sending nothing, held every worker. Here a
// connection costs a descriptor until its whole request (head and declared body) has
// arrived; only then is the request handed, whole, to the HTTP server over a socket of
// its own (os::BackChannel), and its answer written back from here. A client that
// sends, or reads, slowly holds no worker; every answer is the HTTP server's own, byte
// for byte.
#ifndef ZENTRAV_SERVE_FRONT_H
#define ZENTRAV_SERVE_FRONT_H

#include <atomic>
#include <cstddef>
#include <string>

namespace zentrav {

namespace os {
class BackChannel;
}

struct FrontLimits {
    size_t payload = 64 * 1024;    // a declared body up to this is read before handing on
    size_t head = 64 * 1024;       // a request head longer than this is dropped
    int requestMs = 5000;          // from the connection to the whole request
    int answerIdleMs = 5000;       // a client that takes no byte of its answer for this long
    int backMs = 60000;            // the HTTP server's time to answer
    size_t inFlight = 16;          // requests at the HTTP server at once (its workers)
    size_t waitingPerAddress = 64; // connections of one address still sending their request
    int evictAfterMs = 100;        // ... beyond which the oldest, waiting this long, is closed
};

// How many bytes make the whole request that the HTTP server will read, once its head is
// in: the head, and the body that serve's checks let it read (a Content-Length of digits
// only, within payloadLimit, and no Transfer-Encoding; anything else is refused unread).
// 0 while the head is not complete. (fuzz/serve_front_fuzz.cpp)
size_t RequestLength(const std::string &bytes, size_t payloadLimit);

class ServeFront {
  public:
    explicit ServeFront(FrontLimits limits = FrontLimits());
    ~ServeFront();
    ServeFront(const ServeFront &) = delete;
    ServeFront &operator=(const ServeFront &) = delete;

    // Listens on host:port (0: a free port). False, with errno set, when it cannot.
    bool Listen(const std::string &host, int port);
    int port() const { return port_; }

    // Serves until Stop: requests go to the HTTP server listening on `back`. False when
    // waiting failed (errno set).
    bool Run(const os::BackChannel &back);
    // From any thread.
    void Stop();

  private:
    struct Loop;
    FrontLimits limits_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
};

} // namespace zentrav

#endif
