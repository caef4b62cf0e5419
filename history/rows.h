// Rounds into the store's rows and back: what a sync or an import keeps of record bytes,
// and the one derivation of a kept round that every view and export shows.
#ifndef ZENTRAV_HISTORY_ROWS_H
#define ZENTRAV_HISTORY_ROWS_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rounds/report.h"
#include "rounds/rounds.h"
#include "store/history_store.h"

namespace zentrav::history {

// The rounds in record bytes (whole 24-byte entries up to the end marker) as rows, with
// their place in the device's area when `areaOffset` is that of the first byte (-1:
// unknown).
struct CutRecords {
    ReadStatus status = ReadStatus::kOk;
    std::vector<store::RoundRow> rounds;
    long entries = 0;
    bool endMarker = false;
    long trailingBytes = 0;
};
CutRecords CutRows(const std::string &bytes, int64_t areaOffset);
// The same, one round at a time: each round's row goes to `take` as the round closes, and
// only the round in play is held (the result has the counts, no rounds).
CutRecords CutRows(const std::string &bytes, int64_t areaOffset,
                   const std::function<void(const store::RoundRow &)> &take);

// The length of a hole's first shot as the store keeps it: from the first position of
// stroke 1 that has one.
std::optional<double> FirstShotMetres(const Hole &hole);

// A kept round as every view shows it: its own entries cut again, as the summary cuts a
// record file (positions, fixes, lengths, problems), with what the store knows beside
// them (id, course name and pars, and the analysis over the course's map, with the map)
// in the report's context; the row for the rest (its device, player, par and times as
// listed, the figures derived and kept beside it).
struct KeptRound {
    store::RoundRow row;
    ReportRound round;
};
KeptRound KeptRoundOf(store::RoundRow row);

// Where the course file places each hole's tee and green, for the report's maps.
std::map<int, HolePlaces> CoursePlaces(const store::Course &course);
// The places of the kept round's course among `courses`, where it is one of them.
void AddCoursePlaces(KeptRound &kept, const std::vector<store::Course> &courses);

} // namespace zentrav::history

#endif
