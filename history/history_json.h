// The JSON of the history: kept rounds, one round's scorecard and the statistics, the
// same for every caller (zentrav rounds --json, rounds show --json and stats --json,
// serve's /api, the store's C interface and so Python). The tool's text of the
// statistics is written from the very document, so that both give the same figures.
#ifndef ZENTRAV_HISTORY_HISTORY_JSON_H
#define ZENTRAV_HISTORY_HISTORY_JSON_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/history_text.h"
#include "history/rows.h"
#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

using Json = nlohmann::ordered_json;

// As the programs print it: two spaces a level, broken UTF-8 replaced, a newline last.
std::string JsonText(const Json &value);

// A row of rounds --json, its times in its zone.
Json RoundListEntryJson(const ZoneChoice &zones, const store::RoundRow &round);
// rounds show --json, without its "zone": the row with its holes and shots, and what the
// analysis found of each shot (lie, distance to the hole), each hole and the round.
Json RoundScorecardJson(const ZoneChoice &zones, const KeptRound &round);
// stats --json, without its "store".
Json StatisticsJson(const ZoneChoice &zones, const store::Statistics &stats,
                    const store::RoundFilter &filter);

// The whole documents: `shownStore` is the store's location as it may be shown.
Json RoundsDocument(const std::string &shownStore, const ZoneChoice &zones,
                    const std::vector<store::RoundRow> &rounds);
Json ScorecardDocument(const ZoneChoice &zones, const KeptRound &round);
Json StatisticsDocument(const std::string &shownStore, const ZoneChoice &zones,
                        const store::Statistics &stats, const store::RoundFilter &filter);
// courses --json.
Json CoursesDocument(const std::vector<store::Course> &courses);
// A course file's tees, a map's holes: as CoursesDocument shows them.
Json CourseJson(const store::Course &course);

} // namespace zentrav::history

#endif
