#include "cli/rounds_cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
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

#if defined(_WIN32)

int InHostZone(const TimeZone &zone, const std::string &, const std::function<int()> &work) {
    if (zone.kind != TimeZone::kUtc) {
        return work();
    }
    // One thread, and nothing else reads the environment meanwhile.
    const char *previous = std::getenv("TZ");
    std::string saved = previous != nullptr ? previous : "";
    _putenv_s("TZ", "UTC0");
    _tzset();
    int result = work();
    _putenv_s("TZ", saved.c_str());
    _tzset();
    return result;
}

#else

int InHostZone(const TimeZone &zone, const std::string &operation,
               const std::function<int()> &work) {
    if (zone.kind == TimeZone::kLocal) {
        return work();
    }
    // The child's own environment: this one's, with the zone as TZ.
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TZ=", 3) != 0) {
            variables.push_back(*variable);
        }
    }
    variables.push_back("TZ=" + (zone.kind == TimeZone::kUtc ? std::string("UTC0") : zone.name));
    std::vector<char *> childEnvironment;
    for (std::string &variable : variables) {
        childEnvironment.push_back(&variable[0]);
    }
    childEnvironment.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        throw Failure(kExitFailed,
                      operation +
                          " failed: cannot start a process for the time zone: " + SystemError());
    }
    if (child == 0) {
        environ = childEnvironment.data();
        tzset();
        int result = work();
        std::fflush(nullptr);
        _exit(result & 0xFF);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw Failure(kExitFailed, operation + " failed: lost the process of the time zone: " +
                                           SystemError());
        }
    }
    if (!WIFEXITED(status)) {
        throw Failure(kExitFailed, operation + " failed: the conversion ended by signal " +
                                       std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }
    return WEXITSTATUS(status);
}

#endif

} // namespace zentrav
