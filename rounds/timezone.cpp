#include "rounds/timezone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#if defined(ZENTRAV_HAVE_DATE_TZ)
#include <date/tz.h>
#endif
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace zentrav {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
std::string ZoneFolderName() {
    const char *folder = std::getenv("TZDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
}
#else
// A wide path as the ANSI code page has it, which date/tz opens its files with; its short
// form where the long one has characters that code page lacks.
std::string AnsiPath(const std::wstring &path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::wstring wide = path;
        if (attempt == 1) {
            DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
            if (length == 0) {
                return "";
            }
            wide.assign(length, L'\0');
            length = GetShortPathNameW(path.c_str(), wide.data(), length);
            wide.resize(length);
        }
        BOOL lossy = FALSE;
        int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0,
                                       nullptr, &lossy);
        if (size > 0 && !lossy) {
            std::string text(static_cast<size_t>(size), '\0');
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, text.data(), size,
                                nullptr, nullptr);
            text.resize(static_cast<size_t>(size) - 1);
            return text;
        }
    }
    return "";
}

// The zone data ships beside the module that holds this code (ZentravRounds.dll, or a
// program linking the rounds library statically): its folder tzdata.
std::string ZoneFolderName() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ZoneFolderName), &module)) {
        return "";
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return "";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return "";
    }
    std::string folder = AnsiPath(path.substr(0, slash));
    return folder.empty() ? "" : folder + "\\tzdata";
}
#endif

#if defined(ZENTRAV_HAVE_DATE_TZ)
// Only plain names below the zone folder: no absolute paths, no "..", nothing a shell or
// the C library would read as a POSIX rule. (A cross build without date/tz has no named
// zones to check.)
[[maybe_unused]] bool PlainZoneName(const std::string &name) {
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
#endif

#if !defined(_WIN32)
// The C library takes a name it has no file for as UTC without a word; a zone file
// starts with the magic "TZif".
bool ZoneFileExists(const std::string &name) {
    fs::path path = fs::path(ZoneFolderName()) / name;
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

#if defined(_WIN32) && defined(ZENTRAV_HAVE_DATE_TZ)
// The database reads its folder once, at the first zone asked for.
const std::string &ZoneData() {
    static const std::string folder = [] {
        std::string found = ZoneFolderName();
        if (!found.empty()) {
            date::set_install(found);
        }
        return found;
    }();
    return folder;
}

bool ZoneDataPresent() {
    const std::string &folder = ZoneData();
    std::error_code error;
    return !folder.empty() && fs::is_regular_file(fs::path(folder) / "version", error);
}
#endif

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

bool HaveZoneDatabase() {
#if defined(ZENTRAV_HAVE_DATE_TZ) && defined(_WIN32)
    return ZoneDataPresent();
#elif defined(ZENTRAV_HAVE_DATE_TZ)
    return true;
#else
    return false;
#endif
}

std::string ZoneFolder() {
#if defined(ZENTRAV_HAVE_DATE_TZ) && defined(_WIN32)
    return ZoneData();
#elif defined(_WIN32)
    return "";
#else
    return ZoneFolderName();
#endif
}

std::optional<TimeZone> FindTimeZone(const std::string &text) {
    TimeZone zone;
    if (text == "UTC" || text == "utc") {
        zone.kind = TimeZone::kUtc;
        return zone;
    }
    if (text == "local") {
        zone.kind = TimeZone::kLocal;
        return zone;
    }
#if defined(ZENTRAV_HAVE_DATE_TZ)
#if defined(_WIN32)
    if (!PlainZoneName(text) || !ZoneDataPresent()) {
        return std::nullopt;
    }
#else
    if (!PlainZoneName(text) || !ZoneFileExists(text)) {
        return std::nullopt;
    }
#endif
    try {
        zone.rules = date::locate_zone(text);
    } catch (const std::exception &) {
        return std::nullopt; // a file the database does not take as a zone
    }
    zone.kind = TimeZone::kNamed;
    zone.name = text;
    return zone;
#else
    return std::nullopt;
#endif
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
    if (host.empty()) {
        return "local";
    }
    std::string shown;
    for (unsigned char c : host) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return "local (" + shown + ")";
}

namespace {

// Calendar fields of a count of seconds taken as UTC (the inverse of DaysFromCivil).
ZonedTime CivilOf(int64_t seconds, long offsetSeconds) {
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t inDay = seconds - days * 86400;
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    int64_t year = yearOfEra + era * 400 + (month <= 2);
    return ZonedTime{static_cast<int>(year),
                     static_cast<int>(month),
                     static_cast<int>(day),
                     static_cast<int>(inDay / 3600),
                     static_cast<int>(inDay / 60 % 60),
                     static_cast<int>(inDay % 60),
                     offsetSeconds};
}

// Moments whose year has four digits: what the texts can show.
constexpr int64_t kFirstShown = -62167219200; // 0000-01-01 00:00:00 UTC
constexpr int64_t kLastShown = 253402300799;  // 9999-12-31 23:59:59 UTC

} // namespace

std::optional<ZonedTime> InZone(const TimeZone &zone, int64_t secondsSinceEpoch) {
    if (secondsSinceEpoch < kFirstShown || secondsSinceEpoch > kLastShown) {
        return std::nullopt;
    }
    switch (zone.kind) {
    case TimeZone::kUtc:
        return CivilOf(secondsSinceEpoch, 0);
    case TimeZone::kNamed: {
#if defined(ZENTRAV_HAVE_DATE_TZ)
        if (zone.rules == nullptr) {
            return std::nullopt;
        }
        try {
            date::sys_seconds moment{std::chrono::seconds(secondsSinceEpoch)};
            long offset = static_cast<long>(zone.rules->get_info(moment).offset.count());
            return CivilOf(secondsSinceEpoch + offset, offset);
        } catch (const std::exception &) {
            return std::nullopt;
        }
#else
        return std::nullopt;
#endif
    }
    case TimeZone::kLocal:
        break;
    }
    // The host's local time: the C library's reentrant form reads the zone, never sets it.
    std::time_t moment = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm calendar{};
#if defined(_WIN32)
    bool ok = secondsSinceEpoch >= 0 && localtime_s(&calendar, &moment) == 0;
#else
    bool ok = localtime_r(&moment, &calendar) != nullptr;
#endif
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
