#include "rounds/report.h"

#include <algorithm>
#include <cmath>

#include "rounds/gpx.h"

namespace zentrav {

namespace {

// The map's drawing area, in SVG user units; the margin keeps labels inside the frame.
constexpr double kMapWidth = 400, kMapHeight = 300, kMapMargin = 36;
// A hole whose marks lie closer together than this is drawn at this span, so that one
// position or a few on one spot do not fill the map.
constexpr double kMinimumSpanMetres = 40;
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kPi = 3.14159265358979323846;

// Length of a UTF-8 sequence starting at text[at], or 0 when it is not one.
size_t Utf8Length(const std::string &text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0; // overlong, beyond Unicode, or a surrogate
    }
    return length;
}

std::string ToParText(int toPar) {
    return toPar == 0 ? "E" : toPar > 0 ? "+" + std::to_string(toPar) : std::to_string(toPar);
}

std::string Number(double value, int decimals) {
    return CNumber(value, decimals);
}

std::string Attribute(const char *name, const std::string &value) {
    return std::string(" ") + name + "=\"" + HtmlEscaped(value) + "\"";
}

std::string ElementId(const ReportRound &round, const std::string &what) {
    std::string key = round.context.id ? "r" + std::to_string(*round.context.id)
                                       : "f" + std::to_string(round.round.number);
    return key + "-" + what;
}

std::string ClockOf(const TimeZone &zone, const std::optional<int64_t> &moment) {
    std::optional<ZonedTime> time;
    if (moment) {
        time = InZone(zone, *moment);
    }
    return time ? ClockText(*time) : "-";
}

// Why a position has no mark on the map, for the note under it.
std::string LeftOutNote(int noFix, int impossible) {
    std::vector<std::string> parts;
    if (noFix > 0) {
        parts.push_back(std::to_string(noFix) + (noFix == 1 ? " position" : " positions") +
                        " without a fix");
    }
    if (impossible > 0) {
        parts.push_back(std::to_string(impossible) +
                        (impossible == 1 ? " position" : " positions") + " at an impossible place");
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : " and ") + parts[i];
    }
    return text + " left out of the map.";
}

struct MapPoint {
    double x = 0, y = 0;
    const Position *position = nullptr;
};

// Plane coordinates of the hole's marks: an equirectangular projection around the
// marks' centre (a hole spans a few hundred metres, where it is exact enough), scaled to
// fit the drawing area with north up and the same scale both ways.
std::vector<MapPoint> Project(const Hole &hole) {
    std::vector<MapPoint> points;
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (const Position &position : hole.positions) {
        if (OnMap(position)) {
            minLat = std::min(minLat, position.latitude);
            maxLat = std::max(maxLat, position.latitude);
            minLon = std::min(minLon, position.longitude);
            maxLon = std::max(maxLon, position.longitude);
        }
    }
    double lat0 = (minLat + maxLat) / 2, lon0 = (minLon + maxLon) / 2;
    double metresPerDegree = kEarthRadiusMetres * kPi / 180;
    double cosLat = std::cos(lat0 * kPi / 180);
    double spanX = std::max((maxLon - minLon) * cosLat * metresPerDegree, kMinimumSpanMetres);
    double spanY = std::max((maxLat - minLat) * metresPerDegree, kMinimumSpanMetres);
    double scale =
        std::min((kMapWidth - 2 * kMapMargin) / spanX, (kMapHeight - 2 * kMapMargin) / spanY);
    for (const Position &position : hole.positions) {
        if (OnMap(position)) {
            double east = (position.longitude - lon0) * cosLat * metresPerDegree;
            double north = (position.latitude - lat0) * metresPerDegree;
            points.push_back(
                {kMapWidth / 2 + east * scale, kMapHeight / 2 - north * scale, &position});
        }
    }
    return points;
}

} // namespace

std::string LengthIn(LengthUnit unit, double metres) {
    return unit == LengthUnit::kYards ? CNumber(metres / kMetresPerYard, 1) + " yd"
                                      : CNumber(metres, 1) + " m";
}

std::string HtmlEscaped(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        size_t length = Utf8Length(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                out += c;
            } else if (c == '\t' || c == '\n') {
                out += ' ';
            }
        }
    }
    return out;
}

bool OnMap(const Position &position) {
    return position.fix && position.placeOk;
}

std::optional<int> RoundPar(const ReportRound &round) {
    if (round.round.holes.empty()) {
        return std::nullopt;
    }
    int par = 0;
    for (const Hole &hole : round.round.holes) {
        auto known = round.context.pars.find(hole.number);
        if (known == round.context.pars.end()) {
            return std::nullopt;
        }
        par += known->second;
    }
    return par;
}

std::string RoundHeading(const ReportRound &round) {
    std::string heading =
        "Round " + std::to_string(round.context.id ? *round.context.id : round.round.number);
    std::string course = "course " + std::to_string(round.round.courseId);
    return heading + " · " +
           (round.context.courseName.empty() ? course
                                             : round.context.courseName + " (" + course + ")");
}

std::string RoundWhen(const ReportRound &round, const TimeZone &zone) {
    std::optional<ZonedTime> start;
    if (round.round.startTime) {
        start = InZone(zone, *round.round.startTime);
    }
    if (!start) {
        return "no valid time";
    }
    return DateText(*start) + ", " + ClockText(*start) + " to " +
           ClockOf(zone, round.round.endTime) + " (" + ZoneName(zone) + ")";
}

std::string HoleMapHtml(const ReportRound &round, const Hole &hole, const ReportOptions &options) {
    std::vector<MapPoint> points = Project(hole);
    int noFix = 0, impossible = 0;
    for (const Position &position : hole.positions) {
        if (!position.placeOk) {
            ++impossible;
        } else if (!position.fix) {
            ++noFix;
        }
    }
    std::string id = ElementId(round, "hole" + std::to_string(hole.number));
    std::string title = "Map of hole " + std::to_string(hole.number);
    std::string description;
    if (points.empty()) {
        description = "No position of this hole has a fix: nothing to draw.";
    } else {
        description = std::to_string(points.size()) + (points.size() == 1 ? " shot" : " shots") +
                      " drawn in play order";
        for (const MapPoint &point : points) {
            description += (&point == &points.front() ? ": stroke " : ", stroke ") +
                           std::to_string(point.position->seq);
            if (point.position->shotMetres) {
                description += " " + LengthIn(options.unit, *point.position->shotMetres);
            }
        }
        description += ".";
    }
    std::string svg = "<figure class=\"map\"" +
                      Attribute("data-hole", std::to_string(hole.number)) +
                      ">\n<svg class=\"hole-map\" viewBox=\"0 0 " + Number(kMapWidth, 0) + " " +
                      Number(kMapHeight, 0) + "\" role=\"img\"" +
                      Attribute("aria-labelledby", id + "-title " + id + "-desc") + ">\n";
    svg += "<title" + Attribute("id", id + "-title") + ">" + HtmlEscaped(title) + "</title>\n";
    svg += "<desc" + Attribute("id", id + "-desc") + ">" + HtmlEscaped(description) + "</desc>\n";
    svg += "<rect class=\"ground\" x=\"0\" y=\"0\" width=\"" + Number(kMapWidth, 0) +
           "\" height=\"" + Number(kMapHeight, 0) + "\"/>\n";
    // Lines first, so that the marks lie on top of them. A line between two marks that a
    // position without a fix separates is dashed: its length is not known.
    for (size_t i = 1; i < points.size(); ++i) {
        const MapPoint &from = points[i - 1], &to = points[i];
        bool adjacent = to.position == from.position + 1;
        svg += std::string("<line class=\"") + (adjacent ? "shot-line" : "shot-line gap") +
               "\" x1=\"" + Number(from.x, 1) + "\" y1=\"" + Number(from.y, 1) + "\" x2=\"" +
               Number(to.x, 1) + "\" y2=\"" + Number(to.y, 1) + "\"/>\n";
    }
    for (size_t i = 1; i < points.size(); ++i) {
        const MapPoint &from = points[i - 1], &to = points[i];
        if (to.position == from.position + 1 && from.position->shotMetres) {
            svg += "<text class=\"length\" x=\"" + Number((from.x + to.x) / 2, 1) + "\" y=\"" +
                   Number((from.y + to.y) / 2 - 4, 1) + "\">" +
                   HtmlEscaped(LengthIn(options.unit, *from.position->shotMetres)) + "</text>\n";
        }
    }
    for (size_t i = 0; i < points.size(); ++i) {
        const MapPoint &point = points[i];
        std::string stroke = std::to_string(point.position->seq);
        svg += std::string("<circle class=\"") + (i == 0 ? "shot first" : "shot") + "\" cx=\"" +
               Number(point.x, 1) + "\" cy=\"" + Number(point.y, 1) + "\" r=\"" +
               (i == 0 ? "7" : "5") + "\"" + Attribute("data-stroke", stroke) + "><title>" +
               HtmlEscaped((i == 0 ? "First shot, stroke " : "Stroke ") + stroke) +
               "</title></circle>\n";
        svg += "<text class=\"stroke\" x=\"" + Number(point.x + 9, 1) + "\" y=\"" +
               Number(point.y + 4, 1) + "\">" + stroke + "</text>\n";
    }
    svg += "</svg>\n<figcaption>" + HtmlEscaped(title);
    if (noFix + impossible > 0) {
        svg += "<span class=\"left-out\"" +
               Attribute("data-left-out", std::to_string(noFix + impossible)) + "> " +
               HtmlEscaped(LeftOutNote(noFix, impossible)) + "</span>";
    }
    svg += "</figcaption>\n</figure>\n";
    return svg;
}

std::string RoundSectionHtml(const ReportRound &report, const ReportOptions &options) {
    const Round &round = report.round;
    const char *unitName = options.unit == LengthUnit::kYards ? "yd" : "m";
    std::string html = "<section class=\"round\"" + Attribute("id", ElementId(report, "round"));
    if (report.context.id) {
        html += Attribute("data-round-id", std::to_string(*report.context.id));
    }
    html += ">\n<h2>" + HtmlEscaped(RoundHeading(report)) + "</h2>\n";
    html += "<p class=\"when\">" + HtmlEscaped(RoundWhen(report, options.zone)) + "</p>\n";
    html += "<table class=\"scorecard\">\n<caption>Scorecard, shot lengths in " +
            std::string(unitName) + "</caption>\n";
    html += "<thead><tr><th scope=\"col\">Hole</th><th scope=\"col\">Par</th>"
            "<th scope=\"col\">Strokes</th><th scope=\"col\">Score</th>"
            "<th scope=\"col\">Shots: stroke, length to the next position</th></tr></thead>\n"
            "<tbody>\n";
    for (const Hole &hole : round.holes) {
        auto par = report.context.pars.find(hole.number);
        bool parKnown = par != report.context.pars.end();
        html += "<tr" + Attribute("data-hole", std::to_string(hole.number)) +
                "><th scope=\"row\">" + std::to_string(hole.number) + "</th><td class=\"par\">" +
                (parKnown ? std::to_string(par->second) : "-") + "</td><td class=\"strokes\">" +
                std::to_string(hole.strokes) + "</td><td class=\"score\">" +
                (parKnown ? ToParText(hole.strokes - par->second) : "-") +
                "</td><td class=\"shots\"><ol>";
        for (const Position &position : hole.positions) {
            std::string problem = position.problem();
            html += "<li" + Attribute("data-stroke", std::to_string(position.seq));
            if (position.shotMetres) {
                html += Attribute("data-metres", CNumber(*position.shotMetres, 1));
            }
            html += ">" + std::to_string(position.seq) + ": " +
                    HtmlEscaped(position.shotMetres ? LengthIn(options.unit, *position.shotMetres)
                                                    : (problem.empty() ? "-" : problem)) +
                    "</li>";
        }
        html += "</ol></td></tr>\n";
    }
    std::optional<int> par = RoundPar(report);
    html += "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td class=\"par\">" +
            (par ? std::to_string(*par) : std::string("-")) + "</td><td class=\"strokes\">" +
            std::to_string(round.totalStrokes) + "</td><td class=\"score\">" +
            (par ? ToParText(round.totalStrokes - *par) : std::string("-")) + "</td><td>" +
            std::to_string(round.holes.size()) + (round.holes.size() == 1 ? " hole" : " holes");
    if (round.longestFirstShot) {
        html += "; longest first shot " +
                HtmlEscaped(LengthIn(options.unit, round.longestFirstShot->metres)) + " on hole " +
                std::to_string(round.longestFirstShot->hole);
    }
    html += "</td></tr></tfoot>\n</table>\n<div class=\"maps\">\n";
    for (const Hole &hole : round.holes) {
        html += HoleMapHtml(report, hole, options);
    }
    html += "</div>\n</section>\n";
    return html;
}

const std::string &ReportStyleSheet() {
    static const std::string style = R"(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #1b1b1b; background: #fff; }
h1, h2 { font-weight: 600; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
caption { text-align: left; font-weight: 600; padding: 0.3em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
thead th { background: #eef3ee; }
tfoot { font-weight: 600; }
td.par, td.strokes, td.score { text-align: right; }
td.shots ol { margin: 0; padding: 0; list-style: none; }
td.shots li { display: inline; margin-right: 1em; white-space: nowrap; }
.maps { display: flex; flex-wrap: wrap; gap: 1em; }
figure.map { margin: 0; width: 400px; max-width: 100%; }
svg.hole-map { width: 100%; height: auto; border: 1px solid #999; }
svg.plot { width: 100%; max-width: 640px; height: auto; border: 1px solid #999; }
rect.ground { fill: #dcebd4; }
line.shot-line { stroke: #2f5d2f; stroke-width: 2; }
line.gap { stroke-dasharray: 6 4; }
circle.shot { fill: #fff; stroke: #1f3f1f; stroke-width: 2; }
circle.first { fill: #c0392b; }
circle.point { fill: #1f4f8f; }
polyline.trend { fill: none; stroke: #1f4f8f; stroke-width: 2; }
rect.bar { fill: #4f7f4f; }
text { font-size: 11px; fill: #1b1b1b; }
text.length { text-anchor: middle; }
figcaption { font-size: 0.9em; }
.left-out { color: #8a4b00; }
nav a { margin-right: 1em; }
footer { margin-top: 2em; font-size: 0.85em; color: #555; }
@media print {
  body { margin: 0; color: #000; }
  nav, form { display: none; }
  section.round { break-before: page; }
  section.round:first-of-type { break-before: auto; }
  figure.map { break-inside: avoid; width: 48%; }
  table { break-inside: auto; }
  tr { break-inside: avoid; }
  th, td { border-color: #000; }
  rect.ground { fill: #fff; }
}
)";
    return style;
}

std::string HtmlPage(const std::string &title, const std::string &body,
                     const ReportOptions &options) {
    // Nothing may be fetched: the page is whole without a network, and the policy makes
    // a browser refuse anything a value might smuggle in.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                       "'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'\"/>\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                       "<title>" +
                       HtmlEscaped(title) + "</title>\n<style>" + ReportStyleSheet() +
                       "</style>\n</head>\n<body>\n" + body;
    page +=
        "<footer>Times in " + HtmlEscaped(ZoneName(options.zone)) + "; lengths in " +
        (options.unit == LengthUnit::kYards ? "yards" : "metres") + "." +
        (options.generator.empty() ? "" : " Written by " + HtmlEscaped(options.generator) + ".") +
        "</footer>\n</body>\n</html>\n";
    return page;
}

void WriteHtmlReport(TextSink &out, const std::vector<ReportRound> &rounds,
                     const ReportOptions &options) {
    std::string body = "<h1>" + HtmlEscaped(options.title) + "</h1>\n";
    if (rounds.empty()) {
        body += "<p>No rounds.</p>\n";
    }
    std::string sections;
    for (const ReportRound &round : rounds) {
        sections += RoundSectionHtml(round, options);
    }
    out.Write(HtmlPage(options.title, body + sections, options));
}

} // namespace zentrav
