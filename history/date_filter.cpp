#include "history/date_filter.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "history/calendar.h"
#include "rounds/rounds.h"

namespace zentrav::history {

namespace {

struct Day {
    int year, month, day;
};

std::string DayText(const Day &day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

// The first day of the calendar whose text is `text` or later, in the order of the texts
// (which is that of the days): the day itself, or the one after a date it does not have.
Day FirstDayFrom(const std::string &text) {
    Day day{std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(5, 2).c_str()),
            std::atoi(text.substr(8, 2).c_str())};
    if (day.month < 1) {
        return {day.year, 1, 1};
    }
    if (day.month > 12) {
        return {day.year + 1, 1, 1};
    }
    if (day.day < 1) {
        return {day.year, day.month, 1};
    }
    if (day.day > DaysIn(day.year, day.month)) {
        return day.month == 12 ? Day{day.year + 1, 1, 1} : Day{day.year, day.month + 1, 1};
    }
    return day;
}

Day NextDay(const Day &day) {
    if (day.day < DaysIn(day.year, day.month)) {
        return {day.year, day.month, day.day + 1};
    }
    return day.month == 12 ? Day{day.year + 1, 1, 1} : Day{day.year, day.month + 1, 1};
}

int64_t UtcMidnight(const Day &day) {
    // Days from 1970-01-01 of the proleptic Gregorian calendar.
    int64_t year = day.year - (day.month <= 2);
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (day.month + (day.month > 2 ? -3 : 9)) + 2) / 5 + day.day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return (era * 146097 + dayOfEra - 719468) * 86400;
}

// The starts a round can have: from the device's first plausible time to the last an
// entry's 32-bit time holds. Bounds beyond them choose alike.
constexpr int64_t kFirstStart = kEarliestPlausibleTime;
constexpr int64_t kLastStart = 2147483647;

// The first moment whose day in the zone is `day` or later, as the views write days
// (DateText): found among the moments of the days around it, so that a day that begins
// at one in the morning, or twice, is the zone's own.
int64_t FirstMomentOf(const TimeZone &zone, const Day &day) {
    const std::string text = DayText(day);
    int64_t low = UtcMidnight(day) - 2 * 86400, high = UtcMidnight(day) + 2 * 86400;
    if (high <= kFirstStart) {
        return kFirstStart;
    }
    if (low > kLastStart) {
        return kLastStart + 1;
    }
    auto onOrAfter = [&](int64_t moment) {
        std::optional<ZonedTime> time = InZone(zone, moment);
        return time && DateText(*time) >= text;
    };
    // onOrAfter(low) is false and onOrAfter(high) true: no offset is two days.
    while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        (onOrAfter(middle) ? high : low) = middle;
    }
    return high;
}

} // namespace

void ChooseDays(const TimeZone &zone, const std::string &from, const std::string &to,
                store::RoundFilter &filter) {
    if (!from.empty()) {
        filter.startFrom = FirstMomentOf(zone, FirstDayFrom(from));
    }
    if (!to.empty()) {
        Day last = FirstDayFrom(to);
        // Up to the end of `to`: before the first day after it.
        filter.startBefore = FirstMomentOf(zone, DayText(last) == to ? NextDay(last) : last);
    }
}

} // namespace zentrav::history
