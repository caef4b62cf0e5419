// rounds, stats, courses: looking back at what the history store keeps.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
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
#include "history/analysis.h"
#include "history/calendar.h"
#include "history/course_file.h"
#include "history/date_filter.h"
#include "history/history_json.h"
#include "history/history_text.h"
#include "history/round_csv.h"
#include "history/rows.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/analysis_json.h"
#include "rounds/gpx.h"
#include "rounds/osm_reader.h"
#include "rounds/report.h"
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

// "231.4 m" or "253.1 yd"; "-" of nothing.
std::string Length(LengthUnit unit, const std::optional<double> &metres) {
    return metres ? LengthIn(unit, *metres) : "-";
}

std::string Signed(double value, int decimals) {
    std::string text = CNumber(value, decimals);
    return value >= 0 && text.find_first_not_of("0.") != std::string::npos ? "+" + text : text;
}

std::string YesNo(const std::optional<bool> &value, const char *yes, const char *no) {
    return value ? (*value ? yes : no) : "-";
}

// A shot: its stroke, lie, distance to the hole and length to the next position.
std::string ShotText(const Position &position, const ShotFacts *facts, LengthUnit unit) {
    std::string text = std::to_string(position.seq) + ":";
    std::string problem = position.problem();
    if (facts != nullptr && !facts->excluded.empty()) {
        return text + " " + facts->excluded;
    }
    if (facts != nullptr && facts->lie != Lie::kUnknown) {
        text += std::string(" ") + LieName(facts->lie);
    }
    if (facts != nullptr && facts->toHoleMetres) {
        text += " " + LengthIn(unit, *facts->toHoleMetres) + " to go";
    }
    if (position.shotMetres) {
        text += (text.back() == ':' ? " " : ", ") + LengthIn(unit, *position.shotMetres);
    } else if (!problem.empty()) {
        text += " " + problem;
    } else if (text.back() == ':') {
        text += " -";
    }
    return text;
}

void PrintScorecard(const history::ZoneChoice &zones, const KeptRound &kept, LengthUnit unit) {
    const store::RoundRow &round = kept.row;
    TimeZone zone = zones.of(round);
    const RoundAnalysis *analysis = kept.round.context.analysis.get();
    std::string date = DateOf(zone, round.startTime);
    std::string when = round.startTime ? date + ", " + ClockOf(zone, round.startTime) + " to " +
                                             ClockOf(zone, round.endTime)
                                       : "no valid time";
    std::printf("Round %lld: course %s, %s, %s; times in %s\n", static_cast<long long>(round.id),
                DisplayPath(CourseText(round)).c_str(), when.c_str(),
                Counted(round.holesPlayed, "hole").c_str(), ZoneName(zone).c_str());
    std::printf("  Hole  Par  Strokes  Putts  Green  Fairway  Proximity  Gained  First     Last "
                "     Shots: stroke, lie, to the hole, length to the next position\n");
    std::optional<std::pair<int, double>> longest;
    const std::vector<Hole> &holes = kept.round.round.holes;
    for (size_t h = 0; h < holes.size(); ++h) {
        const Hole &hole = holes[h];
        const HoleFacts *facts = analysis != nullptr && h < analysis->facts.holes.size()
                                     ? &analysis->facts.holes[h]
                                     : nullptr;
        std::string shots;
        for (size_t s = 0; s < hole.positions.size(); ++s) {
            const ShotFacts *shot =
                facts != nullptr && s < facts->shots.size() ? &facts->shots[s] : nullptr;
            shots += (shots.empty() ? "" : "  ") + ShotText(hole.positions[s], shot, unit);
        }
        auto par = kept.round.context.pars.find(hole.number);
        std::string putts = facts && facts->putts ? std::to_string(*facts->putts) : "-";
        std::string gained = facts && facts->strokesGained.measured > 0
                                 ? Signed(facts->strokesGained.total(), 2)
                                 : "-";
        std::printf("  %4d  %3s  %7d  %5s  %-5s  %-7s  %9s  %6s  %-8s  %-8s  %s\n", hole.number,
                    par != kept.round.context.pars.end() ? std::to_string(par->second).c_str()
                                                         : "-",
                    hole.strokes, putts.c_str(),
                    YesNo(facts ? facts->greenInRegulation : std::nullopt, "yes", "no").c_str(),
                    YesNo(facts ? facts->fairwayHit : std::nullopt, "hit", "missed").c_str(),
                    Length(unit, facts ? facts->proximityMetres : std::nullopt).c_str(),
                    gained.c_str(), ClockOf(zone, hole.firstTime).c_str(),
                    ClockOf(zone, hole.lastTime).c_str(), shots.c_str());
        std::optional<double> first = history::FirstShotMetres(hole);
        if (first && (!longest || *first > longest->second)) {
            longest = std::make_pair(hole.number, *first);
        }
    }
    std::printf("  Total %s%s", Counted(round.strokes, "stroke").c_str(),
                ToParSuffix(round).c_str());
    if (longest) {
        std::printf("; longest first shot %s on hole %d", LengthIn(unit, longest->second).c_str(),
                    longest->first);
    }
    std::printf("\n");
    if (analysis != nullptr && analysis->map) {
        const RoundFacts &f = analysis->facts;
        std::printf("  Putts %s; greens in regulation %d of %d; fairways %d of %d; proximity %s; "
                    "up and downs %d of %d; sand saves %d of %d\n",
                    f.puttHoles > 0 ? std::to_string(f.putts).c_str() : "-",
                    f.greensInRegulation.made, f.greensInRegulation.of, f.fairways.made,
                    f.fairways.of, Length(unit, f.proximityMetres).c_str(), f.upAndDowns.made,
                    f.upAndDowns.of, f.sandSaves.made, f.sandSaves.of);
        const StrokesGainedTotals &g = f.strokesGained;
        if (g.measured > 0) {
            auto part = [&g](SgCategory category) {
                return Signed(g.byCategory[static_cast<size_t>(category)], 2);
            };
            std::printf("  Strokes gained %s: off the tee %s, approach %s, around the green %s, "
                        "putting %s (%s baseline, %d shots measured)\n",
                        Signed(g.total(), 2).c_str(), part(SgCategory::kOffTheTee).c_str(),
                        part(SgCategory::kApproach).c_str(),
                        part(SgCategory::kAroundTheGreen).c_str(),
                        part(SgCategory::kPutting).c_str(), f.baseline->name, g.measured);
        }
        if (f.excluded.total() > 0) {
            std::printf("  %s left out of every figure (no fix, impossible time or place, far "
                        "from the hole, stroke out of order)\n",
                        Counted(f.excluded.total(), "position").c_str());
        }
        std::printf("  Lies and distances over the map of %s; to the pin where it is mapped, "
                    "else to where the hole's last stroke was played from\n",
                    DisplayPath(analysis->map->name).c_str());
    } else {
        std::printf("  Distances to where each hole's last stroke was played from; no map of "
                    "the course (zentrav courses import FILE.osm --course %d gives lies, putts, "
                    "greens and strokes gained)\n",
                    static_cast<int>(round.courseId));
    }
    if (!round.deviceSerial.empty() || !round.deviceModel.empty()) {
        std::printf("  Device %s %s\n", Printable(round.deviceModel).c_str(),
                    Printable(round.deviceSerial).c_str());
    }
    if (!round.player.empty()) {
        std::printf("  Player %s\n", Printable(round.player).c_str());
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
    std::string unit = "m";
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

// "times in Europe/Berlin", or where the rounds' courses have zones of their own.
std::string ZonesText(const history::ZoneChoice &zones,
                      const std::vector<store::RoundRow> &rounds) {
    if (zones.asked) {
        return ZoneName(*zones.asked);
    }
    std::string first;
    for (size_t i = 0; i < rounds.size(); ++i) {
        std::string zone = ZoneName(zones.of(rounds[i]));
        if (i > 0 && zone != first) {
            return "each course's zone (" + zones.name() + " where it has none)";
        }
        first = zone;
    }
    return rounds.empty() ? zones.name() : first;
}

void RunRoundsList(const RoundsOptions &options) {
    history::ZoneChoice zones = ParseZoneChoice(options.zone, "rounds");
    std::string location = ShownStoreLocation(options.store);
    store::RoundFilter filter = FilterOf(options, "rounds");
    for (const auto &[name, text] :
         {std::make_pair("--from", &options.from), std::make_pair("--to", &options.to)}) {
        std::string problem = history::DateProblem(name, *text);
        if (!problem.empty()) {
            throw Failure(kExitUsage, "rounds: " + problem);
        }
    }
    // Days of play in the zone asked for, else the default (not each course's own).
    history::ChooseDays(zones.of(""), options.from, options.to, filter);
    std::vector<store::RoundRow> list;
    if (auto history = OpenStoreReadOnly("rounds", options.store)) {
        list = WithStore("rounds", [&] { return history->rounds(filter); });
    }
    if (options.asJson) {
        PrintJson(history::RoundsDocument(location, zones, list));
        return;
    }
    std::printf("%s: %s%s; times in %s\n", DisplayPath(location).c_str(),
                Counted(static_cast<long>(list.size()), "round").c_str(),
                filter.player ? (" of " + DisplayPath(*filter.player)).c_str() : "",
                ZonesText(zones, list).c_str());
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
        TimeZone zone = zones.of(round);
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
    history::ZoneChoice zones = ParseZoneChoice(options.zone, "rounds show");
    LengthUnit unit = ParseLengthUnit(options.unit, "rounds show");
    KeptRound round = KeptRoundFor(options, "rounds show");
    if (options.asJson) {
        PrintJson(history::ScorecardDocument(zones, round));
        return;
    }
    PrintScorecard(zones, round, unit);
}

// The formats rounds export writes, each into its open file.
struct ExportFormat {
    const char *option; // also the format's name, upper case, in its message
    std::string RoundsOptions::*path;
    // The round's times in the zone asked for, else in its course's.
    void (*write)(FILE *out, const KeptRound &round, const history::ZoneChoice &zones);
};
const ExportFormat kExportFormats[] = {
    {"--gpx", &RoundsOptions::gpx,
     [](FILE *out, const KeptRound &round, const history::ZoneChoice &zones) {
         RecordRounds rounds;
         rounds.rounds.push_back(round.round.round);
         GpxWriter gpx(out);
         WriteRoundsGpx(rounds, zones.of(round.row), gpx);
     }},
    {"--csv", &RoundsOptions::csv,
     [](FILE *out, const KeptRound &round, const history::ZoneChoice &zones) {
         std::fputs(history::RoundCsv(zones.of(round.row), round).c_str(), out);
     }},
    {"--json", &RoundsOptions::jsonPath,
     [](FILE *out, const KeptRound &round, const history::ZoneChoice &zones) {
         PrintJson(history::ScorecardDocument(zones, round), out);
     }},
    {"--kml", &RoundsOptions::kml,
     [](FILE *out, const KeptRound &round, const history::ZoneChoice &zones) {
         WriteRoundKml(out, round, zones.of(round.row));
     }},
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
    history::ZoneChoice zones = ParseZoneChoice(options.zone, "rounds export");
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
        formats[i]->write(out, round, zones);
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

// Numbers of the statistics document as the text shows them.
std::string NumberOf(const history::Json &value, int decimals) {
    return value.is_number() ? CNumber(value.get<double>(), decimals) : "-";
}
std::string SignedOf(const history::Json &value, int decimals) {
    return value.is_number() ? Signed(value.get<double>(), decimals) : "-";
}
std::string LengthOf(const history::Json &metres, LengthUnit unit) {
    return metres.is_number() ? LengthIn(unit, metres.get<double>()) : "-";
}
std::string PercentOf(const history::Json &chances, const char *made) {
    if (!chances.is_object() || chances["of"].get<int>() == 0) {
        return "-";
    }
    return CNumber(chances["percent"].get<double>(), 1) + "% (" +
           std::to_string(chances[made].get<int>()) + " of " +
           std::to_string(chances["of"].get<int>()) + ")";
}
// "79.33 (+7.33)": an average and, where known, its average against par.
std::string ScoreOf(const history::Json &strokes, const history::Json &toPar) {
    return NumberOf(strokes, 2) + (toPar.is_number() ? " (" + SignedOf(toPar, 2) + ")" : "");
}

void PrintGroup(const history::Json &group, LengthUnit unit) {
    std::string course =
        "Course " + std::to_string(group["courseId"].get<int>()) +
        (group["course"].is_string() ? " " + group["course"].get<std::string>() : std::string());
    int rounds = group["rounds"].get<int>(), mapped = group["mappedRounds"].get<int>();
    std::printf("%s, %d holes: %s (%s over its map); times in %s\n", DisplayPath(course).c_str(),
                group["holes"].get<int>(), Counted(rounds, "round").c_str(),
                mapped == rounds ? "all" : std::to_string(mapped).c_str(),
                group["zone"].get<std::string>().c_str());
    const history::Json &scoring = group["scoring"];
    std::string best = std::to_string(scoring["bestStrokes"].get<int>());
    if (scoring["bestToPar"].is_number()) {
        best += " (" + ToParText(scoring["bestToPar"].get<int>()) + ")";
    }
    std::printf("  Scoring     average %s, best %s; %s strokes a hole\n",
                ScoreOf(scoring["averageStrokes"], scoring["averageToPar"]).c_str(), best.c_str(),
                NumberOf(scoring["strokesPerHole"], 2).c_str());
    auto nine = [](const history::Json &half) {
        return half["rounds"].get<int>() == 0
                   ? std::string("-")
                   : ScoreOf(half["averageStrokes"], half["averageToPar"]) + " in " +
                         Counted(half["rounds"].get<int>(), "round");
    };
    std::printf("  Nines       front %s; back %s\n", nine(scoring["frontNine"]).c_str(),
                nine(scoring["backNine"]).c_str());
    std::printf("  Holes       eagles or better %d, birdies %d, pars %d, bogeys %d, double bogeys "
                "or worse %d (of %d holes with a par)\n",
                scoring["eaglesOrBetter"].get<int>(), scoring["birdies"].get<int>(),
                scoring["pars"].get<int>(), scoring["bogeys"].get<int>(),
                scoring["doubleBogeysOrWorse"].get<int>(), scoring["holesWithPar"].get<int>());
    auto byPar = [&scoring](const char *key) {
        const history::Json &kind = scoring[key];
        return NumberOf(kind["averageStrokes"], 2) + " (" +
               Counted(kind["holes"].get<int>(), "hole") + ")";
    };
    std::printf("  By par      par 3 %s, par 4 %s, par 5 %s\n", byPar("par3").c_str(),
                byPar("par4").c_str(), byPar("par5").c_str());
    const history::Json &putting = group["putting"];
    std::printf("  Putting     %s a round (%s), %s a hole, %s a green in regulation\n",
                NumberOf(putting["puttsPerRound"], 2).c_str(),
                Counted(putting["rounds"].get<int>(), "round").c_str(),
                NumberOf(putting["puttsPerHole"], 2).c_str(),
                NumberOf(putting["puttsPerGreenInRegulation"], 2).c_str());
    std::printf("  Greens      %s in regulation\n",
                PercentOf(group["greensInRegulation"], "hit").c_str());
    std::printf("  Fairways    %s hit\n", PercentOf(group["fairways"], "hit").c_str());
    std::printf("  Proximity   %s (%s)\n", LengthOf(group["proximityMetres"], unit).c_str(),
                Counted(group["proximityHoles"].get<int>(), "hole").c_str());
    std::printf("  Short game  up and downs %s, sand saves %s\n",
                PercentOf(group["upAndDowns"], "made").c_str(),
                PercentOf(group["sandSaves"], "made").c_str());
    const history::Json &gained = group["strokesGained"];
    const history::Json &per = gained["perRound"];
    if (gained["rounds"].get<int>() > 0) {
        std::printf("  Gained      %s a round: off the tee %s, approach %s, around the green %s, "
                    "putting %s (%s baseline, %s)\n",
                    SignedOf(per["total"], 2).c_str(), SignedOf(per["offTheTee"], 2).c_str(),
                    SignedOf(per["approach"], 2).c_str(),
                    SignedOf(per["aroundTheGreen"], 2).c_str(), SignedOf(per["putting"], 2).c_str(),
                    gained["baseline"].get<std::string>().c_str(),
                    Counted(gained["rounds"].get<int>(), "round").c_str());
    } else {
        std::printf("  Gained      - (needs a map of the course)\n");
    }
    const history::Json &handicap = group["handicap"];
    if (handicap["why"].is_string()) {
        std::printf("  Handicap    %s\n", handicap["why"].get<std::string>().c_str());
    } else {
        std::printf("  Handicap    from the tees %s (course rating %s, slope rating %s)\n",
                    Printable(handicap["tees"].get<std::string>()).c_str(),
                    NumberOf(handicap["courseRating"], 1).c_str(),
                    NumberOf(handicap["slopeRating"], 0).c_str());
    }
    if (group["excludedPositions"].get<int>() > 0) {
        std::printf("  Left out    %s (no fix, impossible time or place, far from the hole, "
                    "stroke out of order)\n",
                    Counted(group["excludedPositions"].get<int>(), "position").c_str());
    }
    std::printf("  Hole  Par  Played  Strokes  To par  Putts  Greens  Fairways  First shot: "
                "average  longest\n");
    for (const history::Json &hole : group["holeStats"]) {
        auto hit = [](const history::Json &chances) {
            return chances["of"].get<int>() == 0 ? std::string("-")
                                                 : std::to_string(chances["hit"].get<int>()) + "/" +
                                                       std::to_string(chances["of"].get<int>());
        };
        std::printf("  %4d  %3s  %6d  %7s  %6s  %5s  %6s  %8s  %19s  %s\n", hole["hole"].get<int>(),
                    hole["par"].is_number() ? std::to_string(hole["par"].get<int>()).c_str() : "-",
                    hole["played"].get<int>(), NumberOf(hole["averageStrokes"], 2).c_str(),
                    SignedOf(hole["averageToPar"], 2).c_str(),
                    NumberOf(hole["averagePutts"], 2).c_str(),
                    hit(hole["greensInRegulation"]).c_str(), hit(hole["fairways"]).c_str(),
                    LengthOf(hole["averageFirstShotMetres"], unit).c_str(),
                    LengthOf(hole["longestFirstShotMetres"], unit).c_str());
    }
    std::printf("  Last %s, oldest first:\n",
                Counted(static_cast<long>(group["trend"].size()), "round").c_str());
    std::printf("    %4s  %-10s  %7s  %6s  %5s  %6s  %8s  %9s  %6s  %12s\n", "ID", "Date",
                "Strokes", "To par", "Putts", "Greens", "Fairways", "Proximity", "Gained",
                "Differential");
    for (const history::Json &round : group["trend"]) {
        auto hit = [](const history::Json &chances) {
            return chances.is_object() ? std::to_string(chances["hit"].get<int>()) + "/" +
                                             std::to_string(chances["of"].get<int>())
                                       : std::string("-");
        };
        std::printf("    %4lld  %-10s  %7d  %6s  %5s  %6s  %8s  %9s  %6s  %12s\n",
                    round["id"].get<long long>(),
                    round["date"].is_string() ? round["date"].get<std::string>().c_str() : "-",
                    round["totalStrokes"].get<int>(),
                    round["toPar"].is_number() ? ToParText(round["toPar"].get<int>()).c_str() : "-",
                    round["putts"].is_number() ? std::to_string(round["putts"].get<int>()).c_str()
                                               : "-",
                    hit(round["greensInRegulation"]).c_str(), hit(round["fairways"]).c_str(),
                    LengthOf(round["proximityMetres"], unit).c_str(),
                    SignedOf(round["strokesGained"], 2).c_str(),
                    NumberOf(round["differential"], 1).c_str());
    }
}

void PrintHandicap(const history::Json &handicap) {
    if (!handicap["handicapIndex"].is_number()) {
        std::printf("Handicap index: none, %s\n", handicap["why"].is_string()
                                                      ? handicap["why"].get<std::string>().c_str()
                                                      : "no differentials");
        return;
    }
    std::string used;
    for (const history::Json &round : handicap["rounds"]) {
        if (round["used"].get<bool>()) {
            used += (used.empty() ? "" : ", ") + NumberOf(round["differential"], 1) + " (round " +
                    std::to_string(round["id"].get<long long>()) + ")";
        }
    }
    double adjustment = handicap["adjustment"].get<double>();
    std::printf("Handicap index %s: the lowest %d of the last %d score differentials%s: %s (%s; "
                "not applied: %s)\n",
                NumberOf(handicap["handicapIndex"], 1).c_str(), handicap["lowestUsed"].get<int>(),
                handicap["differentials"].get<int>(),
                adjustment != 0 ? (", " + Signed(adjustment, 1)).c_str() : "", used.c_str(),
                handicap["rules"].get<std::string>().c_str(),
                handicap["notApplied"].get<std::string>().c_str());
}

void RunStats(const RoundsOptions &options) {
    history::ZoneChoice zones = ParseZoneChoice(options.zone, "stats");
    LengthUnit unit = ParseLengthUnit(options.unit, "stats");
    store::RoundFilter filter = FilterOf(options, "stats");
    const store::Statistics stats = StatisticsOf(options, filter);
    history::Json document =
        history::StatisticsDocument(ShownStoreLocation(options.store), zones, stats, filter);
    if (options.asJson) {
        PrintJson(document);
        return;
    }
    std::string scope =
        filter.courseId ? "course " + std::to_string(*filter.courseId) : "all courses";
    if (filter.last) {
        scope += ", the last " + Counted(*filter.last, "round");
    }
    std::string by = filter.player ? " by " + Printable(*filter.player) : "";
    std::printf(
        "%s played%s (%s)%s\n", Counted(stats.rounds, "round").c_str(), by.c_str(), scope.c_str(),
        stats.groups.size() > 1 ? "; each course and number of holes apart, never added up" : "");
    for (const history::Json &group : document["groups"]) {
        PrintGroup(group, unit);
    }
    if (stats.rounds > 0) {
        PrintHandicap(document["handicap"]);
    }
    std::fflush(stdout);
}

struct CoursesOptions {
    std::string store;
    std::string path;
    std::string course;
    std::string name;
    bool asJson = false;
};

// A course file is JSON: an object first. Anything else is read as a map.
bool LooksLikeCourseFile(const std::string &bytes) {
    size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string::npos && bytes[first] == '{';
}

std::string TeesText(const store::Course &course) {
    std::string text;
    for (const store::TeeSet &tee : course.tees) {
        text += (text.empty() ? "tees " : ", ") + Printable(tee.name) + " " +
                CNumber(tee.courseRating, 1) + "/" + CNumber(tee.slopeRating, 0);
    }
    return text;
}

void ImportCourseFile(const CoursesOptions &options, const std::string &text) {
    if (!options.course.empty() || !options.name.empty()) {
        throw Failure(kExitUsage, "courses import: " + Quoted(options.path) +
                                      " is a course file, which names its course itself; "
                                      "--course and --name are for maps");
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
    int analysed = 0;
    try {
        analysed = history->putCourse(course, &history::Derivation());
    } catch (const store::StoreError &error) {
        if (error.kind() != store::StoreError::kUsage) {
            throw StoreFailure("courses import", error);
        }
        throw Failure(kExitUsage, "courses import: " + Quoted(options.path) + ": " +
                                      Printable(error.what()) + "; nothing was kept");
    }
    std::optional<store::Course> kept =
        WithStore("courses import", [&] { return history->course(course.courseId); });
    if (options.asJson) {
        history::Json value = history::CourseJson(kept ? *kept : course);
        value["roundsAnalysed"] = analysed;
        PrintJson(value);
        return;
    }
    std::string name = kept ? kept->name : course.name;
    size_t holes = kept ? kept->holes.size() : course.holes.size();
    std::string extra;
    if (!course.tees.empty()) {
        extra += ", " + TeesText(course);
    }
    if (!course.timeZone.empty()) {
        extra += ", zone " + course.timeZone;
    }
    if (analysed > 0) {
        extra += "; " + Counted(analysed, "round") + " analysed again";
    }
    Note("kept course " + std::to_string(course.courseId) +
         (name.empty() ? "" : " (" + DisplayPath(name) + ")") + ", " +
         Counted(static_cast<long>(holes), "hole") + extra);
}

void ImportCourseMap(const CoursesOptions &options, const std::string &bytes) {
    if (options.course.empty()) {
        throw Failure(kExitUsage, "courses import: " + Quoted(options.path) +
                                      " is a map; give --course ID, the course id the device "
                                      "records for it (zentrav rounds shows it)");
    }
    int32_t courseId = *CourseFilter(options.course, "courses import");
    MapResult read = ReadCourseMap(bytes.data(), bytes.size(), options.name);
    if (read.status != MapStatus::kOk) {
        std::string hint = read.status == MapStatus::kCourseNotFound ? " (--name picks one)" : "";
        if (read.status == MapStatus::kUnsupported) {
            hint = " (this build reads no maps: it has no libosmium)";
        }
        throw Failure(kExitUsage, "courses import: " + Quoted(options.path) + ": " +
                                      Printable(read.message()) + hint + "; nothing was kept");
    }
    const CourseMap &map = read.map;
    store::CourseMapRow row;
    row.origin = options.path;
    row.name = map.name;
    row.bytes = bytes;
    row.hash = store::EntriesHash(bytes);
    row.importedAt = static_cast<int64_t>(std::time(nullptr));
    row.timeZone = map.timeZone;
    auto history = OpenStore("courses import", options.store);
    store::MapOutcome outcome = WithStore("courses import", [&] {
        return history->putCourseMap(courseId, row, history::CourseHolesOf(map),
                                     &history::Derivation());
    });
    int pins = 0;
    for (const CourseHole &hole : map.holes) {
        pins += hole.pin.has_value();
    }
    if (options.asJson) {
        history::Json value = history::Json::parse(CourseMapJson(map));
        value = {{"course", courseId},
                 {"replaced", outcome.replaced},
                 {"roundsAnalysed", outcome.roundsDerived},
                 {"map", value}};
        PrintJson(value);
        return;
    }
    Note(std::string(outcome.replaced ? "replaced" : "kept") + " the map of course " +
         std::to_string(courseId) + " (" + Printable(map.name.empty() ? "no name" : map.name) +
         ", from " + Quoted(options.path) +
         "): " + Counted(static_cast<long>(map.holes.size()), "hole") + ", par " +
         std::to_string(map.par()) + ", " + Counted(pins, "pin") + ", " +
         Counted(static_cast<long>(map.features.size()), "area") + "; " +
         Counted(outcome.roundsDerived, "round") +
         (outcome.replaced ? " analysed again" : " analysed"));
}

void RunCoursesImport(const CoursesOptions &options) {
    FileHandle file = OpenInput(options.path, "courses import", "course file or map");
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > kMaxMapBytes) {
            throw Failure(kExitUsage, "courses import: " + Quoted(options.path) +
                                          " is larger than 128 MiB; not a course file nor the "
                                          "map of a course (osmium extract cuts one out); "
                                          "nothing was kept");
        }
    }
    if (std::ferror(file.get())) {
        throw Failure(kExitFailed, "courses import failed: cannot read " + Quoted(options.path) +
                                       ": " + SystemError());
    }
    if (LooksLikeCourseFile(bytes)) {
        if (bytes.size() > (1u << 20)) {
            throw Failure(kExitUsage, "courses import: " + Quoted(options.path) +
                                          " is larger than 1 MiB; not a course file");
        }
        ImportCourseFile(options, bytes);
    } else {
        ImportCourseMap(options, bytes);
    }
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
        std::printf("%s: no courses kept; zentrav courses import FILE keeps one (a course file "
                    "or the course's map)\n",
                    DisplayPath(ShownStoreLocation(options.store)).c_str());
        std::fflush(stdout);
        return;
    }
    for (const store::Course &course : list) {
        int par = 0;
        for (const store::CourseHole &hole : course.holes) {
            par += hole.par;
        }
        std::string extra;
        if (course.map) {
            extra += ", map " + Quoted(course.map->origin);
        }
        if (!course.tees.empty()) {
            extra += ", " + TeesText(course);
        }
        if (!course.zone().empty()) {
            extra += ", zone " + Printable(course.zone());
        }
        std::printf("%d  %s  %s, par %d%s\n", course.courseId, DisplayPath(course.name).c_str(),
                    Counted(static_cast<long>(course.holes.size()), "hole").c_str(), par,
                    extra.c_str());
    }
    std::fflush(stdout);
}

void AddUnitOption(CLI::App &command, std::string &unit) {
    command.add_option("--unit", unit, "Lengths in m or yd (text; JSON gives metres)")
        ->type_name("UNIT")
        ->default_str("m");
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
    AddTimeZoneOption(*command, options->zone, kKeptZoneDefault);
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
    AddTimeZoneOption(*show, options->zone, kKeptZoneDefault);
    AddUnitOption(*show, options->unit);
    show->add_flag("--json", options->asJson,
                   "Print JSON (holes, shots, each shot's lie and distance to the hole)");
    show->callback([&action, options] { action = [options] { RunRoundsShow(*options); }; });

    CLI::App *exported =
        command->add_subcommand("export", "Write one kept round to files: GPX, CSV, JSON, KML");
    exported->add_option("ID", options->id, "The round's id")->required();
    AddStoreOption(*exported, options->store);
    AddTimeZoneOption(*exported, options->zone, kKeptZoneDefault);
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
        "stats", "Statistics of the kept rounds per course and number of holes: scores, putts, "
                 "greens, fairways, proximity, strokes gained, handicap index, trend");
    AddStoreOption(*command, options->store);
    AddTimeZoneOption(*command, options->zone, kKeptZoneDefault);
    AddUnitOption(*command, options->unit);
    command->add_flag("--json", options->asJson, "Print JSON");
    AddFilterOptions(*command, *options);
    command->footer(
        "Rounds of different courses, and 9-hole and 18-hole rounds, are never added up. "
        "Scores against par need the course (zentrav courses import), putts, greens, fairways, "
        "proximity and strokes gained its map (an OpenStreetMap file), the handicap index the "
        "ratings of its tees (a course file). The trend is the last ten rounds of each, oldest "
        "first.");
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
        "import", "Keep a course file (JSON: course id, name, holes with pars, tees with their "
                  "ratings, time zone; COURSE FILES in zentrav-courses(1)) or the course's map "
                  "(OpenStreetMap: .osm or .osm.pbf)");
    imported->add_option("FILE", options->path, "The course file or map")->required();
    imported
        ->add_option("--course", options->course,
                     "With a map: the course id the device records for it")
        ->type_name("ID");
    imported
        ->add_option("--name", options->name,
                     "With a map of several courses: the name of the one to keep")
        ->type_name("NAME");
    imported->add_flag("--json", options->asJson, "Print JSON");
    AddStoreOption(*imported, options->store);
    imported->footer("A map is read whole or refused with what is wrong and where, and nothing is "
                     "kept. A new map replaces the course's last one, and the course's rounds are "
                     "analysed again over it.");
    imported->callback([&action, options] { action = [options] { RunCoursesImport(*options); }; });
}

} // namespace zentrav
