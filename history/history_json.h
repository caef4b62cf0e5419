// The JSON of the history: kept rounds, one round's scorecard and the statistics, the
// same for every caller (zentrav rounds --json, rounds show --json and stats --json,
// serve's /api, the store's C interface and so Python).
#ifndef ZENTRAV_HISTORY_HISTORY_JSON_H
#define ZENTRAV_HISTORY_HISTORY_JSON_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/rows.h"
#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

using Json = nlohmann::ordered_json;

// As the programs print it: two spaces a level, broken UTF-8 replaced, a newline last.
std::string JsonText(const Json &value);

// A row of rounds --json.
Json RoundListEntryJson(const TimeZone &zone, const store::RoundRow &round);
// rounds show --json, without its "zone": the row with its holes and shots.
Json RoundScorecardJson(const TimeZone &zone, const KeptRound &round);
// stats --json, without its "store".
Json StatisticsJson(const TimeZone &zone, const store::Statistics &stats,
                    const store::RoundFilter &filter);

// The whole documents: `shownStore` is the store's location as it may be shown.
Json RoundsDocument(const std::string &shownStore, const TimeZone &zone,
                    const std::vector<store::RoundRow> &rounds);
Json ScorecardDocument(const TimeZone &zone, const KeptRound &round);
Json StatisticsDocument(const std::string &shownStore, const TimeZone &zone,
                        const store::Statistics &stats, const store::RoundFilter &filter);
// courses --json.
Json CoursesDocument(const std::vector<store::Course> &courses);

} // namespace zentrav::history

#endif
