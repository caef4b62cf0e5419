// Rounds by the day they were played, as a golfer names days: dates "2024-05-01" in a
// zone, turned into the bounds of the start that the store filters by.
#ifndef ZENTRAV_HISTORY_DATE_FILTER_H
#define ZENTRAV_HISTORY_DATE_FILTER_H

#include <string>

#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

// Chooses, of what `filter` chooses, the rounds whose start falls on `from` or later and
// on `to` or earlier, as days of the zone; an empty text is no bound. The dates are
// "YYYY-MM-DD" (ten characters, digits where a date has them); one the calendar does not
// have ("2024-02-30") stands between the days it falls between. A round without a valid
// start is left out by either bound.
void ChooseDays(const TimeZone &zone, const std::string &from, const std::string &to,
                store::RoundFilter &filter);

} // namespace zentrav::history

#endif
