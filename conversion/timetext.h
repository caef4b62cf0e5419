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
inline bool LocalCalendar(int64_t seconds, std::tm *out) {
    std::time_t moment = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
    return localtime_s(out, &moment) == 0;
#else
    // localtime_r is not required to pick up a changed TZ; localtime, which the
    // conversions are defined by, does.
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

// Formats the local time of `seconds` with `format` into text[size]. Times that have no
// local form in the Windows run-time library (negative ones, those before 1970 in local
// time) get `fallback` on every platform, as does a text that does not fit.
inline void LocalTimeText(int64_t seconds, const char *format, const char *fallback, char *text,
                          std::size_t size) {
    std::tm calendar{};
    if (seconds >= 0 && LocalCalendar(seconds, &calendar) && calendar.tm_year >= 70 &&
        std::strftime(text, size, format, &calendar) > 0)
        return;
    std::size_t length = std::strlen(fallback);
    if (length >= size)
        length = size - 1;
    std::memcpy(text, fallback, length);
    text[length] = '\0';
}

} // namespace conversion

#endif
