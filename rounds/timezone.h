// Time zones of what the rounds library writes and shows: a zone is a value handed to
// each call, so that two threads can show times in two zones at once. Named zones come
// from the system's zone database (date/tz); a build without it knows UTC and local.
#ifndef ZENTRAV_ROUNDS_TIMEZONE_H
#define ZENTRAV_ROUNDS_TIMEZONE_H

#include <cstdint>
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace zentrav {

struct TimeZone {
    enum Kind { kUtc, kLocal, kNamed };
    Kind kind = kUtc;
    std::string name;                       // the zone database name of kNamed
    const date::time_zone *rules = nullptr; // of kNamed; the database keeps it for good
};

// "UTC" (or "utc"), "local" (the host's zone, as the C library's local time has it) or
// a zone database name such as "Europe/Berlin". Nullopt for anything else: a name the
// system has no zone file for, an absolute path, "..", a POSIX rule, or any named zone
// where there is no zone database.
std::optional<TimeZone> FindTimeZone(const std::string &text);

// Whether named zones can be found at all (on Windows: whether the zone data lies in the
// folder tzdata beside the module; false in a Windows build without date/tz).
bool HaveZoneDatabase();
// The folder of the zone files ($TZDIR or /usr/share/zoneinfo; on Windows that tzdata
// folder), for messages.
std::string ZoneFolder();

// The zone as the outputs name it: "UTC", "Europe/Berlin", or for local the host's zone
// name where it can be found ("local (Europe/Berlin)"), else "local". Bytes outside
// printable ASCII in the host's name are written as \xNN.
std::string ZoneName(const TimeZone &zone);

// Calendar fields of a moment in a zone; nullopt for a moment that cannot be shown.
struct ZonedTime {
    int year, month, day, hour, minute, second;
    long offsetSeconds; // east of UTC
};
std::optional<ZonedTime> InZone(const TimeZone &zone, int64_t secondsSinceEpoch);

// "2024-05-01", "08:00:00", "2024-05-01T10:00:00+02:00" (Z never: the offset is always
// written); "-" for a moment that cannot be shown.
std::string DateText(const ZonedTime &time);
std::string ClockText(const ZonedTime &time);
std::string IsoText(const ZonedTime &time);
std::string IsoTime(const TimeZone &zone, int64_t secondsSinceEpoch);
// "2024/05/01 08:00:00", the form of the CSV, in the zone; "-" as above.
std::string TableTime(const TimeZone &zone, int64_t secondsSinceEpoch);

} // namespace zentrav

#endif
