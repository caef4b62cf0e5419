// Rounds of golf in a downloaded record file, as a player sees them: the entries cut into
// rounds and holes, strokes per hole from the sequence numbers, and shot lengths.
#ifndef ZENTRAV_ROUNDS_H
#define ZENTRAV_ROUNDS_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zentrav {

// A pause this long between two entries on one course cannot be one round.
constexpr int64_t kRoundPauseSeconds = 6 * 3600;
// Times before this cannot come from the device's receiver (a cleared or corrupt field).
constexpr int64_t kEarliestPlausibleTime = 946684800; // 2000-01-01 00:00:00 UTC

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

// A larger file is no record file of a device (its record area holds 4 MiB).
constexpr long kMaxEntries = 1000000;

// Reads the entries through the library's entry reader and cuts them into rounds:
// a new round starts where the course changes, where the hole number falls below the
// previous entry's, or after a pause of kRoundPauseSeconds or more. A Failure when the
// file holds more than kMaxEntries entries.
RecordRounds ReadRounds(FILE *file, const std::string &path, const std::string &operation);

// Geodesic distance on the WGS84 ellipsoid, in metres.
double GeodesicMetres(double latitude1, double longitude1, double latitude2, double longitude2);

constexpr double kMetresPerYard = 0.9144;

} // namespace zentrav

#endif
