#include "history/web_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "history/history_text.h"
#include "rounds/gpx.h"
#include "rounds/strokes_gained.h"

namespace zentrav::history {

namespace {

// A plot is this many CSS pixels high; its width is the page's. The left axis, a plot of
// its own beside it, is a fixed width for its numbers.
constexpr double kPlotHeight = 220, kPlotTop = 12, kPlotBottom = 194, kAxisWidth = 52;
// Points lie between these shares of the width, so that the first and last stay inside.
constexpr double kLeftShare = 3, kRightShare = 97;
// A plot's description names at most this many rounds of a line.
constexpr size_t kDescribed = 60;

std::string Percent(double share) {
    return CNumber(share, 2) + "%";
}

std::string Px(double value) {
    return CNumber(value, 1);
}

struct PlotPoint {
    int64_t time = 0;
    double value = 0;
    int64_t round = 0;
};

struct PlotLine {
    std::string name;
    std::vector<PlotPoint> points;
};

struct PlotKind {
    std::string name;    // "to-par": the svg's class is "to-par-plot"
    std::string title;   // "Score to par"
    std::string caption; // what it shows, a sentence
    std::function<std::string(double)> text;
    bool whole = true; // the values are whole numbers: so are the ticks
    bool zero = false; // a line at 0
};

// Ticks over [low, high]: 1, 2, 2.5 or 5 times a power of ten apart, about four of them.
std::vector<double> Ticks(double low, double high, bool whole) {
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    double raw = (high - low) / 4;
    double power = std::pow(10, std::floor(std::log10(raw)));
    double step = power * 10;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (whole && factor == 2.5 && power < 10) {
            continue;
        }
        if (factor * power >= raw) {
            step = factor * power;
            break;
        }
    }
    if (whole) {
        step = std::max(step, 1.0);
    }
    std::vector<double> ticks;
    for (double at = std::floor(low / step) * step; at < high + step * 0.999; at += step) {
        ticks.push_back(std::fabs(at) < step * 1e-9 ? 0 : at);
        if (ticks.back() >= high) {
            break;
        }
    }
    return ticks;
}

// The lines of rounds by length: "18 holes" first.
std::vector<PlotLine>
ByLength(const std::vector<RoundFigures> &rounds,
         const std::function<std::optional<double>(const RoundFigures &)> &of) {
    std::map<int, PlotLine, std::greater<int>> lines;
    for (const RoundFigures &round : rounds) {
        std::optional<double> value = of(round);
        if (round.start && value) {
            PlotLine &line = lines[round.holes];
            line.name = std::to_string(round.holes) + (round.holes == 1 ? " hole" : " holes");
            line.points.push_back({*round.start, *value, round.id});
        }
    }
    std::vector<PlotLine> out;
    for (auto &[holes, line] : lines) {
        out.push_back(std::move(line));
    }
    return out;
}

// The plot's left and bottom edges.
std::string Frame() {
    return "<line class=\"frame\" x1=\"0\" x2=\"0\" y1=\"" + Px(kPlotTop - 6) + "\" y2=\"" +
           Px(kPlotBottom) + "\"/>\n<line class=\"frame\" x1=\"0\" x2=\"100%\" y1=\"" +
           Px(kPlotBottom) + "\" y2=\"" + Px(kPlotBottom) + "\"/>\n";
}

std::string Swatch(size_t series) {
    std::string cls = "series-" + std::to_string(series % 4);
    return "<svg class=\"swatch\" viewBox=\"0 0 22 14\" aria-hidden=\"true\"><line class=\"trend " +
           cls + "\" x1=\"1\" y1=\"7\" x2=\"21\" y2=\"7\"/><circle class=\"point " + cls +
           "\" cx=\"11\" cy=\"7\" r=\"3.5\"/></svg>";
}

std::string TimePlot(const PlotKind &kind, std::vector<PlotLine> lines, const TimeZone &zone,
                     const std::string &scope) {
    int64_t first = 0, last = 0;
    double low = 0, high = 0;
    bool any = false;
    for (PlotLine &line : lines) {
        std::stable_sort(line.points.begin(), line.points.end(),
                         [](const PlotPoint &a, const PlotPoint &b) { return a.time < b.time; });
        for (const PlotPoint &point : line.points) {
            first = any ? std::min(first, point.time) : point.time;
            last = any ? std::max(last, point.time) : point.time;
            low = any ? std::min(low, point.value) : point.value;
            high = any ? std::max(high, point.value) : point.value;
            any = true;
        }
    }
    if (kind.zero) {
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    std::vector<double> ticks = Ticks(low, high, kind.whole);
    double bottom = ticks.front(), top = ticks.back();
    auto xOf = [&](int64_t time) {
        return last == first ? 50.0
                             : kLeftShare + (kRightShare - kLeftShare) * double(time - first) /
                                                double(last - first);
    };
    auto yOf = [&](double value) {
        return kPlotTop + (kPlotBottom - kPlotTop) * (top - value) / (top - bottom);
    };

    std::string id = scope + kind.name;
    std::string description;
    for (const PlotLine &line : lines) {
        std::string values;
        for (size_t i = 0; i < line.points.size() && i < kDescribed; ++i) {
            values += (i == 0 ? "" : ", ") + DateOf(zone, line.points[i].time) + " " +
                      kind.text(line.points[i].value);
        }
        if (line.points.size() > kDescribed) {
            values += " and " + std::to_string(line.points.size() - kDescribed) + " more";
        }
        description += (description.empty() ? "" : "; ") + line.name + ": " + values;
    }
    std::string html = "<figure class=\"plot\">\n<figcaption><strong>" + HtmlEscaped(kind.title) +
                       "</strong>. " + HtmlEscaped(kind.caption) + "</figcaption>\n";
    html += "<div class=\"plot-frame\">\n<svg class=\"axis\" width=\"" + Px(kAxisWidth) +
            "\" height=\"" + Px(kPlotHeight) + "\" aria-hidden=\"true\">\n";
    for (double tick : ticks) {
        html += "<text x=\"" + Px(kAxisWidth - 6) + "\" y=\"" + Px(yOf(tick) + 4) +
                "\" text-anchor=\"end\">" + HtmlEscaped(kind.text(tick)) + "</text>\n";
    }
    html += "</svg>\n<svg class=\"plot " + kind.name + "-plot\" width=\"100%\" height=\"" +
            Px(kPlotHeight) + "\" role=\"img\" aria-labelledby=\"" + id + "-title " + id +
            "-desc\">\n<title id=\"" + id + "-title\">" + HtmlEscaped(kind.title) +
            "</title>\n<desc id=\"" + id + "-desc\">" +
            HtmlEscaped(description.empty() ? "No round to show." : description + ".") +
            "</desc>\n";
    for (double tick : ticks) {
        html += std::string("<line class=\"") + (kind.zero && tick == 0 ? "zero" : "grid") +
                "\" x1=\"0\" x2=\"100%\" y1=\"" + Px(yOf(tick)) + "\" y2=\"" + Px(yOf(tick)) +
                "\"/>\n";
    }
    html += Frame();
    // The dates: first, middle and last always; two more where the page is wide enough;
    // a day once.
    if (any) {
        const double shares[] = {0, 1, 0.5, 0.25, 0.75};
        std::set<std::string> shown;
        for (size_t i = 0; i < (last == first ? 1u : 5u); ++i) {
            double share = last == first ? 0.5 : shares[i];
            int64_t time = first + static_cast<int64_t>(std::llround(double(last - first) * share));
            if (!shown.insert(DateOf(zone, time)).second) {
                continue;
            }
            const char *anchor = last == first || (share > 0 && share < 1) ? "middle"
                                 : share == 0                              ? "start"
                                                                           : "end";
            html +=
                std::string("<text class=\"date") + (i >= 3 ? " wide" : "") + "\" x=\"" +
                Percent(last == first ? 50.0 : kLeftShare + (kRightShare - kLeftShare) * share) +
                "\" y=\"" + Px(kPlotHeight - 8) + "\" text-anchor=\"" + anchor + "\">" +
                HtmlEscaped(DateOf(zone, time)) + "</text>\n";
        }
    }
    for (size_t s = 0; s < lines.size(); ++s) {
        std::string cls = "series-" + std::to_string(s % 4);
        const std::vector<PlotPoint> &points = lines[s].points;
        for (size_t i = 1; i < points.size(); ++i) {
            html += "<line class=\"trend " + cls + "\" x1=\"" + Percent(xOf(points[i - 1].time)) +
                    "\" y1=\"" + Px(yOf(points[i - 1].value)) + "\" x2=\"" +
                    Percent(xOf(points[i].time)) + "\" y2=\"" + Px(yOf(points[i].value)) + "\"/>\n";
        }
        for (const PlotPoint &point : points) {
            html += "<circle class=\"point " + cls + "\" data-round-id=\"" +
                    std::to_string(point.round) + "\" cx=\"" + Percent(xOf(point.time)) +
                    "\" cy=\"" + Px(yOf(point.value)) + "\" r=\"4\"><title>" +
                    HtmlEscaped("Round " + std::to_string(point.round) + ", " +
                                DateOf(zone, point.time) + ", " + lines[s].name + ": " +
                                kind.text(point.value)) +
                    "</title></circle>\n";
        }
    }
    html += "</svg>\n</div>\n<ul class=\"legend\">";
    for (size_t s = 0; s < lines.size(); ++s) {
        html += "<li>" + Swatch(s) + HtmlEscaped(lines[s].name) + "</li>";
    }
    html += "</ul>\n</figure>\n";
    return html;
}

std::string Whole(double value) {
    return CNumber(value, 0);
}

std::string ParLabel(double value) {
    return ToParText(static_cast<int>(std::lround(value)));
}

std::string Gained(double value) {
    std::string text = CNumber(value, 1);
    return value > 0.04 ? "+" + text : text == "-0.0" ? "0.0" : text;
}

} // namespace

RoundFigures FiguresOf(const store::RoundRow &row) {
    RoundFigures figures;
    figures.id = row.id;
    figures.start = row.startTime;
    figures.holes = row.holesPlayed;
    figures.strokes = row.strokes;
    if (row.par) {
        figures.toPar = row.strokes - *row.par;
    }
    // As the statistics' trend gives them: over a map, each where the analysis knows it.
    const store::RoundFigures &derived = row.figures;
    if (derived.derivation == 0 || !derived.mapHash) {
        return figures;
    }
    if (derived.puttHoles == row.holesPlayed) {
        figures.putts = derived.putts;
    }
    if (derived.greensOf == row.holesPlayed) {
        figures.greens = derived.greensHit;
    }
    const store::GainedRow &gained = derived.gained;
    if (gained.measured > 0) {
        figures.strokesGained =
            std::array<double, 4>{gained.offTheTee.value_or(0), gained.approach.value_or(0),
                                  gained.aroundTheGreen.value_or(0), gained.putting.value_or(0)};
    }
    return figures;
}

std::string RoundPlotsHtml(const std::vector<RoundFigures> &rounds, const TimeZone &zone,
                           const std::string &scope) {
    size_t untimed = 0;
    for (const RoundFigures &round : rounds) {
        untimed += !round.start;
    }
    std::string apart = "a line for each length of round, so that 9 and 18 holes never share one";
    std::string left = untimed == 0 ? ""
                                    : "; " + std::to_string(untimed) +
                                          (untimed == 1 ? " round without a valid time is"
                                                        : " rounds without a valid time are") +
                                          " left out";
    std::string html;
    auto plot = [&](PlotKind kind,
                    const std::function<std::optional<double>(const RoundFigures &)> &of,
                    const std::string &none) {
        std::vector<PlotLine> lines = ByLength(rounds, of);
        if (lines.empty()) {
            return none;
        }
        kind.caption += left + ".";
        return TimePlot(kind, std::move(lines), zone, scope);
    };
    html += plot(
        PlotKind{"to-par", "Score to par",
                 "Each round's score against the par of its holes, " + apart, ParLabel, true, true},
        [](const RoundFigures &r) -> std::optional<double> {
            return r.toPar ? std::optional<double>(*r.toPar) : std::nullopt;
        },
        "<p class=\"plot-note\">Score to par needs the pars of the course: a course "
        "file gives them (zentrav courses import).</p>\n");
    html += plot(
        PlotKind{"strokes", "Strokes", "Each round's strokes, " + apart, Whole, true, false},
        [](const RoundFigures &r) -> std::optional<double> { return r.strokes; },
        "<p class=\"plot-note\">No round to show.</p>\n");
    std::string analysed;
    analysed += plot(
        PlotKind{"putts", "Putts", "Each round's putts, " + apart, Whole, true, false},
        [](const RoundFigures &r) -> std::optional<double> {
            return r.putts ? std::optional<double>(*r.putts) : std::nullopt;
        },
        "");
    analysed += plot(
        PlotKind{"gir", "Greens in regulation", "The greens each round hit in regulation, " + apart,
                 Whole, true, false},
        [](const RoundFigures &r) -> std::optional<double> {
            return r.greens ? std::optional<double>(*r.greens) : std::nullopt;
        },
        "");
    // Strokes gained by category: a plot per length of round, a line per category.
    std::set<int, std::greater<int>> lengths;
    for (const RoundFigures &round : rounds) {
        if (round.start && round.strokesGained) {
            lengths.insert(round.holes);
        }
    }
    for (int holes : lengths) {
        std::vector<PlotLine> lines;
        for (SgCategory category : {SgCategory::kOffTheTee, SgCategory::kApproach,
                                    SgCategory::kAroundTheGreen, SgCategory::kPutting}) {
            PlotLine line;
            line.name = SgCategoryName(category);
            for (const RoundFigures &round : rounds) {
                if (round.start && round.strokesGained && round.holes == holes) {
                    line.points.push_back({*round.start,
                                           (*round.strokesGained)[static_cast<size_t>(category)],
                                           round.id});
                }
            }
            lines.push_back(std::move(line));
        }
        std::string length = std::to_string(holes) + (holes == 1 ? " hole" : " holes");
        analysed +=
            TimePlot(PlotKind{"sg-" + std::to_string(holes),
                              "Strokes gained by category, rounds of " + length,
                              "Each round's strokes gained against the PGA Tour baseline, a line "
                              "per category" +
                                  left + ".",
                              Gained, false, true},
                     std::move(lines), zone, scope);
    }
    size_t unanalysed = 0;
    for (const RoundFigures &round : rounds) {
        unanalysed += !round.putts && !round.greens && !round.strokesGained;
    }
    if (analysed.empty() && !rounds.empty()) {
        analysed = "<p class=\"plot-note\">Putts, greens in regulation and strokes gained need a "
                   "map of the course the rounds were played on; none of these rounds has "
                   "one.</p>\n";
    } else if (unanalysed > 0) {
        analysed += "<p class=\"plot-note\">" + std::to_string(unanalysed) +
                    (unanalysed == 1 ? " round has" : " rounds have") +
                    " no putts, greens in regulation or strokes gained to show: they need a map "
                    "of the course the round was played on (zentrav courses import).</p>\n";
    }
    return html + analysed;
}

std::string FirstShotPlotHtml(const std::vector<store::HoleStats> &holes, LengthUnit unit,
                              const std::string &scope) {
    std::vector<const store::HoleStats *> measured;
    double longest = 0;
    for (const store::HoleStats &hole : holes) {
        if (hole.averageFirstShotMetres) {
            measured.push_back(&hole);
            longest = std::max(longest, *hole.averageFirstShotMetres);
        }
    }
    if (measured.empty() || longest <= 0) {
        return "<p class=\"plot-note\">No measured first shot.</p>\n";
    }
    std::string description;
    for (const auto *hole : measured) {
        description += (description.empty() ? "" : ", ") + std::string("hole ") +
                       std::to_string(hole->hole) + " " +
                       LengthIn(unit, *hole->averageFirstShotMetres);
    }
    double metresPerUnit = unit == LengthUnit::kYards ? kMetresPerYard : 1;
    std::vector<double> ticks = Ticks(0, longest / metresPerUnit, true);
    double top = ticks.back();
    auto yOf = [&](double length) {
        return kPlotTop + (kPlotBottom - kPlotTop) * (top - length) / top;
    };
    std::string html = "<figure class=\"plot\">\n<figcaption><strong>First shots</strong>. The "
                       "average length of each hole's first shot, in " +
                       std::string(unit == LengthUnit::kYards ? "yards" : "metres") +
                       ".</figcaption>\n<div class=\"plot-frame\">\n<svg class=\"axis\" width=\"" +
                       Px(kAxisWidth) + "\" height=\"" + Px(kPlotHeight) +
                       "\" aria-hidden=\"true\">\n";
    for (double tick : ticks) {
        html += "<text x=\"" + Px(kAxisWidth - 6) + "\" y=\"" + Px(yOf(tick) + 4) +
                "\" text-anchor=\"end\">" + Whole(tick) + "</text>\n";
    }
    html += "</svg>\n<svg class=\"plot first-shot-plot\" width=\"100%\" height=\"" +
            Px(kPlotHeight) + "\" role=\"img\" aria-labelledby=\"" + scope + "shot-title " + scope +
            "shot-desc\">\n<title id=\"" + scope +
            "shot-title\">Average first-shot length per "
            "hole</title>\n<desc id=\"" +
            scope + "shot-desc\">" + HtmlEscaped(description + ".") + "</desc>\n";
    for (double tick : ticks) {
        html += "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"" + Px(yOf(tick)) + "\" y2=\"" +
                Px(yOf(tick)) + "\"/>\n";
    }
    html += Frame();
    double slot = 100.0 / double(measured.size());
    for (size_t i = 0; i < measured.size(); ++i) {
        double metres = *measured[i]->averageFirstShotMetres;
        double y = yOf(metres / metresPerUnit);
        html += "<rect class=\"bar\" data-hole=\"" + std::to_string(measured[i]->hole) + "\" x=\"" +
                Percent(slot * (double(i) + 0.15)) + "\" y=\"" + Px(y) + "\" width=\"" +
                Percent(slot * 0.7) + "\" height=\"" + Px(kPlotBottom - y) + "\"><title>" +
                HtmlEscaped("Hole " + std::to_string(measured[i]->hole) + ": " +
                            LengthIn(unit, metres)) +
                "</title></rect>\n";
        // On a narrow page every other hole's number, where there are many.
        bool wide = measured.size() > 12 && i % 2 == 1;
        html += std::string("<text class=\"hole") + (wide ? " wide" : "") + "\" x=\"" +
                Percent(slot * (double(i) + 0.5)) + "\" y=\"" + Px(kPlotHeight - 8) +
                "\" text-anchor=\"middle\">" + std::to_string(measured[i]->hole) + "</text>\n";
    }
    html += "</svg>\n</div>\n</figure>\n";
    return html;
}

FilterChoices ChoicesOf(const std::vector<store::RoundRow> &rounds,
                        const std::vector<store::Course> &courses) {
    std::map<int32_t, std::string> names;
    for (const store::Course &course : courses) {
        names[course.courseId] = course.name;
    }
    std::set<int32_t> ids;
    std::set<std::string> players;
    for (const store::RoundRow &round : rounds) {
        ids.insert(round.courseId);
        if (!round.player.empty()) {
            players.insert(round.player);
        }
    }
    FilterChoices choices;
    for (int32_t id : ids) {
        choices.courses.emplace_back(id, names[id]);
    }
    choices.players.assign(players.begin(), players.end());
    return choices;
}

std::string FilterFormHtml(const std::string &action, const ListFilter &filter,
                           const FilterChoices &choices) {
    std::string html = "<form class=\"filter\" method=\"get\" action=\"" + HtmlEscaped(action) +
                       "\">\n<label>Course <select name=\"course\"><option value=\"\">all</option>";
    for (const auto &[id, name] : choices.courses) {
        std::string value = std::to_string(id);
        html += "<option value=\"" + value + "\"" +
                (filter.store.courseId == id ? " selected=\"selected\"" : "") + ">" +
                HtmlEscaped(name.empty() ? value : value + " " + name) + "</option>";
    }
    html += "</select></label>\n";
    std::vector<std::string> players = choices.players;
    if (filter.store.player &&
        std::find(players.begin(), players.end(), *filter.store.player) == players.end()) {
        players.push_back(*filter.store.player);
    }
    if (!players.empty()) {
        html += "<label>Player <select name=\"player\"><option value=\"\">all</option>";
        for (const std::string &player : players) {
            html += "<option value=\"" + HtmlEscaped(player) + "\"" +
                    (filter.store.player == player ? " selected=\"selected\"" : "") + ">" +
                    HtmlEscaped(player) + "</option>";
        }
        html += "</select></label>\n";
    }
    html += "<label>Last rounds <input type=\"number\" name=\"last\" min=\"1\" "
            "inputmode=\"numeric\" size=\"5\" value=\"" +
            (filter.store.last ? std::to_string(*filter.store.last) : std::string()) +
            "\"/></label>\n<label>From <input type=\"date\" name=\"from\" value=\"" +
            HtmlEscaped(filter.from) +
            "\"/></label>\n<label>To <input type=\"date\" name=\"to\" value=\"" +
            HtmlEscaped(filter.to) +
            "\"/></label>\n<button type=\"submit\">Show</button>\n</form>\n";
    return html;
}

} // namespace zentrav::history
