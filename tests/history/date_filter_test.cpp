// Days of play as bounds of the start: for every moment around the bounds, a round is
// chosen exactly when its day in the zone, as the views write it, lies between the dates
// (the rule of the rounds page before the store filtered by it).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "history/date_filter.h"
#include "rounds/rounds.h"
#include "rounds/timezone.h"

namespace {

using zentrav::TimeZone;
using zentrav::history::ChooseDays;

std::string DayOf(const TimeZone &zone, int64_t moment) {
    std::optional<zentrav::ZonedTime> time = zentrav::InZone(zone, moment);
    return time ? zentrav::DateText(*time) : "-";
}

TEST(DateFilter, ChoosesTheRoundsOfTheDaysInTheZone) {
    struct Case {
        const char *zone, *from, *to;
        int64_t around; // a moment near the bounds
    };
    const Case cases[] = {
        {"UTC", "2024-05-01", "2024-05-01", 1714550400},
        {"UTC", "2024-05-01", "", 1714550400},
        {"UTC", "", "2024-05-01", 1714550400},
        // Summer time begins and ends.
        {"Europe/Berlin", "2024-03-31", "2024-03-31", 1711846800},
        {"Europe/Berlin", "2024-10-27", "2024-10-28", 1729990800},
        // A day that begins at one in the morning (summer time from midnight).
        {"America/Santiago", "2024-09-08", "2024-09-08", 1725768000},
        {"Pacific/Kiritimati", "2024-01-01", "2024-01-02", 1704016800},
        {"America/New_York", "2023-12-31", "2024-01-01", 1704085200},
        // Dates the calendar does not have stand between their neighbours.
        {"UTC", "2024-02-30", "2024-03-01", 1709251200},
        {"Europe/Berlin", "2024-02-29", "2024-02-30", 1709164800},
        {"UTC", "2023-13-01", "2024-00-15", 1704067200},
        {"UTC", "2024-01-00", "2024-01-00", 1704067200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from + " to " + c.to);
        std::optional<TimeZone> zone = zentrav::FindTimeZone(c.zone);
        if (!zone) {
            GTEST_SKIP() << "no zone database here for " << c.zone;
        }
        zentrav::store::RoundFilter filter;
        ChooseDays(*zone, c.from, c.to, filter);
        EXPECT_EQ(filter.startFrom.has_value(), *c.from != '\0');
        EXPECT_EQ(filter.startBefore.has_value(), *c.to != '\0');
        for (int64_t moment = c.around - 3 * 86400; moment <= c.around + 3 * 86400; moment += 599) {
            std::string day = DayOf(*zone, moment);
            bool chosenByDay = (*c.from == '\0' || day >= c.from) && (*c.to == '\0' || day <= c.to);
            bool chosen = (!filter.startFrom || moment >= *filter.startFrom) &&
                          (!filter.startBefore || moment < *filter.startBefore);
            ASSERT_EQ(chosen, chosenByDay) << moment << " (" << day << ")";
        }
    }
}

TEST(DateFilter, BoundsBeyondEveryStartChooseAllOrNothing) {
    TimeZone utc;
    zentrav::store::RoundFilter early, late;
    ChooseDays(utc, "0001-01-01", "9999-12-31", early);
    EXPECT_LE(*early.startFrom, zentrav::kEarliestPlausibleTime);
    EXPECT_GT(*early.startBefore, 2147483647LL);
    ChooseDays(utc, "9999-12-31", "", late);
    EXPECT_GT(*late.startFrom, 2147483647LL);
}

} // namespace
