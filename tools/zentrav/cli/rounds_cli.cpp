#include "cli/rounds_cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/record_check.h"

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
        throw Failure(kExitFailed,
                      operation + " failed: " + shownName +
                          " is not a record file: " + check.reason + "; give --force to " +
                          std::string(operation == "summary" ? "summarise" : operation) +
                          " it anyway");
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

int InHostZone(const TimeZone &zone, const std::string &operation,
               const std::function<int()> &work) {
    if (zone.kind == TimeZone::kLocal) {
        return work();
    }
    os::ZoneRun run =
        os::RunInTimeZone(zone.kind == TimeZone::kUtc ? std::string("UTC0") : zone.name, work);
    switch (run.outcome) {
    case os::ZoneRun::kNotStarted:
        throw Failure(kExitFailed,
                      operation +
                          " failed: cannot start a process for the time zone: " + SystemError());
    case os::ZoneRun::kLost:
        throw Failure(kExitFailed,
                      operation + " failed: lost the process of the time zone: " + SystemError());
    case os::ZoneRun::kSignalled:
        // Its output went straight into a pipe that was closed: this process ends as the
        // child did, its own temporary files removed.
        if (os::IsBrokenPipeSignal(run.value)) {
            RemoveTemporariesForSignal();
            os::EndBySignal(run.value);
        }
        throw Failure(kExitFailed, operation + " failed: the conversion ended by signal " +
                                       std::to_string(run.value));
    case os::ZoneRun::kDone:
        break;
    }
    return run.value;
}

} // namespace zentrav
