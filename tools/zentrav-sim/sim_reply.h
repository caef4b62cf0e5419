// What the simulated device says back: a reply is the whole answer to one command or
// packet, made of pieces that each go out as one write on the line.
#ifndef ZENTRAV_SIM_REPLY_H
#define ZENTRAV_SIM_REPLY_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct Piece {
    std::string bytes;
    // Pause before this piece, on top of what the line needs for the bytes before it.
    double gapMs = 0;
    // A "$...*HH\r\n" sentence: the checksum and noise faults act on these only.
    bool sentence = false;
};

// Produces the pieces of a long reply (a record stream, a memory read) one at a time,
// so that a 4 MiB answer never sits in memory as text.
class PieceSource {
  public:
    virtual ~PieceSource() = default;
    virtual bool next(Piece &piece) = 0;
};

struct Reply {
    // Names the fault options select replies by ("PZRV1600", "info", "A1", "packet", ...).
    std::vector<std::string> tags;
    std::vector<Piece> pieces;
    std::unique_ptr<PieceSource> more;
    // Runs once the reply has left (or would have left, when a fault dropped it): the
    // device changes mode only after it has answered, as the real one does.
    std::function<void()> onDone;
    // A record stream or the data of a memory read: the host's next command or packet
    // ends it.
    bool stream = false;
};

class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual void submit(Reply reply) = 0;
    // Abandons record streams and memory reads still going out.
    virtual void cancelStreams() = 0;
    // Output that goes on beside the replies (a stream an earlier host asked for): its
    // pieces go out between them, and none of the faults touches it. Replaces what may
    // still be going on that way.
    virtual void submitBackground(Reply reply) = 0;
    virtual void cancelBackground() = 0;
    // A line for the trace ("note" entries), if a trace is kept.
    virtual void note(const std::string &text) = 0;
};

inline Reply MakeReply(std::vector<std::string> tags, std::string bytes, bool sentence) {
    Reply r;
    r.tags = std::move(tags);
    Piece p;
    p.bytes = std::move(bytes);
    p.sentence = sentence;
    r.pieces.push_back(std::move(p));
    return r;
}

} // namespace sim

#endif
