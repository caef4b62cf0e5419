// The texts every view of the history writes the same way: a kept round's day and clock
// in a zone, its course, a score against par.
#ifndef ZENTRAV_HISTORY_HISTORY_TEXT_H
#define ZENTRAV_HISTORY_HISTORY_TEXT_H

#include <cstdint>
#include <optional>
#include <string>

#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

// "2024-05-01" and "08:00:00" in the zone; "-" without a moment that can be shown.
std::string DateOf(const TimeZone &zone, const std::optional<int64_t> &moment);
std::string ClockOf(const TimeZone &zone, const std::optional<int64_t> &moment);
// "1001 Seaside Links", or the id alone for a course the store has no name of.
std::string CourseText(const store::RoundRow &round);
// "+3", "-1", "E" (level par).
std::string ToParText(int toPar);
// "18,432".
std::string Thousands(long long value);
// The round's strokes against the par of its holes, when the course gives every one.
std::optional<int> ToPar(const store::RoundRow &round);

} // namespace zentrav::history

#endif
