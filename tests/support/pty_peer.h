// A scripted peer on the master side of a pseudo-terminal: the test plays the device,
// the code under test opens the slave side as its serial port.
//
//   PtyPeer peer;
//   ASSERT_TRUE(peer.ok());
//   peer.runScript([](PtyPeer &p) {
//       std::string command = p.receiveLine(1000);   // what the host sent
//       p.send("$PZRV001,1*2C\r\n");                 // the device's answer
//   });
//   ... open peer.slavePath() (or use peer.openSlave()) and run the exchange ...
//
// The pair is in raw mode (no echo, no line editing, no CR/LF translation), so the
// bytes written on one side arrive unchanged on the other. The peer keeps one
// descriptor of the slave open for its whole life, so that the master never reads a
// hang-up merely because the code under test closed or has not yet opened the port;
// hangUp() closes the master, which is what a device that disappears looks like.
//
// Thread use: send*/receive* may be called from the script thread and the test thread,
// but only one thread should receive at a time.
#ifndef ZENTRAV_TESTS_PTY_PEER_H
#define ZENTRAV_TESTS_PTY_PEER_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class PtyPeer {
  public:
    // Opens the pair and puts it into raw mode. Check ok().
    PtyPeer();
    // Asks the scripts to stop, joins them, then closes both sides.
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool ok() const { return master_.load() >= 0 && slave_ >= 0; }
    // The device path of the slave side (e.g. /dev/pts/7).
    const std::string &slavePath() const { return slavePath_; }
    // The master descriptor, or -1 after hangUp().
    int masterFd() const { return master_.load(); }
    // The slave descriptor the peer itself holds (blocking). Tests normally open their
    // own with openSlave() or through the library.
    int slaveFd() const { return slave_; }
    // Opens another descriptor of the slave: read/write, no controlling terminal,
    // non-blocking. The caller closes it. -1 on failure.
    int openSlave() const;

    // Writes all bytes to the master (they become input of the slave side). False when
    // the master is closed or the write failed.
    bool send(const std::string &bytes);
    bool send(const void *bytes, size_t length);
    // Writes the bytes in chunks of chunkSize, pausing delayMs after each chunk but the
    // last; tcdrain-free, so each chunk is one read-sized arrival for the slave.
    bool sendSplit(const std::string &bytes, size_t chunkSize, int delayMs);

    // Reads until count bytes came or timeoutMs passed; returns what came (maybe less).
    std::string receive(size_t count, int timeoutMs);
    // Reads everything that arrives within ms milliseconds.
    std::string receiveFor(int ms);
    // Reads up to and including the first line feed, or until timeoutMs passed (then
    // whatever came, without a line feed).
    std::string receiveLine(int timeoutMs);
    // Discards whatever the slave side has written so far.
    void discardInput();
    // Total bytes received from the slave side since construction (all receive calls).
    size_t receivedTotal() const { return receivedTotal_.load(); }

    // Closes the master: the slave side sees a hang-up (poll gives POLLHUP, read 0/EIO).
    void hangUp();

    // Runs script(*this) on a new thread; several scripts may run at once. They are
    // joined by join() or the destructor. A long-running script (an echo loop) should
    // end when stopRequested() becomes true.
    void runScript(std::function<void(PtyPeer &)> script);
    void requestStop() { stop_.store(true); }
    bool stopRequested() const { return stop_.load(); }
    // Waits for all scripts to finish (without asking them to stop).
    void join();

  private:
    std::atomic<int> master_{-1};
    int slave_ = -1;
    std::string slavePath_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> receivedTotal_{0};
    std::vector<std::thread> scripts_;
};

// Milliseconds of CPU time (user + system) that this process has used so far.
double ProcessCpuMilliseconds();
// Milliseconds of a monotonic clock.
double MonotonicMilliseconds();

#endif
