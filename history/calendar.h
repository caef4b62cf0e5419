// Days of the calendar as the history's views write them and take them: "2024-05-01".
// Only arithmetic, no zones, so that serve's request handling (and its fuzz target) needs
// nothing else.
#ifndef ZENTRAV_HISTORY_CALENDAR_H
#define ZENTRAV_HISTORY_CALENDAR_H

#include <string>

namespace zentrav::history {

bool LeapYear(int year);
// Days of the month (1 to 12) of the proleptic Gregorian calendar.
int DaysIn(int year, int month);

// Why the value of a date bound (`name` "from", "--to", ...) is not one, for the one who
// gave it: "from: 2024-02-30 is not a day of the calendar; give a date such as 2024-05-01";
// "" for a day of the calendar written YYYY-MM-DD, or an empty text (no bound). The views
// refuse what the date filter (date_filter.h) would place between days.
std::string DateProblem(const std::string &name, const std::string &text);

} // namespace zentrav::history

#endif
