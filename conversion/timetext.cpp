// Local time texts of the CSV and KML conversions.
#include "conversion/timetext.h"

namespace conversion {
namespace {

char *TwoDigits(char *at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

bool Formats(const char *format, int hour, const char *expected) {
    std::tm probe{};
    probe.tm_year = 2001 - 1900;
    probe.tm_mon = 1;
    probe.tm_mday = 3;
    probe.tm_hour = hour;
    probe.tm_min = 4;
    probe.tm_sec = 5;
    char text[kTimeTextSize];
    return std::strftime(text, sizeof text, format, &probe) > 0 && std::strcmp(text, expected) == 0;
}

} // namespace

bool LocalClock::DigitsAsInC() {
    if (digitsAsInC_ < 0)
        digitsAsInC_ = Formats("%Y/%m/%d %X", 1, "2001/02/03 01:04:05") &&
                       Formats("%Y/%m/%d %X", 13, "2001/02/03 13:04:05");
    return digitsAsInC_ != 0;
}

size_t LocalClock::Text(int64_t seconds, char separator, const char *fallback, char *text) {
    std::tm calendar{};
    if (seconds >= 0 && LocalCalendar(seconds, &calendar, !zoneRead_) && calendar.tm_year >= 70) {
        int year = calendar.tm_year + 1900;
        if (year <= 9999 && DigitsAsInC()) {
            char *at = TwoDigits(TwoDigits(text, year / 100), year % 100);
            *at++ = '/';
            at = TwoDigits(at, calendar.tm_mon + 1);
            *at++ = '/';
            at = TwoDigits(at, calendar.tm_mday);
            *at++ = separator;
            at = TwoDigits(at, calendar.tm_hour);
            *at++ = ':';
            at = TwoDigits(at, calendar.tm_min);
            *at++ = ':';
            at = TwoDigits(at, calendar.tm_sec);
            *at = '\0';
            return static_cast<size_t>(at - text);
        }
        const char format[] = {'%', 'Y', '/', '%', 'm', '/', '%', 'd', separator, '%', 'X', '\0'};
        size_t length = std::strftime(text, kTimeTextSize, format, &calendar);
        if (length > 0)
            return length;
    }
    size_t length = std::strlen(fallback);
    if (length >= kTimeTextSize)
        length = kTimeTextSize - 1;
    std::memcpy(text, fallback, length);
    text[length] = '\0';
    return length;
}

} // namespace conversion
