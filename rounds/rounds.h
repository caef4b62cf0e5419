// Rounds of golf in a downloaded record file, as a player sees them: the entries cut into
// rounds and holes, strokes per hole from the sequence numbers, and shot lengths. The C++
// interface of the rounds library, for the programs built with it (the tool, the store);
// hosts use the C interface of ZentravRounds.h.
#ifndef ZENTRAV_ROUNDS_ROUNDS_H
#define ZENTRAV_ROUNDS_ROUNDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZentravComm.h"

namespace zentrav {

// A pause this long between two entries on one course cannot be one round.
constexpr int64_t kRoundPauseSeconds = 6 * 3600;
// Times before this cannot come from the device's receiver (a cleared or corrupt field).
constexpr int64_t kEarliestPlausibleTime = 946684800; // 2000-01-01 00:00:00 UTC
// A larger file is no record file of a device (its record area holds 4 MiB).
constexpr long kMaxEntries = 1000000;
// Bytes of one entry of a record file.
constexpr size_t kRecordEntrySize = 24;

struct Position {
    long entry = 0; // index of the entry in the file, from 0
    int64_t time = 0;
    double latitude = 0, longitude = 0;
    int valid = 0;
    int32_t courseId = 0;
    int hole = 0, seq = 0, strokes = 0;
    bool fix = false;     // the validity value says the receiver had a fix
    bool timeOk = false;  // a moment the device can have recorded
    bool placeOk = false; // a latitude and longitude on the earth
    // Length of the shot played from here to the next position of the hole, in metres;
    // none for the last position, and where either end has no fix or is impossible.
    std::optional<double> shotMetres;

    bool usable() const { return timeOk && placeOk; }
    // "no fix", "impossible time", "impossible position", or "".
    std::string problem() const;
};

struct Hole {
    int number = 0;
    int strokes = 0;                 // the highest sequence number: the stroke count of the hole
    std::vector<Position> positions; // in file order
    std::optional<int64_t> firstTime, lastTime;
};

struct Round {
    int number = 0; // from 1
    int32_t courseId = 0;
    std::vector<Hole> holes; // in play order
    std::optional<int64_t> startTime, endTime;
    int totalStrokes = 0;
    // The longest measured first stroke of a hole.
    struct LongestShot {
        int hole = 0;
        double metres = 0;
    };
    std::optional<LongestShot> longestFirstShot;
};

struct RecordRounds {
    long entries = 0;
    bool endMarker = false;
    long trailingBytes = 0;
    std::vector<Round> rounds;
};

// Cuts entries, one after another, into rounds: a new round starts where the course
// changes, where the hole number falls below the previous entry's, or after a pause of
// kRoundPauseSeconds or more. A round begun on a later hole than the first (a two-tee or
// shotgun start) goes on from hole 18 to hole 1, once: it ends where the hole falls
// again or comes back to the hole it began on. Shot lengths are measured as each round
// closes.
class RoundCutter {
  public:
    // Without a sink the rounds are kept for Finish; with one, each round goes to it as
    // it closes (the last one in Finish) and only the round in play is held, so that
    // memory does not grow with the number of rounds.
    using RoundSink = std::function<void(const Round &)>;
    explicit RoundCutter(RoundSink sink = nullptr) : sink_(std::move(sink)) {}

    // False (and nothing added) once kMaxEntries entries are in.
    bool Add(const DevRecordEntry &entry);
    // The end marker or the partial entry after the last whole one.
    void SetEnd(bool endMarker, long trailingBytes);
    // The rounds (none kept with a sink) and the counts; the cutter is empty afterwards.
    RecordRounds Finish();
    // Rounds begun so far.
    long roundCount() const { return roundCount_; }

  private:
    void Close();
    bool StartsNewRound(const Position &next) const;
    bool WrapsRound(const Position &next) const;

    RoundSink sink_;
    RecordRounds result_;
    std::optional<Round> current_;
    std::optional<Position> previous_;
    long roundCount_ = 0;
    bool wrapped_ = false; // the round in play went on from hole 18 to hole 1
};

// All entries of a span (an end marker among them ends it, as in a file).
RecordRounds CutRounds(const DevRecordEntry *entries, size_t count);

enum class ReadStatus {
    kOk,
    kTooManyEntries, // more than kMaxEntries entries: not a record file
    kReadError,      // the stream reported an error
};

// Reads a record file's entries from the stream's position, through the device library's
// entry reader, up to the end marker or the end of the file.
ReadStatus ReadRounds(FILE *file, RecordRounds &rounds);
// The same of the bytes of a record file in memory.
ReadStatus ReadRounds(const void *bytes, size_t size, RecordRounds &rounds);
// Reads as ReadRounds, handing each round to the sink as it closes; `counts` gets the
// entries, the end marker and the trailing bytes (and no rounds).
ReadStatus ReadRounds(FILE *file, const RoundCutter::RoundSink &sink, RecordRounds &counts);
ReadStatus ReadRounds(const void *bytes, size_t size, const RoundCutter::RoundSink &sink,
                      RecordRounds &counts);
// What ReadRounds of the bytes would count (entries, end marker, trailing bytes, whether
// they are too many), without cutting a round.
ReadStatus CountEntries(const void *bytes, size_t size, RecordRounds &counts);

// Geodesic distance on the WGS84 ellipsoid, in metres; NaN in a build without
// GeographicLib (no shot lengths).
double GeodesicMetres(double latitude1, double longitude1, double latitude2, double longitude2);

constexpr double kMetresPerYard = 0.9144;

} // namespace zentrav

#endif
