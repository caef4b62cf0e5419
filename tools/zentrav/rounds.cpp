#include "rounds.h"

#include <cmath>
#include <cstring>

#if defined(ZENTRAV_HAVE_GEOGRAPHICLIB)
#include <GeographicLib/Geodesic.hpp>
#endif

#include "ZentravComm.h"
#include "cli_common.h"
#include "text.h"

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

bool StartsNewRound(const Round &round, const Position &previous, const Position &next,
                    const std::optional<int64_t> &lastTime) {
    if (next.courseId != round.courseId || next.hole < previous.hole) {
        return true;
    }
    return next.timeOk && lastTime && next.time - *lastTime >= kRoundPauseSeconds;
}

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

void Finish(Round &round) {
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

RecordRounds ReadRounds(FILE *file, const std::string &path, const std::string &operation) {
    RecordRounds result;
    std::optional<Position> previous;
    for (;;) {
        long before = std::ftell(file);
        DevRecordEntry entry;
        std::memset(&entry, 0, sizeof entry);
        ReadLogInfoM22Series(file, &entry, 0);
        long taken = std::ftell(file) - before;
        // The reader reports neither end of file nor a short read: judge by the position.
        if (taken < static_cast<long>(sizeof entry)) {
            result.trailingBytes = taken > 0 ? taken : 0;
            break;
        }
        if (entry.time == -1) {
            result.endMarker = true;
            break;
        }
        if (result.entries == kMaxEntries) {
            throw Failure(kExitFailed, operation + " failed: '" + DisplayPath(path) +
                                           "' holds more than " + std::to_string(kMaxEntries) +
                                           " entries; not a record file?");
        }
        Position position = PositionOf(entry, result.entries++);
        if (!previous || StartsNewRound(result.rounds.back(), *previous, position,
                                        result.rounds.back().endTime)) {
            if (!result.rounds.empty()) {
                Finish(result.rounds.back());
            }
            result.rounds.emplace_back();
            result.rounds.back().number = static_cast<int>(result.rounds.size());
            result.rounds.back().courseId = position.courseId;
        }
        Round &round = result.rounds.back();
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
        previous = position;
    }
    if (!result.rounds.empty()) {
        Finish(result.rounds.back());
    }
    return result;
}

} // namespace zentrav
