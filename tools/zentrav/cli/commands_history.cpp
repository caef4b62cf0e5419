// rounds, stats, courses: looking back at what the history store keeps.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/report_cli.h"
#include "cli/rounds_cli.h"
#include "history/calendar.h"
#include "history/course_file.h"
#include "history/date_filter.h"
#include "history/history_json.h"
#include "history/history_text.h"
#include "history/round_csv.h"
#include "history/rows.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/gpx.h"
#include "rounds/rounds.h"
#include "rounds/timezone.h"

namespace zentrav {

namespace {

using history::ClockOf;
using history::CourseText;
using history::DateOf;
using history::KeptRound;
using history::ToPar;
using history::ToParText;

void PrintJson(const history::Json &value, FILE *out = stdout) {
    std::fputs(history::JsonText(value).c_str(), out);
    std::fflush(out);
}

std::string ToParSuffix(const store::RoundRow &round) {
    std::optional<int> toPar = ToPar(round);
    return toPar ? " (" + ToParText(*toPar) + ")" : "";
}

void PrintScorecard(const TimeZone &zone, const KeptRound &kept) {
    const store::RoundRow &round = kept.row;
    std::string date = DateOf(zone, round.startTime);
    std::string when = round.startTime ? date + ", " + ClockOf(zone, round.startTime) + " to " +
                                             ClockOf(zone, round.endTime)
                                       : "no valid time";
    std::printf("Round %lld: course %s, %s, %s; times in %s\n", static_cast<long long>(round.id),
                DisplayPath(CourseText(round)).c_str(), when.c_str(),
                Counted(round.holesPlayed, "hole").c_str(), ZoneName(zone).c_str());
    std::printf("  Hole  Par  Strokes  First     Last      Shots: stroke, length to the next "
                "position\n");
    std::optional<std::pair<int, double>> longest;
    for (const Hole &hole : kept.round.round.holes) {
        std::string shots;
        for (const Position &position : hole.positions) {
            std::string problem = position.problem();
            shots += (shots.empty() ? "" : "  ") + std::to_string(position.seq) + ": " +
                     (position.shotMetres ? LengthText(*position.shotMetres)
                                          : (problem.empty() ? "-" : problem));
        }
        auto par = kept.round.context.pars.find(hole.number);
        std::printf("  %4d  %3s  %7d  %-8s  %-8s  %s\n", hole.number,
                    par != kept.round.context.pars.end() ? std::to_string(par->second).c_str()
                                                         : "-",
                    hole.strokes, ClockOf(zone, hole.firstTime).c_str(),
                    ClockOf(zone, hole.lastTime).c_str(), shots.c_str());
        std::optional<double> first = history::FirstShotMetres(hole);
        if (first && (!longest || *first > longest->second)) {
            longest = std::make_pair(hole.number, *first);
        }
    }
    std::printf("  Total %s%s", Counted(round.strokes, "stroke").c_str(),
                ToParSuffix(round).c_str());
    if (longest) {
        std::printf("; longest first shot %s on hole %d", LengthText(longest->second).c_str(),
                    longest->first);
    }
    std::printf("\n");
    if (!round.deviceSerial.empty() || !round.deviceModel.empty()) {
        std::printf("  Device %s %s\n", Printable(round.deviceModel).c_str(),
                    Printable(round.deviceSerial).c_str());
    }
    std::fflush(stdout);
}

struct RoundsOptions {
    std::string store;
    std::string zone;
    bool asJson = false;
    std::string course;
    int last = 0;
    std::string player;
    std::string from, to; // days of play, in the zone of --tz
    int64_t id = 0;
    std::string gpx, csv, jsonPath, kml;
    bool yes = false;
};

std::optional<int32_t> CourseFilter(const std::string &text, const std::string &operation) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 2147483647LL) {
        throw Failure(kExitUsage, operation + ": --course takes a course id (a number), not '" +
                                      DisplayPath(text) + "'");
    }
    return static_cast<int32_t>(value);
}

store::RoundFilter FilterOf(const RoundsOptions &options, const std::string &operation) {
    store::RoundFilter filter;
    filter.courseId = CourseFilter(options.course, operation);
    if (options.last > 0) {
        filter.last = options.last;
    }
    if (!options.player.empty()) {
        filter.player = CheckedPlayer(options.player, operation);
    }
    return filter;
}

void RunRoundsList(const RoundsOptions &options) {
    TimeZone zone = ParseTimeZone(options.zone, "rounds");
    std::string location = ShownStoreLocation(options.store);
    store::RoundFilter filter = FilterOf(options, "rounds");
    for (const auto &[name, text] :
         {std::make_pair("--from", &options.from), std::make_pair("--to", &options.to)}) {
        std::string problem = history::DateProblem(name, *text);
        if (!problem.empty()) {
            throw Failure(kExitUsage, "rounds: " + problem);
        }
    }
    history::ChooseDays(zone, options.from, options.to, filter);
    std::vector<store::RoundRow> list;
    if (auto history = OpenStoreReadOnly("rounds", options.store)) {
        list = WithStore("rounds", [&] { return history->rounds(filter); });
    }
    if (options.asJson) {
        PrintJson(history::RoundsDocument(location, zone, list));
        return;
    }
    std::printf("%s: %s; times in %s\n", DisplayPath(location).c_str(),
                Counted(static_cast<long>(list.size()), "round").c_str(), ZoneName(zone).c_str());
    if (list.empty()) {
        std::fflush(stdout);
        return;
    }
    // The course as wide as its longest name, up to what keeps a row within 80 columns;
    // a longer one is cut with an ellipsis (rounds --json has it whole).
    size_t courseColumns = 6;
    for (const store::RoundRow &round : list) {
        courseColumns = std::max(courseColumns, DisplayColumns(CourseText(round)));
    }
    courseColumns = std::min<size_t>(courseColumns, 26);
    std::printf("  %4s  %-10s  %-8s  %s  %5s  %7s  %6s\n", "ID", "Date", "Start",
                FittedColumns("Course", courseColumns).c_str(), "Holes", "Strokes", "To par");
    for (const store::RoundRow &round : list) {
        std::optional<int> toPar = ToPar(round);
        std::printf("  %4lld  %-10s  %-8s  %s  %5d  %7d  %6s\n", static_cast<long long>(round.id),
                    DateOf(zone, round.startTime).c_str(), ClockOf(zone, round.startTime).c_str(),
                    FittedColumns(CourseText(round), courseColumns).c_str(), round.holesPlayed,
                    round.strokes, toPar ? ToParText(*toPar).c_str() : "-");
    }
    std::fflush(stdout);
}

store::RoundRow RoundOrFail(store::HistoryStore &history, int64_t id,
                            const std::string &operation) {
    std::optional<store::RoundRow> round = WithStore(operation, [&] { return history.round(id); });
    if (!round) {
        throw Failure(kExitUsage, operation + ": no round " + std::to_string(id) + " in " +
                                      Quoted(history.location()) + " (zentrav rounds lists them)");
    }
    return *round;
}

[[noreturn]] void NoStoreYet(const RoundsOptions &options, const std::string &operation) {
    throw Failure(kExitUsage, operation + ": no round " + std::to_string(options.id) +
                                  ": the store " + Quoted(ShownStoreLocation(options.store)) +
                                  " does not exist yet (zentrav sync makes it)");
}

// The round the command names, as every view shows it.
KeptRound KeptRoundFor(const RoundsOptions &options, const std::string &operation) {
    auto history = OpenStoreReadOnly(operation, options.store);
    if (!history) {
        NoStoreYet(options, operation);
    }
    return history::KeptRoundOf(RoundOrFail(*history, options.id, operation));
}

void RunRoundsShow(const RoundsOptions &options) {
    TimeZone zone = ParseTimeZone(options.zone, "rounds show");
    KeptRound round = KeptRoundFor(options, "rounds show");
    if (options.asJson) {
        PrintJson(history::ScorecardDocument(zone, round));
        return;
    }
    PrintScorecard(zone, round);
}

// The formats rounds export writes, each into its open file.
struct ExportFormat {
    const char *option; // also the format's name, upper case, in its message
    std::string RoundsOptions::*path;
    void (*write)(FILE *out, const KeptRound &round, const TimeZone &zone);
};
const ExportFormat kExportFormats[] = {
    {"--gpx", &RoundsOptions::gpx,
     [](FILE *out, const KeptRound &round, const TimeZone &zone) {
         RecordRounds rounds;
         rounds.rounds.push_back(round.round.round);
         GpxWriter gpx(out);
         WriteRoundsGpx(rounds, zone, gpx);
     }},
    {"--csv", &RoundsOptions::csv,
     [](FILE *out, const KeptRound &round, const TimeZone &zone) {
         std::fputs(history::RoundCsv(zone, round).c_str(), out);
     }},
    {"--json", &RoundsOptions::jsonPath,
     [](FILE *out, const KeptRound &round, const TimeZone &zone) {
         PrintJson(history::ScorecardDocument(zone, round), out);
     }},
    {"--kml", &RoundsOptions::kml, WriteRoundKml},
};

// As convert writes its outputs: every file complete before the first takes its place, so
// that a failure leaves them all as they were.
void RunRoundsExport(const RoundsOptions &options) {
    std::vector<const ExportFormat *> formats;
    std::vector<std::string> paths;
    for (const ExportFormat &format : kExportFormats) {
        if (!(options.*format.path).empty()) {
            formats.push_back(&format);
            paths.push_back(options.*format.path);
        }
    }
    if (formats.empty()) {
        throw Failure(kExitUsage, "rounds export: give --gpx FILE, --csv FILE, --json FILE, "
                                  "--kml FILE or several");
    }
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        throw Failure(kExitUsage,
                      "rounds export: only one of --gpx, --csv, --json and --kml can be standard "
                      "output");
    }
    RefuseSameFiles("", paths, "rounds export");
    TimeZone zone = ParseTimeZone(options.zone, "rounds export");
    if (std::count(paths.begin(), paths.end(), "-") > 0) {
        MutableGlobals().quiet = true;
    }
    std::vector<std::unique_ptr<PendingOutput>> outputs;
    for (const std::string &path : paths) {
        outputs.push_back(std::make_unique<PendingOutput>(path, "rounds export"));
    }
    KeptRound round = KeptRoundFor(options, "rounds export");
    std::vector<PendingOutput *> complete;
    for (size_t i = 0; i < formats.size(); ++i) {
        FILE *out = outputs[i]->Open();
        formats[i]->write(out, round, zone);
        if (std::fflush(out) != 0 || std::ferror(out)) {
            throw Failure(kExitFailed, "rounds export failed: cannot write " +
                                           Quoted(outputs[i]->finalPath()) + ": " + SystemError());
        }
        complete.push_back(outputs[i].get());
    }
    CommitAll(complete);
    for (size_t i = 0; i < formats.size(); ++i) {
        std::string name = formats[i]->option + 2;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        Note("wrote " + name + " " + DisplayPath(outputs[i]->finalPath()));
    }
}

void RunRoundsDelete(const RoundsOptions &options) {
    if (!StoreExists(options.store)) {
        NoStoreYet(options, "rounds delete");
    }
    auto history = OpenStore("rounds delete", options.store);
    store::RoundRow round = RoundOrFail(*history, options.id, "rounds delete");
    TimeZone utc;
    std::string what = "round " + std::to_string(round.id) + " (" + DateOf(utc, round.startTime) +
                       ", course " + DisplayPath(CourseText(round)) + ", " +
                       Counted(round.strokes, "stroke") + ")";
    if (!options.yes && !Confirmed("rounds delete", "Delete " + what +
                                                        " from the store? The bytes it came from "
                                                        "stay in the store's imports.")) {
        throw Failure(kExitFailed, "rounds delete: not confirmed; nothing was deleted");
    }
    bool deleted = WithStore("rounds delete", [&] { return history->deleteRound(options.id); });
    if (!deleted) {
        throw Failure(kExitUsage, "rounds delete: no round " + std::to_string(options.id));
    }
    if (options.asJson) {
        PrintJson({{"deleted", options.id}});
        return;
    }
    Note("deleted " + what);
}

store::Statistics StatisticsOf(const RoundsOptions &options, const store::RoundFilter &filter) {
    auto history = OpenStoreReadOnly("stats", options.store);
    if (!history) {
        return store::Statistics();
    }
    return WithStore("stats", [&] { return history->statistics(filter); });
}

void RunStats(const RoundsOptions &options) {
    TimeZone zone = ParseTimeZone(options.zone, "stats");
    store::RoundFilter filter = FilterOf(options, "stats");
    const store::Statistics stats = StatisticsOf(options, filter);
    double perHole = stats.holesPlayed > 0 ? double(stats.strokes) / stats.holesPlayed : 0;
    if (options.asJson) {
        PrintJson(
            history::StatisticsDocument(ShownStoreLocation(options.store), zone, stats, filter));
        return;
    }
    std::string scope =
        filter.courseId ? "course " + std::to_string(*filter.courseId) : "all courses";
    if (filter.last) {
        scope += ", the last " + Counted(*filter.last, "round");
    }
    std::printf("%s played (%s)\n", Counted(stats.rounds, "round").c_str(), scope.c_str());
    if (stats.rounds == 0) {
        std::fflush(stdout);
        return;
    }
    std::printf("Best %s, average %s strokes", Counted(*stats.bestStrokes, "stroke").c_str(),
                CNumber(*stats.averageStrokes, 1).c_str());
    if (stats.bestToPar) {
        std::printf("; against par best %s, average %s%s (%d of them with par known)",
                    ToParText(*stats.bestToPar).c_str(), *stats.averageToPar > 0 ? "+" : "",
                    CNumber(*stats.averageToPar, 1).c_str(), stats.roundsWithPar);
    }
    std::printf("\nStrokes per hole: %s\n", CNumber(perHole, 2).c_str());
    std::printf("  Hole  Par  Played  Strokes  First shot: average  longest\n");
    for (const store::HoleStats &hole : stats.holes) {
        std::printf(
            "  %4d  %3s  %6d  %7s  %19s  %s\n", hole.hole,
            hole.par ? std::to_string(*hole.par).c_str() : "-", hole.played,
            CNumber(hole.averageStrokes, 2).c_str(),
            hole.averageFirstShotMetres ? (CNumber(*hole.averageFirstShotMetres, 1) + " m").c_str()
                                        : "-",
            hole.longestFirstShotMetres ? (CNumber(*hole.longestFirstShotMetres, 1) + " m").c_str()
                                        : "-");
    }
    std::string trend;
    for (const store::TrendPoint &point : stats.trend) {
        trend += (trend.empty() ? "" : ", ") + std::to_string(point.strokes) +
                 (point.toPar ? " (" + ToParText(*point.toPar) + ")" : "");
    }
    std::printf("Trend, oldest first: %s\n", trend.c_str());
    std::fflush(stdout);
}

struct CoursesOptions {
    std::string store;
    std::string path;
    bool asJson = false;
};

void RunCoursesImport(const CoursesOptions &options) {
    FileHandle file = OpenInput(options.path, "courses import", "course file");
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        if (text.size() > (1u << 20)) {
            throw Failure(kExitUsage, "courses import: " + Quoted(options.path) +
                                          " is larger than 1 MiB; not a course file");
        }
    }
    history::CourseFileProblem problem;
    std::optional<store::Course> read = history::ReadCourseFile(text, problem);
    if (!read) {
        throw Failure(kExitUsage, "courses import: " + Quoted(options.path) + " line " +
                                      std::to_string(problem.line) + ": " +
                                      Printable(problem.reason) + "; nothing was kept");
    }
    const store::Course &course = *read;
    auto history = OpenStore("courses import", options.store);
    WithStore("courses import", [&] { history->putCourse(course); });
    if (options.asJson) {
        PrintJson(
            {{"course", course.courseId}, {"name", course.name}, {"holes", course.holes.size()}});
        return;
    }
    Note("kept course " + std::to_string(course.courseId) +
         (course.name.empty() ? "" : " (" + DisplayPath(course.name) + ")") + ", " +
         Counted(static_cast<long>(course.holes.size()), "hole"));
}

void RunCoursesList(const CoursesOptions &options) {
    std::vector<store::Course> list;
    if (auto history = OpenStoreReadOnly("courses", options.store)) {
        list = WithStore("courses", [&] { return history->courses(); });
    }
    if (options.asJson) {
        PrintJson(history::CoursesDocument(list));
        return;
    }
    if (list.empty()) {
        std::printf("%s: no courses kept; zentrav courses import FILE keeps one (its name and "
                    "pars)\n",
                    DisplayPath(ShownStoreLocation(options.store)).c_str());
        std::fflush(stdout);
        return;
    }
    for (const store::Course &course : list) {
        int par = 0;
        for (const store::CourseHole &hole : course.holes) {
            par += hole.par;
        }
        std::printf("%d  %s  %s, par %d\n", course.courseId, DisplayPath(course.name).c_str(),
                    Counted(static_cast<long>(course.holes.size()), "hole").c_str(), par);
    }
    std::fflush(stdout);
}

void AddFilterOptions(CLI::App &command, RoundsOptions &options) {
    command.add_option("--course", options.course, "Only the rounds of this course id")
        ->type_name("ID");
    NumberIn(*command.add_option("--last", options.last, "Only the most recent N rounds")
                  ->type_name("N"),
             1, 1000000000, "give a number of rounds, 1 or more", false);
    AddPlayerOption(command, options.player,
                    "Only the rounds of this player (as named at sync or import)");
}

} // namespace

void AddRoundsCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<RoundsOptions>();
    CLI::App *command = app.add_subcommand("rounds", "The rounds kept in the history store");
    AddStoreOption(*command, options->store);
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->add_flag("--json", options->asJson, "Print JSON");
    AddFilterOptions(*command, *options);
    command
        ->add_option("--from", options->from,
                     "Only the rounds played on this day (YYYY-MM-DD, in the zone of --tz) or "
                     "later")
        ->type_name("DATE");
    command
        ->add_option("--to", options->to,
                     "Only the rounds played on this day (YYYY-MM-DD, in the zone of --tz) or "
                     "earlier")
        ->type_name("DATE");
    command->callback([&action, options, command] {
        if (command->get_subcommands().empty()) {
            action = [options] { RunRoundsList(*options); };
        }
    });

    CLI::App *show = command->add_subcommand("show", "The scorecard of one kept round");
    show->add_option("ID", options->id, "The round's id (zentrav rounds lists them)")->required();
    AddStoreOption(*show, options->store);
    AddTimeZoneOption(*show, options->zone, "UTC");
    show->add_flag("--json", options->asJson, "Print JSON (holes, shots)");
    show->callback([&action, options] { action = [options] { RunRoundsShow(*options); }; });

    CLI::App *exported =
        command->add_subcommand("export", "Write one kept round to files: GPX, CSV, JSON, KML");
    exported->add_option("ID", options->id, "The round's id")->required();
    AddStoreOption(*exported, options->store);
    AddTimeZoneOption(*exported, options->zone, "UTC");
    exported->add_option("--gpx", options->gpx, "GPX 1.1: a track, a waypoint per stroke")
        ->type_name("FILE");
    exported->add_option("--csv", options->csv, "CSV: a row per stroke")->type_name("FILE");
    exported->add_option("--json", options->jsonPath, "JSON: the scorecard of rounds show --json")
        ->type_name("FILE");
    exported
        ->add_option("--kml", options->kml,
                     "KML 2.2: a folder per hole, its line and a placemark per shot")
        ->type_name("FILE");
    exported->footer("Give one or several of --gpx, --csv, --json and --kml. Every file appears "
                     "only when all are complete; - writes one of them to standard output.");
    exported->callback([&action, options] { action = [options] { RunRoundsExport(*options); }; });

    CLI::App *removed = command->add_subcommand("delete", "Delete one kept round from the store");
    removed->add_option("ID", options->id, "The round's id")->required();
    AddStoreOption(*removed, options->store);
    removed->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
    removed->add_flag("--json", options->asJson, "Print JSON");
    removed->footer("The bytes the round came from stay in the store's imports; sync --full or "
                    "import of its file keeps it again.");
    removed->callback([&action, options] { action = [options] { RunRoundsDelete(*options); }; });
}

void AddStatsCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<RoundsOptions>();
    CLI::App *command = app.add_subcommand(
        "stats", "Statistics of the kept rounds: scores, strokes per hole, first shots, trend");
    AddStoreOption(*command, options->store);
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->add_flag("--json", options->asJson, "Print JSON");
    AddFilterOptions(*command, *options);
    command->footer("Scores against par need the course (zentrav courses import). The trend is "
                    "the total strokes of the last ten rounds, oldest first.");
    command->callback([&action, options] { action = [options] { RunStats(*options); }; });
}

void AddCoursesCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<CoursesOptions>();
    CLI::App *command = app.add_subcommand("courses", "The courses known to the history store");
    AddStoreOption(*command, options->store);
    command->add_flag("--json", options->asJson, "Print JSON");
    command->callback([&action, options, command] {
        if (command->get_subcommands().empty()) {
            action = [options] { RunCoursesList(*options); };
        }
    });
    CLI::App *imported = command->add_subcommand(
        "import", "Keep a course file (JSON: course id, name, holes with pars; COURSE FILES in "
                  "zentrav-courses(1))");
    imported->add_option("FILE", options->path, "The course file")->required();
    imported->add_flag("--json", options->asJson, "Print JSON");
    AddStoreOption(*imported, options->store);
    imported->callback([&action, options] { action = [options] { RunCoursesImport(*options); }; });
}

} // namespace zentrav
