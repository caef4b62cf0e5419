// The texts every view of the history writes the same way: a kept round's day and clock
// in a zone, its course, a score against par.
#ifndef ZENTRAV_HISTORY_HISTORY_TEXT_H
#define ZENTRAV_HISTORY_HISTORY_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

// The zone a kept round's times are shown in: the one asked for (--tz), else its course's
// (from the course file or the map), else the default ($ZENTRAV_TZ, else UTC).
struct ZoneChoice {
    std::optional<TimeZone> asked;
    TimeZone fallback; // UTC unless $ZENTRAV_TZ names a zone

    TimeZone of(const std::string &courseZone) const;
    TimeZone of(const store::RoundRow &round) const { return of(round.courseZone); }
    // For a page or file of several rounds: their courses' zone where they share one.
    TimeZone ofAll(const std::vector<std::string> &courseZones) const;
    // How documents name the choice: the zone asked for, else the default.
    std::string name() const;
};

// The name $ZENTRAV_TZ gives, or "" where it is unset or empty.
std::string ZoneFromEnvironment();
// A choice of `asked` (none when empty) over the default that $ZENTRAV_TZ names; nothing
// when either names no zone, with which one in `bad` ("ZENTRAV_TZ" or "asked").
std::optional<ZoneChoice> ChooseZone(const std::string &asked, std::string &bad);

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
