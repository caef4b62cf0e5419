#include "history/calendar.h"

#include <cstdlib>

namespace zentrav::history {

namespace {

// "2024-05-01": digits where a date has them.
bool DateShaped(const std::string &text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

std::string DateProblem(const std::string &name, const std::string &text) {
    if (text.empty()) {
        return "";
    }
    const std::string example = "2024-05-01";
    if (!DateShaped(text)) {
        // What was given is repeated only when it is short plain text.
        bool shown = text.size() <= 32;
        for (char c : text) {
            shown = shown && c >= 0x20 && c < 0x7F;
        }
        return name + ": " + (shown ? "'" + text + "' is not a date" : "not a date") +
               "; give one as YYYY-MM-DD, such as " + example;
    }
    int year = std::atoi(text.substr(0, 4).c_str()), month = std::atoi(text.substr(5, 2).c_str()),
        day = std::atoi(text.substr(8, 2).c_str());
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) {
        return name + ": " + text + " is not a day of the calendar; give a date such as " + example;
    }
    return "";
}

} // namespace zentrav::history
