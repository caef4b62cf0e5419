// summary: the scorecard of every round in a record file.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli_common.h"
#include "commands.h"
#include "files.h"
#include "gpx.h"
#include "record_check.h"
#include "rounds.h"
#include "text.h"
#include "timezone.h"

namespace zentrav {

namespace {

using json = nlohmann::ordered_json;

// The value as its text with `decimals` places reads: 36.5686, not 36.568599700927734 (a
// float widened) nor 36.568599999999996 (a rounding by multiplication).
double Rounded(double value, int decimals) {
    std::string text = CNumber(value, decimals);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// "08:00:00", or with its date when that is not the round's.
std::string HoleClock(const TimeZone &zone, const std::optional<int64_t> &moment,
                      const std::string &roundDate) {
    if (!moment) {
        return "-";
    }
    std::optional<ZonedTime> time = InZone(zone, *moment);
    if (!time) {
        return "-";
    }
    std::string date = DateText(*time);
    return date == roundDate ? ClockText(*time) : date + " " + ClockText(*time);
}

std::string RoundDate(const TimeZone &zone, const Round &round) {
    std::optional<ZonedTime> start;
    if (round.startTime) {
        start = InZone(zone, *round.startTime);
    }
    return start ? DateText(*start) : "";
}

std::string ShotText(const Position &position) {
    std::string text = std::to_string(position.seq) + ": ";
    if (position.shotMetres) {
        return text + LengthText(*position.shotMetres);
    }
    std::string problem = position.problem();
    return text + (problem.empty() ? "-" : problem);
}

void PrintRound(const TimeZone &zone, const Round &round) {
    std::string date = RoundDate(zone, round);
    std::string when = "no valid time";
    if (!date.empty()) {
        when = date + ", " + HoleClock(zone, round.startTime, date) + " to " +
               HoleClock(zone, round.endTime, date);
    }
    std::printf("\nRound %d: course %d, %s, %s\n", round.number, round.courseId, when.c_str(),
                Counted(static_cast<long>(round.holes.size()), "hole").c_str());
    std::printf(
        "  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n");
    for (const Hole &hole : round.holes) {
        std::string shots;
        for (const Position &position : hole.positions) {
            shots += (shots.empty() ? "" : "  ") + ShotText(position);
        }
        std::printf("  %4d  %7d  %-8s  %-8s  %s\n", hole.number, hole.strokes,
                    HoleClock(zone, hole.firstTime, date).c_str(),
                    HoleClock(zone, hole.lastTime, date).c_str(), shots.c_str());
    }
    std::printf("  Total %s", Counted(round.totalStrokes, "stroke").c_str());
    if (round.longestFirstShot) {
        std::printf("; longest first shot %s on hole %d",
                    LengthText(round.longestFirstShot->metres).c_str(),
                    round.longestFirstShot->hole);
    }
    std::printf("\n");
    for (const Hole &hole : round.holes) {
        for (const Position &position : hole.positions) {
            if (!position.usable()) {
                std::printf("  Skipped entry %ld (hole %d, stroke %d): %s\n", position.entry,
                            hole.number, position.seq, position.problem().c_str());
            }
        }
    }
}

void PrintRounds(const std::string &path, const TimeZone &zone, const RecordRounds &rounds) {
    std::printf("%s: %s, %s; times in %s\n", DisplayPath(path).c_str(),
                Counted(static_cast<long>(rounds.rounds.size()), "round").c_str(),
                Counted(rounds.entries, "position").c_str(), ZoneName(zone).c_str());
    for (const Round &round : rounds.rounds) {
        PrintRound(zone, round);
    }
    if (!rounds.endMarker) {
        std::printf("\nNo end marker: the file ends after the last complete entry");
        if (rounds.trailingBytes > 0) {
            std::printf(" (%ld bytes of a partial entry ignored)", rounds.trailingBytes);
        }
        std::printf(".\n");
    }
    FlushOutput(stdout);
}

json TimeJson(const TimeZone &zone, const std::optional<int64_t> &moment) {
    if (!moment) {
        return nullptr;
    }
    std::string text = IsoTime(zone, *moment);
    return text == "-" ? json(nullptr) : json(text);
}

json LengthJson(double metres) {
    return {{"metres", Rounded(metres, 1)}, {"yards", Rounded(metres / kMetresPerYard, 1)}};
}

json PositionJson(const TimeZone &zone, const Position &position) {
    json shot = {
        {"stroke", position.seq},
        {"entry", position.entry},
        {"time", position.timeOk ? TimeJson(zone, position.time) : json(nullptr)},
        {"latitude", position.placeOk ? json(Rounded(position.latitude, 6)) : json(nullptr)},
        {"longitude", position.placeOk ? json(Rounded(position.longitude, 6)) : json(nullptr)},
        {"valid", position.valid},
        {"fix", position.fix}};
    json length = position.shotMetres ? LengthJson(*position.shotMetres)
                                      : json({{"metres", nullptr}, {"yards", nullptr}});
    shot["metres"] = length["metres"];
    shot["yards"] = length["yards"];
    std::string problem = position.problem();
    shot["problem"] = problem.empty() ? json(nullptr) : json(problem);
    return shot;
}

json RoundsJson(const std::string &path, const TimeZone &zone, const RecordRounds &rounds) {
    json list = json::array();
    for (const Round &round : rounds.rounds) {
        json holes = json::array();
        for (const Hole &hole : round.holes) {
            json shots = json::array();
            for (const Position &position : hole.positions) {
                shots.push_back(PositionJson(zone, position));
            }
            holes.push_back({{"hole", hole.number},
                             {"strokes", hole.strokes},
                             {"firstTime", TimeJson(zone, hole.firstTime)},
                             {"lastTime", TimeJson(zone, hole.lastTime)},
                             {"shots", shots}});
        }
        json longest = nullptr;
        if (round.longestFirstShot) {
            longest = LengthJson(round.longestFirstShot->metres);
            longest["hole"] = round.longestFirstShot->hole;
        }
        std::string date = RoundDate(zone, round);
        list.push_back({{"round", round.number},
                        {"courseId", round.courseId},
                        {"date", date.empty() ? json(nullptr) : json(date)},
                        {"start", TimeJson(zone, round.startTime)},
                        {"end", TimeJson(zone, round.endTime)},
                        {"holesPlayed", round.holes.size()},
                        {"totalStrokes", round.totalStrokes},
                        {"longestFirstShot", longest},
                        {"holes", holes}});
    }
    return {{"file", path},
            {"zone", ZoneName(zone)},
            {"entries", rounds.entries},
            {"endMarker", rounds.endMarker},
            {"trailingBytes", rounds.trailingBytes},
            {"rounds", list}};
}

struct SummaryOptions {
    std::string path;
    bool asJson = false;
    bool force = false;
    std::string zone;
};

void RunSummary(const SummaryOptions &options) {
    TimeZone zone = ParseTimeZone(options.zone, "summary");
    ScopedTimeZone inZone(zone);
    InputFile input(options.path, "summary", "record file", kMaxRecordStream);
    if (!options.force) {
        CheckRecordFile(input.stream(), input.size(), input.shownName(), "summary");
    }
    FILE *file = input.stream();
    RecordRounds rounds = ReadRounds(file, options.path, "summary");
    if (std::ferror(file)) {
        throw Failure(kExitFailed,
                      "summary failed: cannot read '" + DisplayPath(options.path) + "'");
    }
    if (options.asJson) {
        std::printf("%s\n", RoundsJson(options.path, zone, rounds)
                                .dump(2, ' ', false, json::error_handler_t::replace)
                                .c_str());
        FlushOutput(stdout);
        return;
    }
    PrintRounds(options.path, zone, rounds);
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
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->footer(
        "A new round starts where the course changes, where the hole number falls back, or "
        "after a pause of 6 hours or more. A hole's strokes are its highest sequence number; "
        "a shot's length is the geodesic distance (WGS84) to the next position of the hole.");
    command->callback([&action, options] { action = [options] { RunSummary(*options); }; });
}

} // namespace zentrav
