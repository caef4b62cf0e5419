#include "rounds/rounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(ZENTRAV_HAVE_GEOGRAPHICLIB)
#include <GeographicLib/Geodesic.hpp>
#endif

namespace zentrav {

std::string Position::problem() const {
    if (!timeOk) {
        return "impossible time";
    }
    if (!placeOk) {
        return "impossible position";
    }
    return fix ? "" : "no fix";
}

double GeodesicMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
#if defined(ZENTRAV_HAVE_GEOGRAPHICLIB)
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(latitude1, longitude1, latitude2, longitude2, metres);
    return metres;
#else
    (void)latitude1, (void)longitude1, (void)latitude2, (void)longitude2;
    return NAN; // built without GeographicLib: no lengths
#endif
}

namespace {

Position PositionOf(const DevRecordEntry &entry, long index) {
    Position position;
    position.entry = index;
    position.time = entry.time;
    position.latitude = entry.latitude;
    position.longitude = entry.longitude;
    position.valid = entry.valid;
    position.courseId = entry.courseId;
    position.hole = entry.holeNo;
    position.seq = entry.seq;
    position.strokes = entry.strokes;
    position.fix = entry.valid != 0;
    position.timeOk = entry.time >= kEarliestPlausibleTime;
    position.placeOk = std::isfinite(position.latitude) && std::isfinite(position.longitude) &&
                       std::fabs(position.latitude) <= 90 && std::fabs(position.longitude) <= 180;
    return position;
}

// The last hole of a course, after which a round begun on a later hole goes on with the
// first.
constexpr int kLastHole = 18;

} // namespace

bool RoundCutter::StartsNewRound(const Position &next) const {
    const Round &round = *current_;
    const Position &previous = *previous_;
    if (next.courseId != round.courseId) {
        return true;
    }
    if (wrapped_) {
        // Round the course once: back at the hole it began on is a new round.
        if (next.hole < previous.hole || next.hole >= round.holes.front().number) {
            return true;
        }
    } else if (next.hole < previous.hole && !WrapsRound(next)) {
        return true;
    }
    return next.timeOk && round.endTime && next.time - *round.endTime >= kRoundPauseSeconds;
}

// A round begun on a later hole (a two-tee or shotgun start) that reaches the last hole
// goes on with the first.
bool RoundCutter::WrapsRound(const Position &next) const {
    return previous_->hole == kLastHole && next.hole == 1 && current_->holes.front().number > 1;
}

namespace {

void Measure(Hole &hole) {
    for (size_t i = 0; i + 1 < hole.positions.size(); ++i) {
        Position &from = hole.positions[i];
        const Position &to = hole.positions[i + 1];
        if (from.usable() && to.usable() && from.fix && to.fix) {
            double metres =
                GeodesicMetres(from.latitude, from.longitude, to.latitude, to.longitude);
            if (std::isfinite(metres)) {
                from.shotMetres = metres;
            }
        }
    }
}

void FinishRound(Round &round) {
    for (Hole &hole : round.holes) {
        Measure(hole);
        round.totalStrokes += hole.strokes;
        for (const Position &position : hole.positions) {
            if (position.seq == 1 && position.shotMetres &&
                (!round.longestFirstShot ||
                 *position.shotMetres > round.longestFirstShot->metres)) {
                round.longestFirstShot = Round::LongestShot{hole.number, *position.shotMetres};
            }
        }
    }
}

} // namespace

bool RoundCutter::Add(const DevRecordEntry &entry) {
    if (result_.entries == kMaxEntries) {
        return false;
    }
    Position position = PositionOf(entry, result_.entries++);
    if (!previous_ || StartsNewRound(position)) {
        Close();
        current_.emplace();
        current_->number = static_cast<int>(++roundCount_);
        current_->courseId = position.courseId;
        wrapped_ = false;
    } else if (!wrapped_ && WrapsRound(position)) {
        wrapped_ = true;
    }
    Round &round = *current_;
    if (round.holes.empty() || round.holes.back().number != position.hole) {
        round.holes.emplace_back();
        round.holes.back().number = position.hole;
    }
    Hole &hole = round.holes.back();
    hole.strokes = std::max(hole.strokes, position.seq);
    if (position.timeOk) {
        if (!hole.firstTime) {
            hole.firstTime = position.time;
        }
        hole.lastTime = position.time;
        if (!round.startTime) {
            round.startTime = position.time;
        }
        round.endTime = position.time;
    }
    hole.positions.push_back(position);
    previous_ = position;
    return true;
}

void RoundCutter::Close() {
    if (!current_) {
        return;
    }
    FinishRound(*current_);
    if (sink_) {
        sink_(*current_);
    } else {
        result_.rounds.push_back(std::move(*current_));
    }
    current_.reset();
}

void RoundCutter::SetEnd(bool endMarker, long trailingBytes) {
    result_.endMarker = endMarker;
    result_.trailingBytes = trailingBytes;
}

RecordRounds RoundCutter::Finish() {
    Close();
    RecordRounds done = std::move(result_);
    result_ = RecordRounds();
    previous_.reset();
    roundCount_ = 0;
    wrapped_ = false;
    return done;
}

RecordRounds CutRounds(const DevRecordEntry *entries, size_t count) {
    RoundCutter cutter;
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].time == -1) {
            cutter.SetEnd(true, 0);
            break;
        }
        if (!cutter.Add(entries[i])) {
            break;
        }
    }
    return cutter.Finish();
}

namespace {

ReadStatus ReadEntries(FILE *file, RoundCutter &cutter, RecordRounds &rounds) {
    ReadStatus status = ReadStatus::kOk;
    for (;;) {
        long before = std::ftell(file);
        DevRecordEntry entry;
        std::memset(&entry, 0, sizeof entry);
        ReadLogInfoM22Series(file, &entry, 0);
        long taken = std::ftell(file) - before;
        // The reader reports neither end of file nor a short read: judge by the position.
        if (taken < static_cast<long>(sizeof entry)) {
            cutter.SetEnd(false, taken > 0 ? taken : 0);
            break;
        }
        if (entry.time == -1) {
            cutter.SetEnd(true, 0);
            break;
        }
        if (!cutter.Add(entry)) {
            status = ReadStatus::kTooManyEntries;
            break;
        }
    }
    rounds = cutter.Finish();
    if (status == ReadStatus::kOk && std::ferror(file)) {
        status = ReadStatus::kReadError;
    }
    return status;
}

} // namespace

ReadStatus ReadRounds(FILE *file, RecordRounds &rounds) {
    RoundCutter cutter;
    return ReadEntries(file, cutter, rounds);
}

ReadStatus ReadRounds(FILE *file, const RoundCutter::RoundSink &sink, RecordRounds &counts) {
    RoundCutter cutter(sink);
    return ReadEntries(file, cutter, counts);
}

namespace {

// Each whole entry of record bytes before their end marker (an entry whose time is -1) to
// `add`, which is false once it takes no more; the end into `counts`.
template <typename Add>
ReadStatus ReadMemoryEntries(const void *bytes, size_t size, RecordRounds &counts, Add add) {
    static_assert(sizeof(DevRecordEntry) == kRecordEntrySize, "entry layout");
    const unsigned char *at = static_cast<const unsigned char *>(bytes);
    size_t offset = 0;
    for (;;) {
        if (size - offset < kRecordEntrySize) {
            counts.endMarker = false;
            counts.trailingBytes = static_cast<long>(size - offset);
            return ReadStatus::kOk;
        }
        DevRecordEntry entry;
        std::memcpy(&entry, at + offset, sizeof entry);
        offset += kRecordEntrySize;
        if (entry.time == -1) {
            counts.endMarker = true;
            counts.trailingBytes = 0;
            return ReadStatus::kOk;
        }
        if (!add(entry)) {
            return ReadStatus::kTooManyEntries;
        }
    }
}

ReadStatus ReadMemory(const void *bytes, size_t size, RoundCutter &cutter, RecordRounds &rounds) {
    RecordRounds end;
    ReadStatus status = ReadMemoryEntries(bytes, size, end, [&](const DevRecordEntry &entry) {
        return cutter.Add(entry);
    });
    if (status == ReadStatus::kOk) {
        cutter.SetEnd(end.endMarker, end.trailingBytes);
    }
    rounds = cutter.Finish();
    return status;
}

} // namespace

ReadStatus ReadRounds(const void *bytes, size_t size, RecordRounds &rounds) {
    RoundCutter cutter;
    return ReadMemory(bytes, size, cutter, rounds);
}

ReadStatus ReadRounds(const void *bytes, size_t size, const RoundCutter::RoundSink &sink,
                      RecordRounds &counts) {
    RoundCutter cutter(sink);
    return ReadMemory(bytes, size, cutter, counts);
}

ReadStatus CountEntries(const void *bytes, size_t size, RecordRounds &counts) {
    counts = RecordRounds();
    return ReadMemoryEntries(bytes, size, counts, [&counts](const DevRecordEntry &) {
        if (counts.entries == kMaxEntries) {
            return false;
        }
        ++counts.entries;
        return true;
    });
}

} // namespace zentrav
