// The JSON of kept rounds as rounds --json and rounds show --json print it, for the
// other programs' views of the store (serve's /api).
#ifndef ZENTRAV_HISTORY_JSON_H
#define ZENTRAV_HISTORY_JSON_H

#include <nlohmann/json.hpp>

#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav {

// A row of rounds --json.
nlohmann::ordered_json RoundListEntryJson(const TimeZone &zone, const store::RoundRow &round);
// rounds show --json, without its "zone".
nlohmann::ordered_json RoundScorecardJson(const TimeZone &zone, const store::RoundRow &round);
// stats --json, without its "store".
nlohmann::ordered_json StatisticsJson(const TimeZone &zone, const store::Statistics &stats,
                                      const store::RoundFilter &filter);

} // namespace zentrav

#endif
