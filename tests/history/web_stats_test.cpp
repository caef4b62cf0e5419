// The statistics page's plots and form on their own: a line per length of round (9 and 18
// holes never joined), strokes gained a plot per length with a line per category, rounds
// without a time left out and said so, and a form that asks for the page again with every
// filter, the player's name escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/web_request.h"
#include "history/web_stats.h"

using namespace zentrav;
using namespace zentrav::history;

namespace {

int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The SVG of the plot of that class.
std::string Plot(const std::string &html, const std::string &name) {
    size_t at = html.find("class=\"plot " + name + "-plot\"");
    if (at == std::string::npos) {
        return "";
    }
    return html.substr(at, html.find("</svg>", at) - at);
}

constexpr int64_t kDay = 86400, kStart = 1714550400;

RoundFigures Figures(int64_t id, int day, int holes, int strokes) {
    RoundFigures figures;
    figures.id = id;
    figures.start = kStart + day * kDay;
    figures.holes = holes;
    figures.strokes = strokes;
    figures.toPar = strokes - (holes == 9 ? 36 : 72);
    figures.putts = holes == 9 ? 16 : 31;
    figures.greens = holes == 9 ? 3 : 8;
    figures.strokesGained = std::array<double, 4>{-0.5, -1.25, 0.3, 0.5};
    return figures;
}

} // namespace

TEST(StatsPlots, NineAndEighteenHolesNeverShareALine) {
    std::vector<RoundFigures> rounds = {Figures(1, 0, 18, 80), Figures(2, 1, 9, 41),
                                        Figures(3, 2, 18, 78), Figures(4, 3, 9, 40),
                                        Figures(5, 4, 18, 76)};
    RoundFigures untimed = Figures(6, 5, 18, 90);
    untimed.start.reset();
    rounds.push_back(untimed);
    std::string html = RoundPlotsHtml(rounds, TimeZone());
    for (const char *name : {"to-par", "strokes", "putts", "gir"}) {
        std::string plot = Plot(html, name);
        ASSERT_FALSE(plot.empty()) << name;
        // Three 18-hole rounds joined by two lines, two 9-hole rounds by one.
        EXPECT_EQ(Count(plot, "<circle class=\"point series-0\""), 3) << name;
        EXPECT_EQ(Count(plot, "<circle class=\"point series-1\""), 2) << name;
        EXPECT_EQ(Count(plot, "<line class=\"trend series-0\""), 2) << name;
        EXPECT_EQ(Count(plot, "<line class=\"trend series-1\""), 1) << name;
        EXPECT_EQ(plot.find("data-round-id=\"6\""), std::string::npos) << name;
    }
    EXPECT_NE(html.find("<li>" + std::string("<svg class=\"swatch\"")), std::string::npos);
    EXPECT_NE(html.find("18 holes</li>"), std::string::npos);
    EXPECT_NE(html.find("9 holes</li>"), std::string::npos);
    EXPECT_NE(html.find("1 round without a valid time is left out."), std::string::npos);
    // The score against par: E at 0, over par signed.
    EXPECT_NE(Plot(html, "to-par").find("2024-05-02, 9 holes: +5"), std::string::npos);
    // Strokes gained: a plot per length, a line per category.
    for (const char *name : {"sg-18", "sg-9"}) {
        std::string plot = Plot(html, name);
        ASSERT_FALSE(plot.empty()) << name;
        for (int series = 0; series < 4; ++series) {
            EXPECT_GT(Count(plot, "<circle class=\"point series-" + std::to_string(series)), 0)
                << name << " " << series;
        }
    }
    EXPECT_NE(Plot(html, "sg-18").find("off the tee: -0.5"), std::string::npos);
    EXPECT_NE(Plot(html, "sg-18").find("around the green: +0.3"), std::string::npos);
    // The dates: first, middle and last always, two more where the page is wide.
    std::string strokes = Plot(html, "strokes");
    EXPECT_EQ(Count(strokes, "<text class=\"date\""), 3);
    EXPECT_EQ(Count(strokes, "<text class=\"date wide\""), 2);
}

TEST(StatsPlots, WhatIsNotKnownIsSaidNotDrawn) {
    RoundFigures round = Figures(1, 0, 18, 80);
    round.toPar.reset();
    round.putts.reset();
    round.greens.reset();
    round.strokesGained.reset();
    std::string html = RoundPlotsHtml({round}, TimeZone());
    EXPECT_FALSE(Plot(html, "strokes").empty());
    for (const char *name : {"to-par", "putts", "gir", "sg-18"}) {
        EXPECT_TRUE(Plot(html, name).empty()) << name;
    }
    EXPECT_NE(html.find("Score to par needs the pars of the course"), std::string::npos);
    EXPECT_NE(html.find("Putts, greens in regulation and strokes gained need a map of the "
                        "course"),
              std::string::npos);
    // One round: one date, in the middle.
    EXPECT_EQ(Count(Plot(html, "strokes"), "<text class=\"date"), 1);
    EXPECT_NE(Plot(html, "strokes").find("x=\"50.00%\" y=\"212.0\" text-anchor=\"middle\""),
              std::string::npos);
}

TEST(StatsForm, AsksAgainWithEveryFilterAndThePlayerIsChecked) {
    store::RoundRow first, second;
    first.courseId = 1001;
    first.player = "Ann <\"A\">";
    second.courseId = 7;
    store::Course course;
    course.courseId = 1001;
    course.name = "Sea & Links";
    FilterChoices choices = ChoicesOf({first, second}, {course});
    ASSERT_EQ(choices.courses.size(), 2u);
    EXPECT_EQ(choices.players, (std::vector<std::string>{"Ann <\"A\">"}));

    WebRequest request;
    request.path = "/stats";
    request.query = {{"course", "1001"},
                     {"player", "Ann <\"A\">"},
                     {"last", "5"},
                     {"from", "2024-05-01"},
                     {"to", ""}};
    ListFilter filter = FilterOf(request);
    ASSERT_EQ(filter.problem, "");
    EXPECT_EQ(filter.store.player, "Ann <\"A\">");
    std::string form = FilterFormHtml("/stats", filter, choices);
    EXPECT_NE(form.find("<form class=\"filter\" method=\"get\" action=\"/stats\">"),
              std::string::npos);
    EXPECT_NE(form.find("<option value=\"7\">7</option><option value=\"1001\" "
                        "selected=\"selected\">1001 Sea &amp; Links</option>"),
              std::string::npos);
    EXPECT_NE(form.find("<option value=\"Ann &lt;&quot;A&quot;&gt;\" selected=\"selected\">"),
              std::string::npos);
    EXPECT_NE(form.find("name=\"last\" min=\"1\" inputmode=\"numeric\" size=\"5\" value=\"5\""),
              std::string::npos);
    EXPECT_NE(form.find("name=\"from\" value=\"2024-05-01\""), std::string::npos);
    EXPECT_EQ(form.find("<script"), std::string::npos);

    // A name no sync could have given is refused; an empty one means everybody.
    for (const std::string &bad : {std::string("a\x01"), std::string(65, 'x')}) {
        request.query = {{"player", bad}};
        EXPECT_NE(FilterOf(request).problem, "") << bad;
    }
    request.query = {{"player", ""}};
    EXPECT_FALSE(FilterOf(request).store.player);
}
