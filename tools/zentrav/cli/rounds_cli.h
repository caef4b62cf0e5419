// The tool's side of the rounds library (rounds/): its results as the tool's failures and
// messages, --tz, and outputs written through PendingOutput.
#ifndef ZENTRAV_ROUNDS_CLI_H
#define ZENTRAV_ROUNDS_CLI_H

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "history/history_text.h"
#include "output/files.h"
#include "rounds/gpx.h"
#include "rounds/rounds.h"
#include "rounds/timezone.h"

namespace CLI {
class App;
}

namespace zentrav {

// A record area holds at most 4 MiB; standard input is read up to a little more.
constexpr long long kMaxRecordStream = 16LL * 1024 * 1024;

// What an option's text holds when --tz was not given (never a zone's name).
constexpr char kZoneNotGiven[] = "\x01";

// "UTC", "local" or a zone database name such as "Europe/Berlin"; kZoneNotGiven the zone
// $ZENTRAV_TZ names, else UTC. A name the system has no zone file for is a usage error
// naming `command`, never a silent fall-back to UTC.
TimeZone ParseTimeZone(const std::string &text, const std::string &command);
// The same for the kept rounds: without --tz each round's times are in its course's zone
// (from its course file or map), else in the default.
history::ZoneChoice ParseZoneChoice(const std::string &text, const std::string &command);

// Adds --tz to a subcommand, its text kZoneNotGiven unless given; the text is checked by
// ParseTimeZone or ParseZoneChoice when the command runs. `defaultText` says what the
// default is.
void AddTimeZoneOption(CLI::App &command, std::string &text, const char *defaultText);
constexpr char kPlainZoneDefault[] = "$ZENTRAV_TZ, else UTC";
constexpr char kKeptZoneDefault[] = "each round's course's zone, else $ZENTRAV_TZ, else UTC";

// CheckRecordFile of rounds/record_check.h as a Failure (exit status 1) naming the first
// fault and --force. `shownName` is "'rounds.bin'" or "standard input".
void CheckRecordFile(FILE *stream, long long size, const std::string &shownName,
                     const std::string &operation);

// The rounds of a record file; a Failure when it holds more than kMaxEntries entries or
// cannot be read.
RecordRounds ReadRounds(FILE *file, const std::string &path, const std::string &operation);

// A Failure for a status other than kOk of reading the record file at path.
void RequireRead(ReadStatus status, const std::string &path, const std::string &operation);

// Runs work with the given zone as the host's local time, for the device library's
// conversions, which write the host's local time, and returns what work returned (a
// byte: 0 to 255). The zone is never set in this process: on POSIX, work runs in a child
// process whose environment has the zone as TZ (its files and streams are this one's;
// the caller's buffered output must be flushed); local runs work here. Windows has no
// child for it and sets TZ for the call (UTC only: it has no zone database). A Failure
// when no child can be started or it ends without an answer.
int InHostZone(const TimeZone &zone, const std::string &operation,
               const std::function<int()> &work);

} // namespace zentrav

#endif
