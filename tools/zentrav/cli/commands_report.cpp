// report: the golfer's report of rounds as one HTML file that needs nothing else.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/report_cli.h"
#include "cli/rounds_cli.h"
#include "history/rows.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/osm_reader.h"
#include "rounds/report.h"

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace zentrav {

namespace {

struct ReportCommandOptions {
    std::vector<int64_t> rounds;
    std::string html;
    std::string from;
    std::string store;
    std::string zone;
    std::string unit = "m";
    std::string map;
    std::string mapCourse;
    bool force = false;
};

// The course map of --map, read whole or refused with what is wrong and where.
std::shared_ptr<const CourseMap> MapOf(const ReportCommandOptions &options) {
    if (options.map.empty()) {
        return nullptr;
    }
    MapResult read = ReadCourseMapFile(options.map, options.mapCourse);
    if (read.status != MapStatus::kOk) {
        std::string courses;
        for (const std::string &name : read.courses) {
            courses += (courses.empty() ? "" : ", ") + Quoted(name);
        }
        bool usage = read.status == MapStatus::kCourseNotFound;
        throw Failure(usage ? kExitUsage : kExitFailed,
                      "report: " + Quoted(options.map) +
                          " is no map to draw on: " + read.message() +
                          (usage && !courses.empty()
                               ? " (its courses: " + courses + "; --map-course NAME chooses)"
                               : ""));
    }
    return std::make_shared<const CourseMap>(std::move(read.map));
}

// Rounds of a record file, by their number in it (all when none is named).
std::vector<ReportRound> RoundsOfFile(const ReportCommandOptions &options) {
    InputFile input(options.from, "report", "record file", kMaxRecordStream);
    if (!options.force) {
        CheckRecordFile(input.stream(), input.size(), input.shownName(), "report");
    }
    RecordRounds file = ReadRounds(input.stream(), options.from, "report");
    std::vector<ReportRound> chosen;
    if (options.rounds.empty()) {
        for (const Round &round : file.rounds) {
            chosen.push_back({round, {}, nullptr});
        }
        return chosen;
    }
    for (int64_t number : options.rounds) {
        if (number < 1 || number > static_cast<int64_t>(file.rounds.size())) {
            throw Failure(kExitUsage, "report: " + input.shownName() + " has no round " +
                                          std::to_string(number) + " (it has " +
                                          std::to_string(file.rounds.size()) +
                                          "; zentrav summary lists them)");
        }
        chosen.push_back({file.rounds[static_cast<size_t>(number - 1)], {}, nullptr});
    }
    return chosen;
}

// Kept rounds by id; the last one kept when none is named.
std::vector<ReportRound> RoundsOfStore(const ReportCommandOptions &options) {
    auto history = OpenStoreReadOnly("report", options.store);
    if (!history) {
        throw Failure(kExitUsage, "report: the store " + Quoted(ShownStoreLocation(options.store)) +
                                      " does not exist yet (zentrav sync makes it; --from FILE "
                                      "reports a record file)");
    }
    std::vector<ReportRound> chosen;
    try {
        std::vector<int64_t> ids = options.rounds;
        if (ids.empty()) {
            store::RoundFilter last;
            last.last = 1;
            for (const store::RoundRow &row : history->rounds(last)) {
                ids.push_back(row.id);
            }
            if (ids.empty()) {
                throw Failure(kExitUsage,
                              "report: no round kept in " + Quoted(history->location()) + " yet");
            }
        }
        std::vector<store::Course> courses = history->courses();
        for (int64_t id : ids) {
            std::optional<store::RoundRow> row = history->round(id);
            if (!row) {
                throw Failure(kExitUsage, "report: no round " + std::to_string(id) + " in " +
                                              Quoted(history->location()) +
                                              " (zentrav rounds lists them)");
            }
            history::KeptRound kept = history::KeptRoundOf(std::move(*row));
            history::AddCoursePlaces(kept, courses);
            chosen.push_back(std::move(kept.round));
        }
    } catch (const store::StoreError &error) {
        throw StoreFailure("report", error);
    }
    return chosen;
}

void RunReport(const ReportCommandOptions &options) {
    ReportOptions report;
    report.zone = ParseTimeZone(options.zone, "report");
    report.unit = ParseLengthUnit(options.unit, "report");
    report.generator = "zentrav " ZENTRAV_VERSION;
    std::shared_ptr<const CourseMap> map = MapOf(options);
    std::vector<ReportRound> rounds =
        options.from.empty() ? RoundsOfStore(options) : RoundsOfFile(options);
    for (ReportRound &round : rounds) {
        if (map) {
            round.map = map;
        }
    }
    report.title = "Golf rounds";
    PendingOutput output(options.html, "report");
    FILE *out = output.Open();
    FileSink sink(out);
    WriteHtmlReport(sink, rounds, report);
    if (std::ferror(out)) {
        throw Failure(kExitFailed, "report failed: cannot write " + Quoted(output.finalPath()) +
                                       ": " + SystemError());
    }
    output.Commit();
    Note("wrote the report of " + Counted(static_cast<long>(rounds.size()), "round") + " to " +
         DisplayPath(output.finalPath()));
}

} // namespace

void AddReportCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<ReportCommandOptions>();
    CLI::App *command = app.add_subcommand(
        "report", "A report of rounds as one HTML file: scorecard, a map per hole, totals");
    command->add_option("ROUND", options->rounds,
                        "Kept rounds by id (default: the last one kept); with --from, rounds "
                        "of the file by number (default: all)");
    command->add_option("--html", options->html, "The HTML file to write; - is standard output")
        ->type_name("FILE")
        ->required();
    command->add_option("--from", options->from, "Report a record file instead of the store")
        ->type_name("FILE");
    CLI::Option *map =
        command
            ->add_option("--map", options->map,
                         "Draw the holes over this OpenStreetMap map of the course (.osm or "
                         ".osm.pbf), and analyse the rounds on it: lies, putts, greens, "
                         "fairways, strokes gained")
            ->type_name("FILE");
    command
        ->add_option("--map-course", options->mapCourse,
                     "With --map: the course of that name, where the file has several")
        ->type_name("NAME")
        ->needs(map);
    command->add_flag("--force", options->force,
                      "With --from: report also a file that does not look like a record file");
    AddStoreOption(*command, options->store);
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->add_option("--unit", options->unit, "Shot lengths in m or yd")
        ->type_name("UNIT")
        ->default_str("m");
    command->footer("The file needs nothing else: no network, no script, its style and maps "
                    "inside it. It appears only when complete.\n"
                    "Exit status: 0 success, 1 the store or a file could not be read or the "
                    "report not written, 2 usage error (also a round that is not kept).");
    command->callback([&action, options] { action = [options] { RunReport(*options); }; });
}

} // namespace zentrav
