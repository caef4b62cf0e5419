#include "rounds_cli.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "rounds/record_check.h"
#include "text.h"

namespace zentrav {

TimeZone ParseTimeZone(const std::string &text, const std::string &command) {
    if (std::optional<TimeZone> zone = FindTimeZone(text)) {
        return *zone;
    }
    if (!HaveZoneDatabase()) {
        throw Failure(kExitUsage, command +
                                      ": --tz takes UTC or local here (no zone database for '" +
                                      DisplayPath(text) + "')");
    }
    throw Failure(kExitUsage, command + ": unknown time zone '" + DisplayPath(text) + "' (not in " +
                                  DisplayPath(ZoneFolder()) +
                                  "); give a zone name such as Europe/Berlin, UTC or local");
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

void CheckRecordFile(FILE *stream, long long size, const std::string &shownName,
                     const std::string &operation) {
    RecordCheck check = zentrav::CheckRecordFile(stream, size);
    if (check.result == RecordCheck::kNotRecordFile) {
        throw Failure(kExitFailed, operation + " failed: " + shownName + " is not a record file: " +
                                       check.reason + "; --force converts it anyway");
    }
    if (check.result == RecordCheck::kReadError) {
        throw Failure(kExitFailed, operation + " failed: cannot read " + shownName);
    }
}

RecordRounds ReadRounds(FILE *file, const std::string &path, const std::string &operation) {
    RecordRounds rounds;
    RequireRead(zentrav::ReadRounds(file, rounds), path, operation);
    return rounds;
}

void RequireRead(ReadStatus status, const std::string &path, const std::string &operation) {
    if (status == ReadStatus::kTooManyEntries) {
        throw Failure(kExitFailed, operation + " failed: '" + DisplayPath(path) +
                                       "' holds more than " + std::to_string(kMaxEntries) +
                                       " entries; not a record file?");
    }
    if (status == ReadStatus::kReadError) {
        throw Failure(kExitFailed, operation + " failed: cannot read '" + DisplayPath(path) + "'");
    }
}

void WriteGpxOutput(PendingOutput &output, const std::function<void(GpxWriter &)> &write) {
    GpxWriter gpx(output.Open());
    write(gpx);
    output.Commit();
    Note("wrote GPX " + DisplayPath(output.finalPath()));
}

namespace {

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

} // namespace

ScopedTimeZone::ScopedTimeZone(const TimeZone &zone) {
    if (zone.kind == TimeZone::kLocal) {
        return;
    }
    const char *wanted = zone.kind == TimeZone::kUtc ? "UTC0" : zone.name.c_str();
    const char *previous = std::getenv("TZ");
    if (previous != nullptr && std::strcmp(previous, wanted) == 0) {
        return;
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

} // namespace zentrav
