// A player's handicap index from the kept rounds: the chosen rounds of courses whose
// course file rates their tees, in play order, each as played from the course's first set
// of tees. Rounds of several players give none: an index is one player's.
#ifndef ZENTRAV_HISTORY_PLAYER_HANDICAP_H
#define ZENTRAV_HISTORY_PLAYER_HANDICAP_H

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_text.h"
#include "rounds/handicap.h"
#include "store/history_store.h"

namespace zentrav::history {

struct PlayerHandicap {
    HandicapIndex index;
    // Of each of index.records: the round, its course and the tees it counts as played from.
    std::vector<int64_t> roundIds;
    std::vector<int32_t> courseIds;
    std::vector<std::string> tees;
    // Why there is no index at all (rounds of several players), else "".
    std::string refused;
};

PlayerHandicap HandicapOfStatistics(const store::Statistics &stats, const ZoneChoice &zones);

} // namespace zentrav::history

#endif
