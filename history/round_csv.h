// rounds export --csv: a row per stroke of a kept round.
#ifndef ZENTRAV_HISTORY_ROUND_CSV_H
#define ZENTRAV_HISTORY_ROUND_CSV_H

#include <string>

#include "history/rows.h"
#include "rounds/timezone.h"

namespace zentrav::history {

// The header line and a line per position, times in the zone, CRLF line ends.
std::string RoundCsv(const TimeZone &zone, const KeptRound &round);

} // namespace zentrav::history

#endif
