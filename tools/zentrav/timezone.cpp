#include "timezone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "text.h"

namespace zentrav {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
const char *ZoneFolder() {
    const char *folder = std::getenv("TZDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
}

// Only plain names below the zone folder: no absolute paths, no "..", nothing a shell or
// the C library would read as a POSIX rule.
bool PlainZoneName(const std::string &name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') {
        return false;
    }
    for (char c : name) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '_' || c == '-' || c == '+';
        if (!allowed) {
            return false;
        }
    }
    return name.find("//") == std::string::npos;
}

// The C library takes a name it has no file for as UTC without a word; a zone file
// starts with the magic "TZif".
bool ZoneFileExists(const std::string &name) {
    fs::path path = fs::path(ZoneFolder()) / name;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return file && std::memcmp(magic, "TZif", 4) == 0;
}

#endif

void SetZoneVariable(const char *value) {
#if defined(_WIN32)
    _putenv_s("TZ", value != nullptr ? value : "");
    _tzset();
#else
    if (value != nullptr) {
        setenv("TZ", value, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string HostZoneName() {
    if (const char *variable = std::getenv("TZ"); variable != nullptr && *variable != '\0') {
        return variable[0] == ':' ? variable + 1 : variable;
    }
#if !defined(_WIN32)
    std::error_code error;
    fs::path target = fs::read_symlink("/etc/localtime", error);
    if (!error) {
        std::string text = target.string();
        size_t at = text.find("zoneinfo/");
        if (at != std::string::npos) {
            return text.substr(at + 9);
        }
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (std::getline(file, line) && !line.empty()) {
        return line;
    }
#endif
    return "";
}

} // namespace

TimeZone ParseTimeZone(const std::string &text, const std::string &command) {
    TimeZone zone;
    if (text == "UTC" || text == "utc") {
        zone.kind = TimeZone::kUtc;
        return zone;
    }
    if (text == "local") {
        zone.kind = TimeZone::kLocal;
        return zone;
    }
#if defined(_WIN32)
    throw Failure(kExitUsage, command + ": --tz takes UTC or local here (no zone database for '" +
                                  DisplayPath(text) + "')");
#else
    if (!PlainZoneName(text) || !ZoneFileExists(text)) {
        throw Failure(kExitUsage, command + ": unknown time zone '" + DisplayPath(text) +
                                      "' (not in " + DisplayPath(ZoneFolder()) +
                                      "); give a zone name such as Europe/Berlin, UTC or local");
    }
    zone.kind = TimeZone::kNamed;
    zone.name = text;
    return zone;
#endif
}

void AddTimeZoneOption(CLI::App &command, std::string &text, const char *defaultText) {
    text = defaultText;
    command
        .add_option("--tz", text,
                    "Time zone of the times written and shown: a zone name such as "
                    "Europe/Berlin, UTC, or local (the host's)")
        ->capture_default_str()
        ->type_name("ZONE");
}

std::string ZoneName(const TimeZone &zone) {
    switch (zone.kind) {
    case TimeZone::kUtc:
        return "UTC";
    case TimeZone::kNamed:
        return zone.name;
    case TimeZone::kLocal:
        break;
    }
    std::string host = HostZoneName();
    return host.empty() ? "local" : "local (" + Printable(host) + ")";
}

ScopedTimeZone::ScopedTimeZone(const TimeZone &zone) {
    if (zone.kind == TimeZone::kLocal) {
        return;
    }
    const char *wanted = zone.kind == TimeZone::kUtc ? "UTC0" : zone.name.c_str();
    const char *previous = std::getenv("TZ");
    if (previous != nullptr && std::strcmp(previous, wanted) == 0) {
        return; // already in force (an outer scope): the C library keeps its loaded zone
    }
    if (previous != nullptr) {
        saved_ = previous;
    }
    changed_ = true;
    SetZoneVariable(wanted);
}

ScopedTimeZone::~ScopedTimeZone() {
    if (changed_) {
        SetZoneVariable(saved_ ? saved_->c_str() : nullptr);
    }
}

std::optional<ZonedTime> InZone(const TimeZone &zone, int64_t secondsSinceEpoch) {
    std::time_t moment = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm calendar{};
    bool ok;
    if (zone.kind == TimeZone::kUtc) {
#if defined(_WIN32)
        ok = secondsSinceEpoch >= 0 && gmtime_s(&calendar, &moment) == 0;
#else
        ok = gmtime_r(&moment, &calendar) != nullptr;
#endif
    } else {
        ScopedTimeZone scope(zone);
#if defined(_WIN32)
        ok = secondsSinceEpoch >= 0 && localtime_s(&calendar, &moment) == 0;
#else
        ok = localtime_r(&moment, &calendar) != nullptr;
#endif
    }
    if (!ok) {
        return std::nullopt;
    }
    ZonedTime time{calendar.tm_year + 1900,
                   calendar.tm_mon + 1,
                   calendar.tm_mday,
                   calendar.tm_hour,
                   calendar.tm_min,
                   calendar.tm_sec,
                   0};
    // From the fields, not tm_gmtoff, which not every C library has.
    int64_t asUtc = DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
                    time.minute * 60 + time.second;
    time.offsetSeconds = static_cast<long>(asUtc - secondsSinceEpoch);
    return time;
}

std::string DateText(const ZonedTime &time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.year, time.month, time.day);
    return text;
}

std::string ClockText(const ZonedTime &time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

std::string IsoText(const ZonedTime &time) {
    long offset = time.offsetSeconds;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char text[48];
    std::snprintf(text, sizeof text, "%sT%s%c%02ld:%02ld", DateText(time).c_str(),
                  ClockText(time).c_str(), sign, offset / 3600, offset / 60 % 60);
    return text;
}

std::string IsoTime(const TimeZone &zone, int64_t secondsSinceEpoch) {
    std::optional<ZonedTime> time = InZone(zone, secondsSinceEpoch);
    return time ? IsoText(*time) : "-";
}

std::string TableTime(const TimeZone &zone, int64_t secondsSinceEpoch) {
    std::optional<ZonedTime> time = InZone(zone, secondsSinceEpoch);
    if (!time) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time->year, time->month,
                  time->day, time->hour, time->minute, time->second);
    return text;
}

} // namespace zentrav
