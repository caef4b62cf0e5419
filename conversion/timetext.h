// Calendar conversions of the record and log times, the one place that knows which
// reentrant form each C library offers.
#ifndef ZENTRAV_CONVERSION_TIMETEXT_H
#define ZENTRAV_CONVERSION_TIMETEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace conversion {

// Size of a formatted time text, its zero byte included.
constexpr size_t kTimeTextSize = 260;

// Shown instead of a time that has no local form, in the CSV and the KML layout.
constexpr const char *kCsvNoTimeText = "0000/00/00 00:00:00";
constexpr const char *kKmlNoTimeText = "0000/00/00/00:00:00";

// The host's local calendar time of `seconds`; false when the C library cannot give one.
// With readZone the zone rules are read anew first (tzset), as localtime does.
inline bool LocalCalendar(int64_t seconds, std::tm *out, bool readZone = true) {
    std::time_t moment = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
    (void)readZone;
    return localtime_s(out, &moment) == 0;
#else
    // localtime_r is not required to pick up a changed TZ; localtime, which the
    // conversions are defined by, does.
    if (readZone)
        tzset();
    return localtime_r(&moment, out) != nullptr;
#endif
}

inline bool UtcCalendar(int64_t seconds, std::tm *out) {
    std::time_t moment = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
    return gmtime_s(out, &moment) == 0;
#else
    return gmtime_r(&moment, out) != nullptr;
#endif
}

// A local time as its text shows it, when the text is made of the C locale's digits.
struct CalendarFields {
    int16_t year; // 1970 to 9999
    uint8_t month, day, hour, minute, second;
};

// Local time texts "%Y/%m/%d", a separator and "%X", of one moment after another.
class LocalClock {
  public:
    // With zoneRead the caller has run tzset() and keeps the zone for the clock's life (one
    // conversion: rereading the rules for every entry costs more than the rest of it);
    // otherwise every text reads the zone in force, as localtime does.
    explicit LocalClock(bool zoneRead) : zoneRead_(zoneRead) {}

    // Writes the text of `seconds` into text[kTimeTextSize] and returns its length. Times
    // that have no local form in the Windows run-time library (negative ones, those before
    // 1970 in local time) get `fallback` on every platform, as does a text that does not
    // fit.
    size_t Text(int64_t seconds, char separator, const char *fallback, char *text);
    // Text in two halves: the calendar fields of `seconds` (false where its text is not
    // made of them: Text then gives it), and their text, kTimeTextSize bytes at most.
    bool Fields(int64_t seconds, CalendarFields &fields);
    static size_t FieldsText(const CalendarFields &fields, char separator, char *text);
    // Whether every time that has a local form in the years 1970 to 9999 (every one a
    // record's 32-bit time can name) has Fields: strftime writes the C locale's digits.
    // Where Fields is false then, Text gives the fallback.
    bool TextsAreFields() { return DigitsAsInC(); }

  private:
    // The fields of a calendar time of the C library, when its text is made of them.
    bool FieldsOf(const std::tm &calendar, CalendarFields &fields);
    // Whether strftime's "%Y/%m/%d" and "%X" give the C locale's digits, which are then
    // written without it. Asked once per clock.
    bool DigitsAsInC();

    bool zoneRead_;
    int digitsAsInC_ = -1;
};

} // namespace conversion

#endif
