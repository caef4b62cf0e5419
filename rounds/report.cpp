#include "rounds/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "rounds/gpx.h"
#include "rounds/hole_map.h"
#include "rounds/shot_analysis.h"
#include "rounds/strokes_gained.h"

namespace zentrav {

namespace {

std::string ToParText(int toPar) {
    return toPar == 0 ? "E" : toPar > 0 ? "+" + std::to_string(toPar) : std::to_string(toPar);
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
// The shape a scorecard draws round a hole's strokes, and the score's name that goes with
// it for those who cannot see the shape: circles under par, squares over it, doubled for
// two or more.
struct ScoreShape {
    const char *cls = nullptr; // none for a par
    std::string name;
};

ScoreShape ShapeOf(int strokes, int par) {
    int toPar = strokes - par;
    if (strokes == 1 && toPar < 0) {
        return {toPar <= -2 ? "eagle" : "birdie", "hole in one"};
    }
    switch (toPar) {
    case 0:
        return {nullptr, "par"};
    case -1:
        return {"birdie", "birdie"};
    case -2:
        return {"eagle", "eagle"};
    case -3:
        return {"eagle", "albatross"};
    case 1:
        return {"bogey", "bogey"};
    case 2:
        return {"double", "double bogey"};
    case 3:
        return {"double", "triple bogey"};
    default:
        break;
    }
    return {toPar < 0 ? "eagle" : "double",
            std::to_string(toPar < 0 ? -toPar : toPar) + (toPar < 0 ? " under par" : " over par")};
}

std::string Signed(double value, int decimals) {
    std::string text = CNumber(value, decimals);
    return value > 0 && text.find_first_not_of("0.") != std::string::npos ? "+" + text : text;
}

std::string YesNo(const std::optional<bool> &value) {
    return value ? (*value ? "yes" : "no") : "-";
}

// What the round's analysis has, and so which columns its scorecard shows.
struct CardColumns {
    bool putts = false, greens = false, fairways = false, strokesGained = false;
};

bool Measured(const StrokesGainedTotals &gained) {
    return gained.measured > 0 && gained.unmeasured == 0;
}

CardColumns ColumnsOf(const RoundFacts &facts) {
    CardColumns columns;
    for (const HoleFacts &hole : facts.holes) {
        columns.putts |= hole.putts.has_value();
        columns.greens |= hole.greenInRegulation.has_value();
        columns.fairways |= hole.fairwayHit.has_value();
        columns.strokesGained |= Measured(hole.strokesGained);
    }
    return columns;
}

std::string HeaderCells(const CardColumns &columns) {
    std::string cells = "<th scope=\"col\">Hole</th><th scope=\"col\">Par</th>"
                        "<th scope=\"col\">Strokes</th><th scope=\"col\">Score</th>";
    if (columns.putts) {
        cells += "<th scope=\"col\">Putts</th>";
    }
    if (columns.greens) {
        cells += "<th scope=\"col\"><abbr title=\"Green in regulation\">GIR</abbr></th>";
    }
    if (columns.fairways) {
        cells += "<th scope=\"col\">Fairway</th>";
    }
    if (columns.strokesGained) {
        cells += "<th scope=\"col\"><abbr title=\"Strokes gained\">SG</abbr></th>";
    }
    return cells;
}

// What a hole's row of the card shows after its number, cell by cell (header, class,
// content): par, strokes in their shape, score, and what the analysis has.
std::vector<std::array<std::string, 3>> HoleFigures(const std::optional<int> &par, const Hole &hole,
                                                    const HoleFacts *facts,
                                                    const CardColumns &columns) {
    std::string strokes = std::to_string(hole.strokes), score = "-";
    if (par) {
        ScoreShape shape = ShapeOf(hole.strokes, *par);
        score = ToParText(hole.strokes - *par);
        if (shape.cls) {
            strokes = std::string("<span class=\"shape ") + shape.cls + "\" title=\"" + shape.name +
                      "\">" + strokes + "</span>";
            score += "<span class=\"sr\"> (" + shape.name + ")</span>";
        }
    }
    std::vector<std::array<std::string, 3>> figures = {
        {"Par", "par", par ? std::to_string(*par) : "-"},
        {"Strokes", "strokes", strokes},
        {"Score", "score", score}};
    if (columns.putts) {
        figures.push_back(
            {"Putts", "putts", facts && facts->putts ? std::to_string(*facts->putts) : "-"});
    }
    if (columns.greens) {
        figures.push_back({"GIR", "gir", YesNo(facts ? facts->greenInRegulation : std::nullopt)});
    }
    if (columns.fairways) {
        figures.push_back({"Fairway", "fairway", YesNo(facts ? facts->fairwayHit : std::nullopt)});
    }
    if (columns.strokesGained) {
        figures.push_back({"SG", "sg",
                           facts && Measured(facts->strokesGained)
                               ? Signed(facts->strokesGained.total(), 2)
                               : std::string("-")});
    }
    return figures;
}

std::string HoleCells(const std::optional<int> &par, const Hole &hole, const HoleFacts *facts,
                      const CardColumns &columns) {
    std::string cells;
    for (const auto &figure : HoleFigures(par, hole, facts, columns)) {
        cells += "<td class=\"" + figure[1] + "\">" + figure[2] + "</td>";
    }
    return cells;
}

// The hole's row of the card beside its map, as a list that wraps on a narrow screen. It
// names its hole, so that a map read on its own (a page of maps, printed) says which.
std::string HoleSummary(const std::optional<int> &par, const Hole &hole, const HoleFacts *facts,
                        const CardColumns &columns) {
    std::string html = "<dl class=\"hole-card\"><div class=\"hole\"><dt>Hole</dt><dd>" +
                       std::to_string(hole.number) + "</dd></div>";
    for (const auto &figure : HoleFigures(par, hole, facts, columns)) {
        const std::string &name = figure[0];
        std::string term = name == "GIR"  ? "<abbr title=\"Green in regulation\">GIR</abbr>"
                           : name == "SG" ? "<abbr title=\"Strokes gained\">SG</abbr>"
                                          : name;
        html += "<div class=\"" + figure[1] + "\"><dt>" + term + "</dt><dd>" + figure[2] +
                "</dd></div>";
    }
    return html + "</dl>\n";
}

// The sums of some holes: a nine, or the round.
struct CardSums {
    int holes = 0, strokes = 0, par = 0, parHoles = 0;
    int putts = 0, puttHoles = 0;
    Tally greens, fairways;
    double gained = 0;
    int gainedHoles = 0;

    void add(const std::optional<int> &holePar, const Hole &hole, const HoleFacts *facts) {
        ++holes;
        strokes += hole.strokes;
        if (holePar) {
            par += *holePar;
            ++parHoles;
        }
        if (facts) {
            if (facts->putts) {
                putts += *facts->putts;
                ++puttHoles;
            }
            greens.count(facts->greenInRegulation);
            fairways.count(facts->fairwayHit);
            if (Measured(facts->strokesGained)) {
                gained += facts->strokesGained.total();
                ++gainedHoles;
            }
        }
    }

    std::string cells(const CardColumns &columns) const {
        bool parKnown = parHoles == holes && holes > 0;
        std::string text = "<td class=\"par\">" + (parKnown ? std::to_string(par) : "-") +
                           "</td><td class=\"strokes\">" + std::to_string(strokes) +
                           "</td><td class=\"score\">" +
                           (parKnown ? ToParText(strokes - par) : "-") + "</td>";
        if (columns.putts) {
            // A sum that leaves out holes would pass for the whole: only when all are known.
            text += "<td class=\"putts\">" +
                    (puttHoles == holes ? std::to_string(putts) : std::string("-")) + "</td>";
        }
        if (columns.greens) {
            text += "<td class=\"gir\">" +
                    (greens.of > 0 ? std::to_string(greens.made) + "/" + std::to_string(greens.of)
                                   : std::string("-")) +
                    "</td>";
        }
        if (columns.fairways) {
            text +=
                "<td class=\"fairway\">" +
                (fairways.of > 0 ? std::to_string(fairways.made) + "/" + std::to_string(fairways.of)
                                 : std::string("-")) +
                "</td>";
        }
        if (columns.strokesGained) {
            text += "<td class=\"sg\">" +
                    (gainedHoles == holes ? Signed(gained, 2) : std::string("-")) + "</td>";
        }
        return text;
    }
};

std::string Plural(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why positions have no mark on the map, in sentences.
std::string LeftOutSentences(const Hole &hole, const HoleFacts *facts) {
    int noFix = 0, impossible = 0, far = 0;
    for (size_t i = 0; i < hole.positions.size(); ++i) {
        const Position &position = hole.positions[i];
        if (!position.placeOk) {
            ++impossible;
        } else if (!position.fix) {
            ++noFix;
        } else if (facts && i < facts->shots.size() &&
                   facts->shots[i].excluded == "far from the hole") {
            ++far;
        }
    }
    std::string text;
    auto sentence = [&](int count, const char *what) {
        if (count > 0) {
            text += (text.empty() ? "" : " ") + Plural(count, "position", "positions") + " " +
                    what + (count == 1 ? " is" : " are") + " left out of the map.";
        }
    };
    sentence(noFix, "without a fix");
    sentence(impossible, "at an impossible place");
    sentence(far, "more than 1000 m from the hole");
    return text;
}

// The sentence a hole's caption begins with: hole, par and strokes.
std::string HoleSentence(const Hole &hole, const std::optional<int> &par) {
    std::string text = "Hole " + std::to_string(hole.number);
    if (!par) {
        return text + ": " + Plural(static_cast<size_t>(hole.strokes), "stroke", "strokes") +
               ", par not known.";
    }
    text += ", par " + std::to_string(*par) + ": " +
            Plural(static_cast<size_t>(hole.strokes), "stroke", "strokes");
    ScoreShape shape = ShapeOf(hole.strokes, *par);
    const std::string &name = shape.name;
    bool article = name == "birdie" || name == "bogey" || name == "double bogey" ||
                   name == "triple bogey" || name == "hole in one";
    return text + ", " +
           (article                                  ? "a "
            : name == "eagle" || name == "albatross" ? "an "
                                                     : "") +
           name + ".";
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

std::optional<int> HolePar(const ReportRound &round, int hole) {
    auto known = round.context.pars.find(hole);
    if (known != round.context.pars.end()) {
        return known->second;
    }
    const CourseHole *mapped = round.map ? round.map->hole(hole) : nullptr;
    return mapped ? std::optional<int>(mapped->par) : std::nullopt;
}

std::optional<int> RoundPar(const ReportRound &round) {
    if (round.round.holes.empty()) {
        return std::nullopt;
    }
    int par = 0;
    for (const Hole &hole : round.round.holes) {
        std::optional<int> known = HolePar(round, hole.number);
        if (!known) {
            return std::nullopt;
        }
        par += *known;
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

std::string RoundSectionHtml(const ReportRound &report, const ReportOptions &options) {
    const Round &round = report.round;
    RoundFacts facts = AnalyseRound(round, report.map.get(), *FindBaseline(""));
    CardColumns columns = ColumnsOf(facts);
    const char *unitName = options.unit == LengthUnit::kYards ? "yd" : "m";
    std::string html = "<section class=\"round\"" + Attribute("id", ElementId(report, "round"));
    if (report.context.id) {
        html += Attribute("data-round-id", std::to_string(*report.context.id));
    }
    html += ">\n<h2>" + HtmlEscaped(RoundHeading(report)) + "</h2>\n";
    html += "<p class=\"when\">" + HtmlEscaped(RoundWhen(report, options.zone)) + "</p>\n";

    // The card lists the holes by number, front nine and back nine apart as golfers add
    // them up, whatever hole the round began on.
    std::vector<size_t> order(round.holes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return round.holes[a].number < round.holes[b].number;
    });
    auto front = [&](size_t i) { return round.holes[i].number <= 9; };
    bool bothNines = std::any_of(order.begin(), order.end(), front) &&
                     !std::all_of(order.begin(), order.end(), front);

    html += "<div class=\"card-scroll\">\n<table class=\"scorecard\">\n<caption>Scorecard, shot "
            "lengths in " +
            std::string(unitName) + "</caption>\n<thead><tr>" + HeaderCells(columns) +
            "<th scope=\"col\">Shots: stroke, length to the next position</th></tr></thead>\n"
            "<tbody>\n";
    CardSums out, in, total;
    auto nineRow = [&](const char *name, const CardSums &sums) {
        return std::string("<tr class=\"nine\" data-nine=\"") + name + "\"><th scope=\"row\">" +
               (name[0] == 'o' ? "Out" : "In") + "</th>" + sums.cells(columns) +
               "<td class=\"shots\">" + (name[0] == 'o' ? "front nine" : "back nine") +
               "</td></tr>\n";
    };
    for (size_t k = 0; k < order.size(); ++k) {
        size_t i = order[k];
        const Hole &hole = round.holes[i];
        std::optional<int> par = HolePar(report, hole.number);
        const HoleFacts *holeFacts = &facts.holes[i];
        (front(i) ? out : in).add(par, hole, holeFacts);
        total.add(par, hole, holeFacts);
        html += "<tr" + Attribute("data-hole", std::to_string(hole.number)) +
                "><th scope=\"row\">" + std::to_string(hole.number) + "</th>" +
                HoleCells(par, hole, holeFacts, columns) + "<td class=\"shots\"><ol>";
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
        bool lastOfFront = front(i) && (k + 1 == order.size() || !front(order[k + 1]));
        if (bothNines && lastOfFront) {
            html += nineRow("out", out);
        }
    }
    if (bothNines) {
        html += nineRow("in", in);
    }
    html += "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th>" + total.cells(columns) +
            "<td class=\"shots\">" + Plural(round.holes.size(), "hole", "holes");
    if (round.longestFirstShot) {
        html += "; longest first shot " +
                HtmlEscaped(LengthIn(options.unit, round.longestFirstShot->metres)) + " on hole " +
                std::to_string(round.longestFirstShot->hole);
    }
    html += "</td></tr></tfoot>\n</table>\n</div>\n";

    // The maps, all at one scale.
    std::vector<HoleMapInput> inputs;
    std::vector<double> fits;
    bool places = false;
    for (size_t i = 0; i < round.holes.size(); ++i) {
        HoleMapInput input;
        input.hole = &round.holes[i];
        input.facts = &facts.holes[i];
        input.map = report.map.get();
        input.mapped = facts.holes[i].mapped;
        auto known = report.context.places.find(round.holes[i].number);
        if (known != report.context.places.end()) {
            input.places = known->second;
            places |= known->second.tee || known->second.green;
        }
        inputs.push_back(input);
        fits.push_back(HoleFitScale(input));
    }
    double scale = SharedMapScale(fits);
    std::vector<HoleMapDrawing> drawings;
    std::set<Lie> lies;
    for (size_t i = 0; i < inputs.size(); ++i) {
        drawings.push_back(
            DrawHoleMap(inputs[i], scale, options.unit,
                        ElementId(report, "hole" + std::to_string(round.holes[i].number) + "-" +
                                              std::to_string(i + 1))));
        lies.insert(drawings.back().lies.begin(), drawings.back().lies.end());
    }
    if (!round.holes.empty()) {
        std::string ground =
            report.map ? "over the map of " + (report.map->name.empty() ? std::string("the course")
                                                                        : report.map->name)
                       : std::string("over plain ground: no map of this course is kept") +
                             (places ? ", only the tees and greens its course file gives" : "");
        html += "<p class=\"map-note\">" +
                HtmlEscaped("The holes are drawn " + ground +
                            ". North is up, and every hole is at the same scale, so that their "
                            "lengths compare at a glance; the bar on each map gives it.") +
                "</p>\n";
        html += "<ul class=\"legend\"><li class=\"what\">Marks: where each stroke was played "
                "from</li>";
        for (Lie lie : lies) {
            html += "<li><svg class=\"swatch\" viewBox=\"0 0 14 14\" aria-hidden=\"true\">"
                    "<circle class=\"mark " +
                    LieClass(lie) + "\" cx=\"7\" cy=\"7\" r=\"5\"/></svg>" +
                    (lie == Lie::kUnknown ? std::string("not known (no map)") : LieName(lie)) +
                    "</li>";
        }
        if (lies.count(Lie::kUnknown) != 0) {
            // Without a lie the tee shot is told apart by its colour alone.
            html += "<li><svg class=\"swatch\" viewBox=\"0 0 14 14\" aria-hidden=\"true\">"
                    "<circle class=\"mark first lie-unknown\" cx=\"7\" cy=\"7\" r=\"6\"/>"
                    "</svg>the first stroke</li>";
        }
        if (report.map) {
            html += "</ul>\n<ul class=\"legend\"><li class=\"what\">The map</li>";
            for (FeatureKind kind :
                 {FeatureKind::kTee, FeatureKind::kFairway, FeatureKind::kRough,
                  FeatureKind::kGreen, FeatureKind::kBunker, FeatureKind::kWater}) {
                html += std::string("<li><svg class=\"swatch\" viewBox=\"0 0 14 14\" "
                                    "aria-hidden=\"true\"><rect class=\"feature ") +
                        FeatureKindName(kind) +
                        "\" x=\"1\" y=\"2\" width=\"12\" height=\"10\"/></svg>" +
                        FeatureKindName(kind) + "</li>";
            }
        }
        html += "</ul>\n";
    }
    html += "<div class=\"maps\">\n";
    for (size_t i = 0; i < round.holes.size(); ++i) {
        const Hole &hole = round.holes[i];
        std::optional<int> par = HolePar(report, hole.number);
        html += "<figure class=\"map\"" + Attribute("data-hole", std::to_string(hole.number)) +
                ">\n" + HoleSummary(par, hole, &facts.holes[i], columns) + drawings[i].svg +
                "<figcaption>" + HtmlEscaped(HoleSentence(hole, par));
        std::string leftOut = LeftOutSentences(hole, &facts.holes[i]);
        int drawn = drawings[i].marks;
        if (!leftOut.empty()) {
            html += " <span class=\"left-out\"" +
                    Attribute("data-left-out",
                              std::to_string(static_cast<int>(hole.positions.size()) - drawn)) +
                    ">" + HtmlEscaped(leftOut) + "</span>";
        }
        if (!drawings[i].notes.empty()) {
            html += " " + HtmlEscaped(drawings[i].notes);
        }
        html += "</figcaption>\n</figure>\n";
    }
    html += "</div>\n</section>\n";
    return html;
}

const std::string &ReportStyleSheet() {
    // Text stays at least 12 px everywhere, and nothing is wider than a phone's screen:
    // tables too wide for it scroll inside themselves or become a card per row, and maps
    // and plots scale to the width they have. A map's SVG is 360 units wide, its smallest
    // text 12.5 units, so that its text stays above 12 px on a screen 390 px wide.
    static const std::string style = R"(
body { font-family: system-ui, sans-serif; margin: 1.5em; color: #1b1b1b; background: #fff; }
h1, h2 { font-weight: 600; }
h2 { overflow-wrap: anywhere; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
caption { text-align: left; font-weight: 600; padding: 0.3em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
thead th { background: #eef3ee; }
tfoot, tr.nine { font-weight: 600; }
tr.nine th, tr.nine td { background: #f4f6f4; }
td.par, td.strokes, td.score, td.putts, td.sg { text-align: right; }
td.shots ol { margin: 0; padding: 0; list-style: none; }
td.shots li { display: inline; margin-right: 1em; white-space: nowrap; }
abbr[title] { text-decoration: none; }
.card-scroll, .table-scroll { overflow-x: auto; max-width: 100%; }
.card-scroll table { margin-top: 0; }
table.scorecard tbody th[scope=row], table.scorecard tfoot th { position: sticky; left: 0;
  background: #fff; }
table.scorecard tr.nine th { background: #f4f6f4; }
.shape { display: inline-block; box-sizing: border-box; min-width: 1.6em; padding: 0 0.15em;
  line-height: 1.2em; margin: -0.2em 0; text-align: center; }
.shape.birdie { border: 1px solid currentColor; border-radius: 50%; }
.shape.eagle { border: 3px double currentColor; border-radius: 50%; }
.shape.bogey { border: 1px solid currentColor; }
.shape.double { border: 3px double currentColor; }
.sr { position: absolute; width: 1px; height: 1px; margin: -1px; padding: 0; overflow: hidden;
  clip: rect(0 0 0 0); clip-path: inset(50%); white-space: nowrap; border: 0; }
.map-note { max-width: 46em; }
ul.legend { list-style: none; padding: 0; margin: 0.5em 0 1em; display: flex; flex-wrap: wrap;
  gap: 0.3em 1.2em; font-size: 0.9em; }
ul.legend + ul.legend { margin-top: -0.6em; }
ul.legend li.what { font-weight: 600; }
svg.swatch { width: 14px; height: 14px; vertical-align: -2px; margin-right: 0.35em; }
.maps { display: grid; gap: 1.5em 1.2em;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 340px), 1fr)); }
figure.map { margin: 0; max-width: 440px; min-width: 0; }
dl.hole-card { display: flex; flex-wrap: wrap; gap: 0.15em 0.9em; margin: 0 0 0.35em;
  font-size: 0.9em; }
dl.hole-card div { display: flex; gap: 0.3em; align-items: baseline; }
dl.hole-card dt { color: #555; }
dl.hole-card dd { margin: 0; font-weight: 600; }
svg.hole-map { display: block; width: 100%; height: auto; border: 1px solid #999;
  box-sizing: border-box; }
figcaption { font-size: 0.9em; margin-top: 0.3em; }
.left-out { color: #8a4b00; }
rect.ground { fill: #dfe9d3; }
rect.ground.off-course { fill: #e6e8dc; }
path.course-area { fill: #a8cf88; }
.feature.rough { fill: #92bf6d; }
.feature.fairway { fill: #c7e9a2; }
.feature.tee { fill: #d9f0c4; stroke: #6f9e52; stroke-width: 0.8; }
.feature.green { fill: #b6f28c; stroke: #4a9631; stroke-width: 1; }
.feature.bunker { fill: #f3e5b4; stroke: #c4ab66; stroke-width: 0.8; }
.feature.water { fill: #80bdea; stroke: #3f86c0; stroke-width: 0.8; }
polyline.hole-line { fill: none; stroke: #fff; stroke-opacity: 0.7; stroke-width: 1;
  stroke-dasharray: 3 4; }
line.shot-line { stroke: #1d3b1d; stroke-width: 2.5; }
line.gap { stroke-dasharray: 6 4; }
line.leader { stroke: #333; stroke-width: 1; }
circle.shot, circle.mark { stroke: #1b1b1b; stroke-width: 1.5; }
.lie-tee, .lie-unknown { fill: #fff; }
.lie-fairway { fill: #ffe14d; }
.lie-rough { fill: #8b5a2b; }
.lie-bunker { fill: #f08c00; }
.lie-water { fill: #1565c0; }
.lie-green { fill: #222; }
circle.shot.first.lie-unknown, circle.mark.first.lie-unknown { fill: #c0392b; }
g.pin line { stroke: #222; stroke-width: 1.5; }
g.pin path { fill: #d32f2f; }
rect.tee-mark { fill: #fff; stroke: #222; stroke-width: 1.5; }
rect.band { fill: #fff; }
rect.scale-dark { fill: #222; }
rect.scale-light { fill: #fff; stroke: #222; stroke-width: 0.8; }
g.north path { fill: #222; }
svg.hole-map text { font-family: Verdana, "DejaVu Sans", "Bitstream Vera Sans", sans-serif;
  font-size: 12.5px; fill: #111; paint-order: stroke; stroke: #fff; stroke-width: 3px;
  stroke-linejoin: round; }
svg.hole-map text.stroke { font-size: 13.5px; font-weight: bold; }
svg.hole-map text.stroke-group { font-weight: bold; }
svg.hole-map text.scale, svg.hole-map g.north text { stroke: none; }
.plot-frame { display: flex; max-width: 760px; }
svg.axis { flex: none; width: 52px; }
svg.plot { flex: 1 1 auto; min-width: 0; overflow: visible; }
svg.plot line.frame { stroke: #777; stroke-width: 1; }
svg.plot line.grid { stroke: #ddd; stroke-width: 1; }
svg.plot line.zero { stroke: #888; stroke-width: 1; }
svg.plot line.trend { stroke-width: 2; }
svg.plot text, svg.axis text { font-size: 12px; fill: #333; }
.series-0 { stroke: #1f4f8f; fill: #1f4f8f; }
.series-1 { stroke: #c0392b; fill: #c0392b; }
.series-2 { stroke: #2e7d32; fill: #2e7d32; }
.series-3 { stroke: #8e44ad; fill: #8e44ad; }
line.series-1, line.series-3 { stroke-dasharray: 6 3; }
rect.bar { fill: #4f7f4f; }
svg.plot text.wide { display: none; }
@media (min-width: 700px) { svg.plot text.wide { display: inline; } }
figure.plot { margin: 1em 0 1.5em; }
form.filter { display: flex; flex-wrap: wrap; gap: 0.5em 1em; align-items: end;
  margin: 0.5em 0 1em; }
form.filter label { display: flex; flex-direction: column; font-size: 0.9em; }
form.filter input, form.filter select, form.filter button { font-size: 1rem; max-width: 100%; }
nav a { margin-right: 1em; }
footer { margin-top: 2em; font-size: 0.85em; color: #555; }
@media (max-width: 640px) {
  body { margin: 0.75em; }
  th, td { padding: 0.2em 0.4em; }
  table.rounds thead { position: absolute; width: 1px; height: 1px; overflow: hidden;
    clip: rect(0 0 0 0); clip-path: inset(50%); }
  table.rounds, table.rounds tbody, table.rounds tr, table.rounds caption { display: block; }
  table.rounds tr { border: 1px solid #bbb; margin-bottom: 0.5em; padding: 0.3em 0.5em; }
  table.rounds th, table.rounds td { display: inline-block; border: 0; padding: 0 0.8em 0 0; }
  table.rounds td[data-label]::before { content: attr(data-label) " "; color: #555;
    font-size: 0.85em; }
}
@media print {
  body { margin: 0; color: #000; }
  nav, form { display: none; }
  .card-scroll { overflow: visible; }
  section.round { break-before: page; }
  section.round:first-of-type { break-before: auto; }
  .maps { display: block; }
  figure.map { display: inline-block; vertical-align: top; width: 48%; margin: 0 1% 1em 0;
    break-inside: avoid; }
  svg { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  table { break-inside: auto; }
  tr { break-inside: avoid; }
  th, td { border-color: #000; }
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
