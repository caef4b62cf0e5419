// The time zone that --tz chooses for what the tool writes or shows: the library's CSV and
// KML conversions (which use the host's local time) and the tool's own texts.
#ifndef ZENTRAV_TIMEZONE_H
#define ZENTRAV_TIMEZONE_H

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace zentrav {

struct TimeZone {
    enum Kind { kUtc, kLocal, kNamed };
    Kind kind = kUtc;
    std::string name; // the zone database name of kNamed
};

// "UTC", "local" or a zone database name such as "Europe/Berlin". A name the system has
// no zone file for is a usage error naming `command`, never a silent fall-back to UTC.
TimeZone ParseTimeZone(const std::string &text, const std::string &command);

// Adds --tz to a subcommand; the text is checked by ParseTimeZone when the command runs.
void AddTimeZoneOption(CLI::App &command, std::string &text, const char *defaultText);

// The zone as the outputs name it: "UTC", "Europe/Berlin", or for local the host's zone
// name where it can be found ("local (Europe/Berlin)"), else "local".
std::string ZoneName(const TimeZone &zone);

// Makes the C library's local time the given zone until destroyed, then puts the TZ
// variable and the library's zone state back as they were. The tool runs one thread, and
// nothing else reads the environment while a zone is set. A scope inside one for the same
// zone changes nothing (a long run holds one, so that times are not each made with a
// fresh reading of the zone file); scopes for different zones must not nest.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const TimeZone &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

  private:
    bool changed_ = false;
    std::optional<std::string> saved_;
};

// Calendar fields of a moment in a zone; nullopt for a moment the C library cannot show.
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
