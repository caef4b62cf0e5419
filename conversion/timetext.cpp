// Local time texts of the CSV and KML conversions.
#include "conversion/timetext.h"

#include "conversion/numbertext.h"

namespace conversion {
namespace {

// 0 to 99; a calendar field.
char *TwoDigits(char *at, int value) {
    PutPair(at, static_cast<uint64_t>(value) % 100);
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

bool LocalClock::FieldsOf(const std::tm &calendar, CalendarFields &fields) {
    if (calendar.tm_year < 70 || calendar.tm_year > 9999 - 1900 || !DigitsAsInC())
        return false;
    fields.year = static_cast<int16_t>(calendar.tm_year + 1900);
    fields.month = static_cast<uint8_t>(calendar.tm_mon + 1);
    fields.day = static_cast<uint8_t>(calendar.tm_mday);
    fields.hour = static_cast<uint8_t>(calendar.tm_hour);
    fields.minute = static_cast<uint8_t>(calendar.tm_min);
    fields.second = static_cast<uint8_t>(calendar.tm_sec);
    return true;
}

bool LocalClock::Fields(int64_t seconds, CalendarFields &fields) {
    std::tm calendar{};
    return seconds >= 0 && LocalCalendar(seconds, &calendar, !zoneRead_) &&
           FieldsOf(calendar, fields);
}

size_t LocalClock::FieldsText(const CalendarFields &fields, char separator, char *text) {
    char *at = TwoDigits(TwoDigits(text, fields.year / 100), fields.year % 100);
    *at++ = '/';
    at = TwoDigits(at, fields.month);
    *at++ = '/';
    at = TwoDigits(at, fields.day);
    *at++ = separator;
    at = TwoDigits(at, fields.hour);
    *at++ = ':';
    at = TwoDigits(at, fields.minute);
    *at++ = ':';
    at = TwoDigits(at, fields.second);
    *at = '\0';
    return static_cast<size_t>(at - text);
}

size_t LocalClock::Text(int64_t seconds, char separator, const char *fallback, char *text) {
    std::tm calendar{};
    if (seconds >= 0 && LocalCalendar(seconds, &calendar, !zoneRead_) && calendar.tm_year >= 70) {
        CalendarFields fields;
        if (FieldsOf(calendar, fields))
            return FieldsText(fields, separator, text);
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
