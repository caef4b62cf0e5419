// The device's side of the serial line: a pseudo-terminal, paced output with the
// configured faults, and the trace of every byte both ways.
#ifndef ZENTRAV_SIM_LINK_H
#define ZENTRAV_SIM_LINK_H

#include "sim_faults.h"
#include "sim_random.h"
#include "sim_reply.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct LinkConfig {
    long baud = 0; // 0: as fast as the pseudo-terminal takes it
    std::vector<Fault> faults;
    std::string tracePath;
    std::string linkPath;
    unsigned seed = 1;
    // What the change fault does to the device (its recorded bytes change).
    std::function<void()> changeRecords;
};

class Link : public ReplySink {
  public:
    explicit Link(LinkConfig config);
    ~Link() override;

    // Opens the pseudo-terminal, prints its slave path on standard output, makes the
    // --link symbolic link.
    bool start(std::string &error);
    // Removes the link and closes the terminal.
    void shutdown();

    int masterFd() const { return master_; }
    // Reports each open of the terminal by a host (the simulator's own excepted): poll it
    // for reading, then call takeOpens(). -1 where the system cannot tell.
    int openWatchFd() const { return watch_; }
    // How many times a host opened the terminal since the last call.
    int takeOpens();
    const std::string &slavePath() const { return slavePath_; }
    double now() const;

    // Reads what the host sent (traced). 0 when nothing is there.
    size_t readInput(uint8_t *buffer, size_t capacity);
    // Writes what is due. Call after input and timers.
    void pump();
    bool wantsWrite() const { return blocked_; }
    // When pump() next has something to do (infinity when nothing waits).
    double nextWake() const;
    bool outputIdle() const { return !haveItem_ && replies_.empty(); }
    // True once after each hang-up (the device then starts afresh).
    bool takeHangup();
    // Hangs up now: the host's descriptor sees the end of the line, and a new
    // pseudo-terminal takes its place.
    void hangUp(const std::string &why);

    static constexpr size_t kMaxQueuedReplies = 4096;

    void submit(Reply reply) override;
    void cancelStreams() override;
    void submitBackground(Reply reply) override;
    void cancelBackground() override;
    void note(const std::string &text) override;

  private:
    struct Item {
        std::string bytes;
        double gapMs = 0;
        bool hangupAfter = false;
    };
    struct Active {
        Reply reply;
        bool drop = false, corrupt = false, eol = true, noiseRaw = false;
        long split = 0, noise = 0, stallAt = -1, hangupAt = -1;
        double splitGapMs = 1, stallForMs = -1, lateMs = 0;
        // Sentences of the reply, counted from 1, that go out damaged or not at all.
        std::vector<long> damageAt, loseAt;
        long sentences = 0;
        // The change fault: the recorded bytes change once the reply is over (sent,
        // abandoned or cut off by a hang-up).
        bool changeAfter = false;
        size_t fixedIndex = 0;
        size_t emitted = 0;
        bool first = true, finished = false;
        std::deque<Item> ready;
        Piece carry;
        bool haveCarry = false;
    };

    bool openTerminal(std::string &error);
    void closeTerminal();
    bool nextItem(Active &a, Item &item);
    bool fetchPiece(Active &a, Piece &piece);
    void expand(Active &a, Piece piece);
    void trace(const char *direction, const uint8_t *bytes, size_t count);
    std::string noiseBytes(size_t count);
    void drainThenHangUp();
    void changeRecordsAfter(const Active &a);

    LinkConfig config_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    FILE *trace_ = nullptr;
    double start_ = 0;

    void watchTerminal();

    std::deque<Active> replies_;
    // Output that goes on beside the replies, a piece whenever none of them is due.
    std::deque<Active> background_;
    int watch_ = -1;
    int watchId_ = -1;
    Item item_;
    bool haveItem_ = false;
    size_t itemOffset_ = 0;
    double itemDue_ = 0;
    double lineFree_ = 0;
    bool blocked_ = false;
    bool hungUp_ = false;
    bool hangupPending_ = false;
    double hangupSince_ = 0;
    XorShift32 noise_;
};

} // namespace sim

#endif
