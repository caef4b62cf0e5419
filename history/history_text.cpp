#include "history/history_text.h"

#include <cstdlib>

namespace zentrav::history {

namespace {

std::optional<ZonedTime> Zoned(const TimeZone &zone, const std::optional<int64_t> &moment) {
    return moment ? InZone(zone, *moment) : std::nullopt;
}

} // namespace

TimeZone ZoneChoice::of(const std::string &courseZone) const {
    if (asked) {
        return *asked;
    }
    if (!courseZone.empty()) {
        if (std::optional<TimeZone> zone = FindTimeZone(courseZone)) {
            return *zone;
        }
    }
    return fallback;
}

TimeZone ZoneChoice::ofAll(const std::vector<std::string> &courseZones) const {
    bool shared = !courseZones.empty();
    for (const std::string &zone : courseZones) {
        shared = shared && zone == courseZones.front();
    }
    return of(shared ? courseZones.front() : "");
}

std::string ZoneChoice::name() const {
    return ZoneName(asked ? *asked : fallback);
}

std::string ZoneFromEnvironment() {
    const char *text = std::getenv("ZENTRAV_TZ");
    return text != nullptr ? text : "";
}

std::optional<ZoneChoice> ChooseZone(const std::string &asked, std::string &bad) {
    ZoneChoice choice;
    // A zone asked for wins: the default is not even looked at.
    std::string fallback = asked.empty() ? ZoneFromEnvironment() : "";
    if (!fallback.empty()) {
        std::optional<TimeZone> zone = FindTimeZone(fallback);
        if (!zone) {
            bad = "ZENTRAV_TZ";
            return std::nullopt;
        }
        choice.fallback = *zone;
    }
    if (!asked.empty()) {
        choice.asked = FindTimeZone(asked);
        if (!choice.asked) {
            bad = "asked";
            return std::nullopt;
        }
    }
    return choice;
}

std::string DateOf(const TimeZone &zone, const std::optional<int64_t> &moment) {
    std::optional<ZonedTime> time = Zoned(zone, moment);
    return time ? DateText(*time) : "-";
}

std::string ClockOf(const TimeZone &zone, const std::optional<int64_t> &moment) {
    std::optional<ZonedTime> time = Zoned(zone, moment);
    return time ? ClockText(*time) : "-";
}

std::string CourseText(const store::RoundRow &round) {
    return round.courseName.empty() ? std::to_string(round.courseId)
                                    : std::to_string(round.courseId) + " " + round.courseName;
}

std::string ToParText(int toPar) {
    return toPar == 0 ? "E" : (toPar > 0 ? "+" : "") + std::to_string(toPar);
}

std::string Thousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::optional<int> ToPar(const store::RoundRow &round) {
    return round.par ? std::optional<int>(round.strokes - *round.par) : std::nullopt;
}

} // namespace zentrav::history
