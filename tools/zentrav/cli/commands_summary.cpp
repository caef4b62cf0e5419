// summary: the scorecard of every round in a record file.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/rounds_cli.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/scorecard.h"

namespace zentrav {

namespace {

struct SummaryOptions {
    std::string path;
    bool asJson = false;
    bool force = false;
    std::string zone;
};

void RunSummary(const SummaryOptions &options) {
    TimeZone zone = ParseTimeZone(options.zone, "summary");
    InputFile input(options.path, "summary", "record file", kMaxRecordStream);
    if (!options.force) {
        CheckRecordFile(input.stream(), input.size(), input.shownName(), "summary");
    }
    // Streamed a round at a time: a file of a million rounds needs no more memory than one.
    FileSink out(stdout);
    ScorecardSource source{DisplayPath(options.path), options.path, zone};
    RequireRead(StreamScorecard(input.stream(), out,
                                options.asJson ? ScorecardFormat::kJson : ScorecardFormat::kText,
                                source),
                options.path, "summary");
    FlushOutput(stdout);
}

} // namespace

void AddSummaryCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<SummaryOptions>();
    CLI::App *command = app.add_subcommand(
        "summary", "Scorecard of each round in a record file: strokes, times, shot lengths");
    command->add_option("RECORD", options->path, "Downloaded record file; - reads standard input")
        ->required();
    command->add_flag("--json", options->asJson, "Print JSON (rounds, holes, shots)");
    command->add_flag("--force", options->force,
                      "Summarise also a file that does not look like a record file");
    AddTimeZoneOption(*command, options->zone, kPlainZoneDefault);
    command->footer(
        "A new round starts where the course changes, where the hole number falls back, or "
        "after a pause of 6 hours or more. A hole's strokes are its highest sequence number; "
        "a shot's length is the geodesic distance (WGS84) to the next position of the hole.");
    command->callback([&action, options] { action = [options] { RunSummary(*options); }; });
}

} // namespace zentrav
