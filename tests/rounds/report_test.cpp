// The HTML report and the round KML of the four rounds of the fixture: their structure
// read back by xmllint's XPath, the escaping of what a store may hold, and what
// gpsbabel and ogrinfo read from the KML.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hand_rounds.h"
#include "rounds/gpx.h"
#include "rounds/osm_reader.h"
#include "rounds/report.h"
#include "rounds/roundmap_kml.h"
#include "rounds_test_support.h"
#include "support/command.h"
#include "support/scratch.h"

using namespace zentrav;
using zentrav_test::Quote;
using zentrav_test::RunCommand;

namespace {

std::vector<ReportRound> FixtureRounds() {
    std::string bytes = RecordFileBytes(kRounds);
    RecordRounds rounds;
    EXPECT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kOk);
    std::vector<ReportRound> reports;
    for (const Round &round : rounds.rounds) {
        reports.push_back({round, {}, nullptr});
    }
    return reports;
}

// The first round as the store would give it: an id, a course name that needs escaping
// and a par for each of its holes.
std::vector<ReportRound> StoredRounds() {
    std::vector<ReportRound> rounds = FixtureRounds();
    rounds[0].context.id = 7;
    rounds[0].context.courseName = "Sea <side> & \"Links\" 'O' \x01\xff";
    rounds[0].context.pars = {{1, 4}, {2, 5}};
    return rounds;
}

std::string Report(const std::vector<ReportRound> &rounds, LengthUnit unit = LengthUnit::kMetres) {
    std::string html;
    StringSink sink(html);
    ReportOptions options;
    options.unit = unit;
    options.generator = "zentrav test";
    WriteHtmlReport(sink, rounds, options);
    return html;
}

std::string Kml(const std::vector<ReportRound> &rounds) {
    std::string kml;
    StringSink sink(kml);
    ReportOptions options;
    options.title = "Rounds";
    WriteRoundsKml(sink, rounds, options);
    return kml;
}

struct Document {
    zentrav_test::ScratchDir folder;
    std::string path;
    explicit Document(const std::string &bytes, const std::string &name) : path(folder / name) {
        EXPECT_TRUE(zentrav_test::WriteFile(path, bytes));
    }
    // An XPath value of the document parsed as XML (the report is written so that it is).
    std::string XPath(const std::string &expression) const {
        auto run = RunCommand("xmllint --xpath " + Quote(expression) + " " + Quote(path));
        EXPECT_EQ(run.status, 0) << expression << "\n" << run.output;
        // xmllint ends a count or a string with a newline of its own.
        if (!run.output.empty() && run.output.back() == '\n') {
            run.output.pop_back();
        }
        return run.output;
    }
};

bool HaveXmllint() {
    return zentrav_test::HaveProgram("xmllint");
}

int MarksOf(const Hole &hole) {
    int marks = 0;
    for (const Position &position : hole.positions) {
        marks += OnMap(position);
    }
    return marks;
}

// Eighteen holes of par 4 (hole 7 a par 3) with the scores a card draws shapes for.
const int kStrokes[18] = {3, 2, 5, 6, 7, 4, 1, 9, 4, 4, 5, 3, 4, 4, 4, 4, 4, 4};

ReportRound EighteenHoles() {
    std::vector<TestEntry> entries;
    int32_t time = kMorning;
    uint16_t total = 0;
    for (int hole = 1; hole <= 18; ++hole) {
        for (int seq = 1; seq <= kStrokes[hole - 1]; ++seq) {
            time += 60;
            entries.push_back({time, 36.56f + 0.004f * float(hole), -121.95f + 0.0004f * float(seq),
                               1, 1001, static_cast<uint8_t>(hole), static_cast<uint8_t>(seq),
                               ++total});
        }
    }
    std::string bytes = RecordFileBytes(entries);
    RecordRounds rounds;
    EXPECT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kOk);
    ReportRound round;
    round.round = rounds.rounds.at(0);
    for (int hole = 1; hole <= 18; ++hole) {
        round.context.pars[hole] = hole == 7 ? 3 : 4;
    }
    return round;
}

// Round A of the hand-worked rounds over the map of its course.
ReportRound MappedRoundA() {
    RecordRounds rounds = hand_rounds::Rounds({hand_rounds::RoundA()});
    ReportRound round;
    round.round = rounds.rounds.at(0);
    round.map = std::make_shared<CourseMap>(hand_rounds::ReadCourse());
    return round;
}

} // namespace

TEST(Report, EscapesEveryTextAndMendsBytes) {
    EXPECT_EQ(HtmlEscaped("a<b>&\"c\"'d'"), "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;");
    // Control characters go, tabs become spaces, broken UTF-8 becomes U+FFFD.
    EXPECT_EQ(HtmlEscaped(std::string("x\x01y\tz\x7f", 6)), "xy z");
    EXPECT_EQ(HtmlEscaped("\xc3\xa9\xff\xc3"), "\xc3\xa9\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(HtmlEscaped("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // overlong '/'
    EXPECT_EQ(HtmlEscaped("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

    std::string html = Report(StoredRounds());
    EXPECT_EQ(html.find("<side>"), std::string::npos);
    EXPECT_NE(html.find("Sea &lt;side&gt; &amp; &quot;Links&quot; &#39;O&#39; \xEF\xBF\xBD"),
              std::string::npos);
}

TEST(Report, RefersToNothingOutsideItself) {
    std::string html = Report(StoredRounds());
    for (const char *scheme : {"http:", "https:", "ftp:", "//", "src=", "href=", "url(", "@import",
                               "<script", "<link"}) {
        EXPECT_EQ(html.find(scheme), std::string::npos) << scheme;
    }
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(html.find("@media print"), std::string::npos);
}

TEST(Report, ScorecardMapsAndTotalsInTheirPlaces) {
    if (!HaveXmllint()) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    std::vector<ReportRound> rounds = StoredRounds();
    Document doc(Report(rounds), "report.html");
    EXPECT_EQ(doc.XPath("count(//section[@class='round'])"), std::to_string(rounds.size()));
    EXPECT_EQ(doc.XPath("string(//section[1]/@data-round-id)"), "7");
    EXPECT_EQ(doc.XPath("count(//section[2]/@data-round-id)"), "0");
    // Every table has its header row, every row its header cell.
    EXPECT_EQ(doc.XPath("count(//table[not(thead/tr/th[@scope='col'])])"), "0");
    EXPECT_EQ(doc.XPath("count(//tbody/tr[not(th[@scope='row'])])"), "0");
    // Without a map no lie is known: the legend says what the red first mark is.
    EXPECT_EQ(doc.XPath("count(//section[1]//ul[@class='legend']/li[.='the first stroke']"
                        "/svg/circle[@class='mark first lie-unknown'])"),
              "1");

    for (size_t r = 0; r < rounds.size(); ++r) {
        std::string section = "//section[" + std::to_string(r + 1) + "]";
        const Round &round = rounds[r].round;
        EXPECT_EQ(
            doc.XPath("count(" + section + "//table[@class='scorecard']/tbody/tr[@data-hole])"),
            std::to_string(round.holes.size()));
        EXPECT_EQ(doc.XPath("string(" + section + "//tfoot//td[@class='strokes'])"),
                  std::to_string(round.totalStrokes));
        for (const Hole &hole : round.holes) {
            std::string row =
                section + "//tbody/tr[@data-hole='" + std::to_string(hole.number) + "']";
            std::string map =
                section + "//figure[@data-hole='" + std::to_string(hole.number) + "']";
            EXPECT_EQ(doc.XPath("string(" + row + "/td[@class='strokes'])"),
                      std::to_string(hole.strokes));
            EXPECT_EQ(doc.XPath("count(" + row + "//li)"), std::to_string(hole.positions.size()));
            // One mark per position with a fix, the first of them marked as such, a line
            // between each two, and a length on each line whose shot was measured.
            int marks = MarksOf(hole);
            EXPECT_EQ(doc.XPath("count(" + map + "//*[local-name()='circle'])"),
                      std::to_string(marks));
            EXPECT_EQ(
                doc.XPath("count(" + map + "//*[local-name()='circle'][contains(@class,'first')])"),
                marks > 0 ? "1" : "0");
            EXPECT_EQ(doc.XPath("count(" + map +
                                "//*[local-name()='line'][contains(@class,'shot-line')])"),
                      std::to_string(marks > 0 ? marks - 1 : 0));
            // Each mark's stroke number, at the mark or in a note that gathers it.
            for (const Position &position : hole.positions) {
                if (OnMap(position)) {
                    std::string stroke = std::to_string(position.seq);
                    EXPECT_EQ(doc.XPath("count(" + map + "//*[local-name()='text'][@data-stroke='" +
                                        stroke + "'][@class='stroke'] | " + map +
                                        "//*[local-name()='text'][contains(concat(' ', "
                                        "@data-strokes, ' '), ' " +
                                        stroke + " ')])"),
                              "1")
                        << map << " stroke " << stroke;
                }
            }
            // A text alternative for the map.
            EXPECT_EQ(doc.XPath("count(" + map +
                                "/*[local-name()='svg'][@role='img']/*[local-name()='desc'])"),
                      "1");
            int left = static_cast<int>(hole.positions.size()) - marks;
            EXPECT_EQ(doc.XPath("count(" + map + "//span[@data-left-out='" + std::to_string(left) +
                                "'])"),
                      left > 0 ? "1" : "0");
        }
    }
    // Round 7 (the first): hole 1 begun without a fix; hole 2 with a latitude of 95.
    EXPECT_EQ(doc.XPath("string(//section[1]//figure[@data-hole='1']//span[@class='left-out'])"),
              "1 position without a fix is left out of the map.");
    EXPECT_EQ(doc.XPath("string(//section[1]//figure[@data-hole='2']//span[@class='left-out'])"),
              "1 position at an impossible place is left out of the map.");
    EXPECT_EQ(doc.XPath("string(//section[1]//figure[@data-hole='1']/figcaption)"),
              "Hole 1, par 4: 4 strokes, par. 1 position without a fix is left out of the map. "
              "Strokes 3 and 4, too close together to label apart, share one label: 2 strokes, "
              "the first 2.9 m from the last.");
    EXPECT_EQ(doc.XPath("string(//section[1]//tbody/tr[1]/td[@class='par'])"), "4");
    EXPECT_EQ(doc.XPath("string(//section[1]//tbody/tr[1]/td[@class='score'])"), "E");
    EXPECT_EQ(doc.XPath("string(//section[1]//tbody/tr[2]/td[@class='score'])"), "E");
    EXPECT_EQ(doc.XPath("string(//section[1]//tfoot//td[@class='par'])"), "9");
    EXPECT_EQ(doc.XPath("string(//section[1]//tfoot//td[@class='score'])"), "E");
    // Without a course: no par, no score.
    EXPECT_EQ(doc.XPath("string(//section[2]//tbody/tr[1]/td[@class='score'])"), "-");
    EXPECT_EQ(doc.XPath("string(//section[1]/p[@class='when'])"),
              "2024-05-01, 08:00:00 to 08:25:00 (UTC)");
    // The shot from stroke 2 of hole 1: its length in the list and on its line.
    std::string metres =
        doc.XPath("string(//section[1]//tbody/tr[1]//li[@data-stroke='2']/@data-metres)");
    ASSERT_FALSE(metres.empty());
    EXPECT_EQ(doc.XPath("string(//section[1]//tbody/tr[1]//li[@data-stroke='2'])"),
              "2: " + metres + " m");
    EXPECT_EQ(doc.XPath("count(//section[1]//figure[@data-hole='1']//*[local-name()='text'][.='" +
                        metres + " m'])"),
              "1");
    EXPECT_EQ(doc.XPath("string(//section[1]//tbody/tr[1]//li[@data-stroke='1'])"), "1: no fix");
}

TEST(Report, LengthsInYards) {
    std::vector<ReportRound> rounds = FixtureRounds();
    const Position &shot = rounds[0].round.holes[0].positions[1];
    ASSERT_TRUE(shot.shotMetres);
    std::string html = Report(rounds, LengthUnit::kYards);
    EXPECT_NE(html.find(">2: " + CNumber(*shot.shotMetres / kMetresPerYard, 1) + " yd</li>"),
              std::string::npos);
    EXPECT_NE(html.find("shot lengths in yd"), std::string::npos);
}

TEST(Report, ReadByXmllintAsHtml) {
    if (!HaveXmllint()) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    // The rounds of the fixture, and a round drawn over its course's map with a name
    // that needs escaping.
    std::vector<ReportRound> mapped = {MappedRoundA()};
    CourseMap named = *mapped[0].map;
    named.name = "Null <Links> & \"Co\"";
    mapped[0].map = std::make_shared<CourseMap>(named);
    for (const auto &rounds : {StoredRounds(), mapped}) {
        Document doc(Report(rounds), "report.html");
        // Strict XML, and the HTML parser: libxml2's knows HTML 4 only, so it names the
        // newer elements (section, svg, ...) and nothing else.
        auto xml = RunCommand("xmllint --noout " + Quote(doc.path));
        EXPECT_EQ(xml.status, 0) << xml.output;
        EXPECT_EQ(xml.output, "");
        auto html = RunCommand("xmllint --html --noout " + Quote(doc.path));
        std::string other;
        std::string output = html.output;
        size_t at = 0;
        while (at < output.size()) {
            size_t end = output.find('\n', at);
            std::string line = output.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? output.size() : end + 1;
            // "HTML parser error : Tag section invalid" (no std::regex: GCC 12's warnings
            // under the sanitizers).
            size_t tag = line.find("HTML parser error : Tag ");
            bool newTag = tag != std::string::npos && line.size() > 8 &&
                          line.compare(line.size() - 8, 8, " invalid") == 0 &&
                          line.find(' ', tag + 24) == line.size() - 8;
            if (line.find("HTML parser error") != std::string::npos && !newTag) {
                other += line + "\n";
            }
        }
        EXPECT_EQ(other, "");
    }
}

TEST(RoundKml, FoldersLinesAndShots) {
    if (!HaveXmllint()) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    std::vector<ReportRound> rounds = StoredRounds();
    std::string kml = Kml(rounds);
    EXPECT_EQ(kml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n",
                        0),
              0u);
    Document doc(kml, "rounds.kml");
    auto xml = RunCommand("xmllint --noout " + Quote(doc.path));
    EXPECT_EQ(xml.status, 0) << xml.output;
    auto count = [&](const std::string &path) { return doc.XPath("count(" + path + ")"); };
    const std::string folder = "*[local-name()='Folder']";
    EXPECT_EQ(count("/*/*/" + folder), std::to_string(rounds.size()));
    EXPECT_EQ(doc.XPath("string(/*/*/" + folder + "[1]/*[local-name()='name'])"),
              "Round 7 · Sea <side> & \"Links\" 'O' \xEF\xBF\xBD (course 1001)");
    for (size_t r = 0; r < rounds.size(); ++r) {
        std::string round = "/*/*/" + folder + "[" + std::to_string(r + 1) + "]";
        EXPECT_EQ(count(round + "/" + folder), std::to_string(rounds[r].round.holes.size()));
        size_t h = 0;
        for (const Hole &hole : rounds[r].round.holes) {
            std::string holeFolder = round + "/" + folder + "[" + std::to_string(++h) + "]";
            int marks = MarksOf(hole);
            EXPECT_EQ(count(holeFolder + "//*[local-name()='LineString']"), marks >= 2 ? "1" : "0");
            EXPECT_EQ(count(holeFolder + "//*[local-name()='Point']"), std::to_string(marks));
        }
    }
    // Stroke 2 of hole 1 of the first round: its number and length.
    const Position &shot = rounds[0].round.holes[0].positions[1];
    EXPECT_EQ(doc.XPath("string(/*/*/" + folder + "[1]/" + folder +
                        "[1]/*[local-name()='Placemark'][*[local-name()='name']='Stroke 2']/"
                        "*[local-name()='description'])"),
              "Stroke 2 of 4, " + CNumber(*shot.shotMetres, 1) + " m");
    // The first position of the fixture has no fix: its place is nowhere in the file
    // with the time it was recorded at.
    EXPECT_EQ(kml.find("2024-05-01T08:00:00Z</when>"), std::string::npos);
}

TEST(RoundKml, ReadByGpsbabelWithATrackPerHole) {
    if (!zentrav_test::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing (.ci/install-deps)";
    }
    std::vector<ReportRound> rounds = FixtureRounds();
    Document doc(Kml(rounds), "rounds.kml");
    auto run = RunCommand("gpsbabel -i kml -f " + Quote(doc.path) +
                          " -o unicsv,utc=0 -F - && "
                          "gpsbabel -t -i kml -f " +
                          Quote(doc.path) + " -o gpx -F " + Quote(doc.path + ".gpx"));
    ASSERT_EQ(run.status, 0) << run.output;
    std::string gpx = zentrav_test::ReadFile(doc.path + ".gpx");
    int tracks = 0, trackPoints = 0, waypoints = 0;
    for (const ReportRound &round : rounds) {
        for (const Hole &hole : round.round.holes) {
            int marks = MarksOf(hole);
            waypoints += marks;
            if (marks >= 2) {
                ++tracks;
                trackPoints += marks;
            }
        }
    }
    auto occurrences = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(occurrences(gpx, "<trk>"), tracks);
    EXPECT_EQ(occurrences(gpx, "<trkpt "), trackPoints);
    // unicsv: a header line and a line per waypoint; none at a place without a fix.
    EXPECT_EQ(occurrences(run.output, "\n") - 1, waypoints) << run.output;
    EXPECT_EQ(run.output.find("95.0"), std::string::npos);
}

TEST(RoundKml, ReadByOgrinfo) {
    if (!zentrav_test::HaveProgram("ogrinfo")) {
        GTEST_SKIP() << "ogrinfo missing (.ci/install-deps: gdal-bin)";
    }
    std::vector<ReportRound> rounds = FixtureRounds();
    Document doc(Kml(rounds), "rounds.kml");
    auto run = RunCommand("ogrinfo -ro -al -q " + Quote(doc.path));
    ASSERT_EQ(run.status, 0) << run.output;
    int points = 0, lines = 0;
    for (const ReportRound &round : rounds) {
        for (const Hole &hole : round.round.holes) {
            int marks = MarksOf(hole);
            points += marks;
            lines += marks >= 2;
        }
    }
    // Geometries are listed one a line, indented: "  POINT Z (...)", "  LINESTRING Z (...)".
    auto count = [&](const std::string &kind) {
        int n = 0;
        for (const char *form : {" (", " Z ("}) {
            std::string what = "  " + kind + form;
            for (size_t at = run.output.find(what); at != std::string::npos;
                 at = run.output.find(what, at + 1)) {
                ++n;
            }
        }
        return n;
    };
    EXPECT_EQ(count("POINT"), points) << run.output;
    EXPECT_EQ(count("LINESTRING"), lines) << run.output;
}

TEST(Report, TheCardsNinesAddUpAndItsShapesSayTheirNames) {
    if (!HaveXmllint()) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    Document doc(Report({EighteenHoles()}), "card.html");
    const std::string card = "//table[@class='scorecard']";
    EXPECT_EQ(doc.XPath("count(" + card + "/tbody/tr[@data-hole])"), "18");
    // Out after hole 9, In after hole 18, the total below.
    EXPECT_EQ(doc.XPath("string(" + card + "/tbody/tr[10]/th)"), "Out");
    EXPECT_EQ(doc.XPath("string(" + card + "/tbody/tr[20]/th)"), "In");
    int front = 0, back = 0;
    for (int hole = 1; hole <= 18; ++hole) {
        (hole <= 9 ? front : back) += kStrokes[hole - 1];
    }
    auto cell = [&](const std::string &row, const char *column) {
        return doc.XPath("string(" + card + row + "/td[@class='" + column + "'])");
    };
    EXPECT_EQ(cell("/tbody/tr[@data-nine='out']", "strokes"), std::to_string(front));
    EXPECT_EQ(cell("/tbody/tr[@data-nine='in']", "strokes"), std::to_string(back));
    EXPECT_EQ(cell("/tfoot/tr", "strokes"), std::to_string(front + back));
    EXPECT_EQ(cell("/tbody/tr[@data-nine='out']", "par"), "35");
    EXPECT_EQ(cell("/tbody/tr[@data-nine='in']", "par"), "36");
    EXPECT_EQ(cell("/tfoot/tr", "par"), "71");
    EXPECT_EQ(cell("/tfoot/tr", "score"), "+" + std::to_string(front + back - 71));
    // Circles under par, squares over it, doubled for two or more; each score's name for
    // those who cannot see the shape, in the cell beside it.
    struct Shape {
        int hole;
        const char *shape, *score;
    };
    for (const Shape &want :
         {Shape{1, "shape birdie", "-1 (birdie)"}, Shape{2, "shape eagle", "-2 (eagle)"},
          Shape{3, "shape bogey", "+1 (bogey)"}, Shape{4, "shape double", "+2 (double bogey)"},
          Shape{5, "shape double", "+3 (triple bogey)"}, Shape{6, "", "E"},
          Shape{7, "shape eagle", "-2 (hole in one)"},
          Shape{8, "shape double", "+5 (5 over par)"}}) {
        std::string row = "/tbody/tr[@data-hole='" + std::to_string(want.hole) + "']";
        EXPECT_EQ(doc.XPath("string(" + card + row + "/td[@class='strokes']/span/@class)"),
                  want.shape)
            << want.hole;
        EXPECT_EQ(cell(row, "score"), want.score) << want.hole;
        EXPECT_EQ(cell(row, "strokes"), std::to_string(kStrokes[want.hole - 1]));
    }
    EXPECT_EQ(doc.XPath("string(//figure[@data-hole='2']/figcaption)"),
              "Hole 2, par 4: 2 strokes, an eagle.");
    EXPECT_EQ(doc.XPath("string(//figure[@data-hole='5']/figcaption)"),
              "Hole 5, par 4: 7 strokes, a triple bogey.");
    // Without a map nothing knows putts, greens, fairways or strokes gained.
    EXPECT_EQ(doc.XPath("count(//th[.='Putts'] | //td[@class='putts'] | //td[@class='sg'])"), "0");
}

TEST(Report, OverTheCourseMapTheCardHasPuttsGreensFairwaysAndStrokesGained) {
    if (!HaveXmllint()) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    Document doc(Report({MappedRoundA()}), "mapped.html");
    EXPECT_EQ(doc.XPath("count(//li[.='the first stroke'])"), "0"); // its lie is the tee
    const std::string card = "//table[@class='scorecard']";
    // Round A: 4, 3, 6 strokes; 2, 1, 2 putts; the green of hole 1 hit in regulation; the fairway
    // of hole 1 hit, that of hole 3 missed (hole 2 is a par 3); strokes gained from the
    // hand-worked figures.
    struct Row {
        const char *putts, *gir, *fairway, *sg;
    };
    const Row rows[3] = {
        {"2", "yes", "yes", "-0.01"}, {"1", "no", "-", "+0.05"}, {"2", "no", "no", "-1.46"}};
    for (int hole = 1; hole <= 3; ++hole) {
        std::string row = card + "/tbody/tr[@data-hole='" + std::to_string(hole) + "']";
        const Row &want = rows[hole - 1];
        EXPECT_EQ(doc.XPath("string(" + row + "/td[@class='putts'])"), want.putts) << hole;
        EXPECT_EQ(doc.XPath("string(" + row + "/td[@class='gir'])"), want.gir) << hole;
        EXPECT_EQ(doc.XPath("string(" + row + "/td[@class='fairway'])"), want.fairway) << hole;
        EXPECT_EQ(doc.XPath("string(" + row + "/td[@class='sg'])"), want.sg) << hole;
    }
    EXPECT_EQ(doc.XPath("string(" + card + "/tfoot/tr/td[@class='putts'])"), "5");
    EXPECT_EQ(doc.XPath("string(" + card + "/tfoot/tr/td[@class='gir'])"), "1/3");
    EXPECT_EQ(doc.XPath("string(" + card + "/tfoot/tr/td[@class='fairway'])"), "1/2");
    EXPECT_EQ(doc.XPath("string(" + card + "/tfoot/tr/td[@class='sg'])"), "-1.42");
    // The map's name, escaped, and a hole's row beside its map.
    EXPECT_NE(doc.XPath("string(//p[@class='map-note'])").find("over the map of Null Links"),
              std::string::npos);
    EXPECT_EQ(doc.XPath("string(//figure[@data-hole='3']/dl/div[@class='putts']/dd)"), "2");
}
