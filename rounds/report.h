// A golfer's view of rounds: the self-contained HTML report (the scorecard, an SVG map per
// hole over the course's map where one is kept, totals) and the pieces of it that the
// local web view puts in its own pages. Everything written is escaped; nothing in a page
// refers to anything outside it.
#ifndef ZENTRAV_ROUNDS_REPORT_H
#define ZENTRAV_ROUNDS_REPORT_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rounds/course_map.h"
#include "rounds/rounds.h"
#include "rounds/scorecard.h"
#include "rounds/timezone.h"

namespace zentrav {

// Where a course file places a hole's tee and green (the middle of each).
struct HolePlaces {
    std::optional<GeoPoint> tee, green;
};

// What a round is beyond its entries: the history store knows its id, and the course's
// name, pars and places when the course was imported. A round from a record file has none.
struct RoundContext {
    std::optional<int64_t> id;
    std::string courseName;
    std::map<int, int> pars;          // hole number -> par
    std::map<int, HolePlaces> places; // hole number -> tee and green
};

struct ReportRound {
    Round round;
    RoundContext context;
    // The map of the course the round was played on, where one is kept: the holes are
    // drawn over it and the round analysed (lies, putts, greens, strokes gained).
    std::shared_ptr<const CourseMap> map;
};

enum class LengthUnit { kMetres, kYards };

struct ReportOptions {
    TimeZone zone;
    LengthUnit unit = LengthUnit::kMetres;
    std::string title = "Golf rounds";
    std::string generator; // "zentrav 1.2.0", for the page's footer
};

// "231.4 m" or "253.1 yd".
std::string LengthIn(LengthUnit unit, double metres);
// Text for an HTML element or a quoted attribute: &, <, >, " and ' as references,
// control characters left out, bytes that are not UTF-8 as U+FFFD.
std::string HtmlEscaped(const std::string &text);

// The par of a hole: the course's (its file), else the map's.
std::optional<int> HolePar(const ReportRound &round, int hole);
// The par of the round's holes, when the course gives every one.
std::optional<int> RoundPar(const ReportRound &round);
// "Round 3", "Round 3 · Seaside Links (course 1001)"; plain text, not escaped.
std::string RoundHeading(const ReportRound &round);
// The round's start in the zone, "2024-05-01 08:00 (UTC)"; "no valid time" without one.
std::string RoundWhen(const ReportRound &round, const TimeZone &zone);

// Positions that can be drawn on a map: a fix, a plausible time and a place on earth.
bool OnMap(const Position &position);

// The <section> of one round: heading, date, the scorecard (front nine, back nine and
// totals, with putts, greens, fairways and strokes gained where a map lets the round be
// analysed), and a map per hole, all at one scale.
std::string RoundSectionHtml(const ReportRound &round, const ReportOptions &options);
// The style sheet of every page (screen and print), inline.
const std::string &ReportStyleSheet();
// A whole document around `body` (already HTML): doctype, charset, title, style sheet,
// a Content-Security-Policy that lets nothing be fetched, and the footer.
std::string HtmlPage(const std::string &title, const std::string &body,
                     const ReportOptions &options);

// The report of the rounds: one HTML file.
void WriteHtmlReport(TextSink &out, const std::vector<ReportRound> &rounds,
                     const ReportOptions &options);

} // namespace zentrav

#endif
