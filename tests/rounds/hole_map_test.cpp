// The hole maps of the report read back from their SVG: no label covers another label, a
// mark or a line (measured as the placer measures text), every stroke is named, the
// course's areas and pin lie under the shots, every hole of a round is at one scale, and
// the caption says in sentences what the map gathered or left out. The browser test
// measures the same in Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hand_rounds.h"
#include "rounds/hole_map.h"
#include "rounds/label_placer.h"
#include "rounds/osm_reader.h"
#include "rounds/report.h"
#include "rounds/shot_analysis.h"
#include "rounds_test_support.h"

using namespace zentrav;
using namespace hand_rounds;

namespace {

using Rect = zentrav::Box;

// An attribute of the element that starts at `at`.
std::string AttributeOf(const std::string &svg, size_t at, const std::string &name) {
    size_t end = svg.find('>', at);
    std::string key = " " + name + "=\"";
    size_t found = svg.find(key, at);
    if (found == std::string::npos || found > end) {
        return "";
    }
    size_t from = found + key.size();
    return svg.substr(from, svg.find('"', from) - from);
}

double Number(const std::string &svg, size_t at, const std::string &name) {
    return std::stod(AttributeOf(svg, at, name));
}

// Every element of the SVG that starts with `open` ("<text ").
std::vector<size_t> Elements(const std::string &svg, const std::string &open) {
    std::vector<size_t> found;
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        found.push_back(at);
    }
    return found;
}

struct Drawn {
    struct Label {
        std::string cls, text, stroke, strokes;
        Rect box;
    };
    std::vector<Label> labels;
    std::map<std::string, Rect> marks; // by stroke
    std::vector<Segment> lines;        // shots and leaders
    std::string scale;
    double scaleUnits = 0; // the scale bar's length in drawing units
};

Drawn Read(const std::string &svg) {
    Drawn drawn;
    for (size_t at : Elements(svg, "<text ")) {
        std::string cls = AttributeOf(svg, at, "class");
        size_t from = svg.find('>', at) + 1;
        std::string text = svg.substr(from, svg.find("</text>", from) - from);
        if (cls == "scale") {
            drawn.scale = text;
        }
        if (cls != "stroke" && cls != "length" && cls != "stroke-group") {
            continue;
        }
        double font = cls == "stroke" ? 13.5 : 12.5;
        drawn.labels.push_back(
            {cls, text, AttributeOf(svg, at, "data-stroke"), AttributeOf(svg, at, "data-strokes"),
             TextBox(text, font, Number(svg, at, "x"), Number(svg, at, "y"), cls != "length")});
    }
    for (size_t at : Elements(svg, "<circle ")) {
        double x = Number(svg, at, "cx"), y = Number(svg, at, "cy"), r = Number(svg, at, "r");
        drawn.marks[AttributeOf(svg, at, "data-stroke")] = Rect{x - r, y - r, x + r, y + r};
    }
    for (size_t at : Elements(svg, "<line ")) {
        std::string cls = AttributeOf(svg, at, "class");
        if (cls.rfind("shot-line", 0) == 0 || cls == "leader") {
            drawn.lines.push_back({{Number(svg, at, "x1"), Number(svg, at, "y1")},
                                   {Number(svg, at, "x2"), Number(svg, at, "y2")}});
        }
    }
    for (size_t at : Elements(svg, "<rect class=\"scale-")) {
        drawn.scaleUnits += Number(svg, at, "width");
    }
    return drawn;
}

// No label over another, a mark or a line; every mark named by its number or a note.
void ExpectReadable(const Drawn &drawn, const std::string &where) {
    const auto &labels = drawn.labels;
    std::set<std::string> named;
    for (size_t i = 0; i < labels.size(); ++i) {
        for (size_t k = i + 1; k < labels.size(); ++k) {
            EXPECT_FALSE(labels[i].box.overlaps(labels[k].box))
                << where << ": " << labels[i].text << " over " << labels[k].text;
        }
        for (const auto &[stroke, mark] : drawn.marks) {
            EXPECT_FALSE(labels[i].box.overlaps(mark))
                << where << ": " << labels[i].text << " over the mark of stroke " << stroke;
        }
        for (const Segment &line : drawn.lines) {
            EXPECT_FALSE(Crosses(line, labels[i].box))
                << where << ": " << labels[i].text << " on a line";
        }
        if (labels[i].cls == "stroke") {
            named.insert(labels[i].stroke);
        }
        for (size_t at = 0, end; at < labels[i].strokes.size(); at = end + 1) {
            end = labels[i].strokes.find(' ', at);
            end = end == std::string::npos ? labels[i].strokes.size() : end;
            named.insert(labels[i].strokes.substr(at, end - at));
        }
    }
    for (const auto &[stroke, mark] : drawn.marks) {
        EXPECT_EQ(named.count(stroke), 1u) << where << ": stroke " << stroke << " has no label";
    }
    EXPECT_FALSE(drawn.scale.empty()) << where << ": no scale bar";
}

struct RoundMaps {
    std::vector<HoleMapDrawing> holes;
    double scale = 0;
};

RoundMaps Draw(const Round &round, const RoundFacts &facts, const CourseMap *map,
               LengthUnit unit = LengthUnit::kMetres) {
    std::vector<HoleMapInput> inputs;
    std::vector<double> fits;
    for (size_t i = 0; i < round.holes.size(); ++i) {
        inputs.push_back({&round.holes[i], &facts.holes[i], map, facts.holes[i].mapped, {}});
        fits.push_back(HoleFitScale(inputs.back()));
    }
    RoundMaps maps;
    maps.scale = SharedMapScale(fits);
    for (size_t i = 0; i < inputs.size(); ++i) {
        maps.holes.push_back(DrawHoleMap(inputs[i], maps.scale, unit, "h" + std::to_string(i)));
    }
    return maps;
}

// The last strokes of hole 1 within 2 m of each other: three putts from 6, 4 and 1 ft.
std::vector<Stroke> CrowdedGreen() {
    return {
        {1, 1, Tee(1)},         {1, 2, From(1, 180, 150 * kYard)},
        {1, 3, OnGreen(1, 6)},  {1, 4, OnGreen(1, 4)},
        {1, 5, OnGreen(1, 1)},  {2, 1, Tee(2)},
        {2, 2, OnGreen(2, 30)}, {2, 3, OnGreen(2, 2)},
    };
}

} // namespace

TEST(HoleMap, LabelsCoverNothingOverTheCourseAndOverPlainGround) {
    CourseMap map = ReadCourse();
    const std::vector<std::pair<const char *, std::vector<Stroke>>> rounds = {
        {"round A", RoundA()}, {"round B", RoundB()}, {"a crowded green", CrowdedGreen()}};
    for (const auto &[name, strokes] : rounds) {
        RecordRounds cut = Rounds({strokes});
        ASSERT_EQ(cut.rounds.size(), 1u);
        const Round &round = cut.rounds[0];
        for (const CourseMap *over : std::vector<const CourseMap *>{&map, nullptr}) {
            RoundFacts facts = AnalyseRound(round, over, *FindBaseline(""));
            RoundMaps maps = Draw(round, facts, over);
            for (size_t h = 0; h < round.holes.size(); ++h) {
                std::string where = std::string(name) + (over ? " over the map" : " plain") +
                                    ", hole " + std::to_string(round.holes[h].number);
                Drawn drawn = Read(maps.holes[h].svg);
                EXPECT_EQ(drawn.marks.size(), round.holes[h].positions.size()) << where;
                ExpectReadable(drawn, where);
                // Over the map its own green and the pin under the shots.
                EXPECT_EQ(maps.holes[h].svg.find("class=\"feature green own\"") !=
                              std::string::npos,
                          over != nullptr)
                    << where;
                EXPECT_EQ(maps.holes[h].svg.find("<g class=\"pin\">") != std::string::npos,
                          over != nullptr)
                    << where;
            }
        }
    }
}

TEST(HoleMap, TheLastThreeStrokesWithinTwoMetresShareOneLabel) {
    CourseMap map = ReadCourse();
    RecordRounds cut = Rounds({CrowdedGreen()});
    const Round &round = cut.rounds[0];
    const Hole &hole = round.holes[0];
    double spread = 0;
    for (size_t a = 2; a < 5; ++a) {
        for (size_t b = 2; b < 5; ++b) {
            spread = std::max(
                spread, GeodesicMetres(hole.positions[a].latitude, hole.positions[a].longitude,
                                       hole.positions[b].latitude, hole.positions[b].longitude));
        }
    }
    ASSERT_LT(spread, 2);
    // Over the map they are putts, the first from 6 ft; without it, strokes within 1.5 m.
    RoundFacts facts = AnalyseRound(round, &map, *FindBaseline(""));
    HoleMapDrawing mapped = Draw(round, facts, &map).holes[0];
    auto group = [](const Drawn &drawn) {
        for (const auto &label : drawn.labels) {
            if (label.cls == "stroke-group") {
                return label;
            }
        }
        return Drawn::Label{};
    };
    Drawn drawn = Read(mapped.svg);
    // Two numbers, the lengths of the two shots, and the note.
    EXPECT_EQ(drawn.labels.size(), 5u);
    EXPECT_EQ(group(drawn).text, "3\xE2\x80\x93"
                                 "5: 3 putts, 1.8 m");
    EXPECT_EQ(group(drawn).strokes, "3 4 5");

    EXPECT_EQ(mapped.notes, "Strokes 3 to 5, too close together to label apart, share one "
                            "label: 3 putts, the first from 1.8 m.");
    RoundFacts plain = AnalyseRound(round, nullptr, *FindBaseline(""));
    drawn = Read(Draw(round, plain, nullptr).holes[0].svg);
    EXPECT_EQ(group(drawn).text, "3\xE2\x80\x93"
                                 "5: 3 strokes, 1.5 m");
    // The lengths of the putts are in the scorecard; on the map only those of the long
    // shots, beside their lines.
    std::vector<std::string> lengths;
    for (const auto &label : drawn.labels) {
        if (label.cls == "length") {
            lengths.push_back(label.stroke);
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::string>{"1", "2"}));
}

TEST(HoleMap, EveryHoleOfARoundAtOneScaleAndLiesAsTheAnalysisHasThem) {
    CourseMap map = ReadCourse();
    RecordRounds cut = Rounds({RoundA()});
    const Round &round = cut.rounds[0];
    RoundFacts facts = AnalyseRound(round, &map, *FindBaseline(""));
    for (LengthUnit unit : {LengthUnit::kMetres, LengthUnit::kYards}) {
        RoundMaps maps = Draw(round, facts, &map, unit);
        double perMetre = 0;
        for (size_t h = 0; h < round.holes.size(); ++h) {
            Drawn drawn = Read(maps.holes[h].svg);
            double length = std::stod(drawn.scale);
            double metres = unit == LengthUnit::kYards ? length * kMetresPerYard : length;
            EXPECT_EQ(drawn.scale.substr(drawn.scale.size() - 2),
                      unit == LengthUnit::kYards ? "yd" : " m");
            if (h == 0) {
                perMetre = drawn.scaleUnits / metres;
            }
            EXPECT_NEAR(drawn.scaleUnits / metres, perMetre, 0.01) << "hole " << h + 1;
            EXPECT_NEAR(perMetre, maps.scale, 0.01);
            EXPECT_EQ(maps.holes[h].notes.find("smaller scale"), std::string::npos);
            for (size_t s = 0; s < facts.holes[h].shots.size(); ++s) {
                EXPECT_NE(
                    maps.holes[h].svg.find(" " + LieClass(facts.holes[h].shots[s].lie) + "\" cx="),
                    std::string::npos);
            }
        }
    }
    // The 180-yard par 3 looks shorter than the 520-yard par 5: its frame is smaller.
    auto height = [](const std::string &svg) {
        size_t box = svg.find("viewBox=\"0 0 360 ");
        return std::stod(svg.substr(box + 17));
    };
    RoundMaps maps = Draw(round, facts, &map);
    EXPECT_LT(height(maps.holes[1].svg), height(maps.holes[2].svg));
}

TEST(HoleMap, AHoleTooLargeForTheRoundsScaleKeepsItsOwnAndSaysSo) {
    // Hole 2's second position lies 3 km away (a position from the drive home): the map of
    // hole 2 is drawn smaller; the others keep the round's scale.
    std::vector<Stroke> strokes = RoundB();
    strokes[5].at = From(2, 0, 3000);
    RecordRounds cut = Rounds({strokes});
    const Round &round = cut.rounds[0];
    RoundFacts facts = AnalyseRound(round, nullptr, *FindBaseline(""));
    RoundMaps maps = Draw(round, facts, nullptr);
    EXPECT_EQ(maps.holes[0].notes.find("smaller scale"), std::string::npos);
    EXPECT_NE(maps.holes[1].notes.find("Drawn at a smaller scale than the other holes, to fit."),
              std::string::npos);
    EXPECT_LT(Read(maps.holes[1].svg).scaleUnits / std::stod(Read(maps.holes[1].svg).scale),
              maps.scale);
    for (const HoleMapDrawing &drawing : maps.holes) {
        ExpectReadable(Read(drawing.svg), "the far hole's round");
    }
}

TEST(HoleMap, ACourseFilesTeeAndGreenWhereNoMapIsKept) {
    RecordRounds cut = Rounds({RoundA()});
    const Round &round = cut.rounds[0];
    RoundFacts facts = AnalyseRound(round, nullptr, *FindBaseline(""));
    HoleMapInput input{&round.holes[0], &facts.holes[0], nullptr, nullptr, {Tee(1), kPins[0]}};
    HoleMapDrawing drawing = DrawHoleMap(input, HoleFitScale(input), LengthUnit::kMetres, "h");
    EXPECT_NE(drawing.svg.find("<rect class=\"tee-mark\""), std::string::npos);
    EXPECT_NE(drawing.svg.find("<title>The green, as the course file places it</title>"),
              std::string::npos);
    EXPECT_EQ(drawing.svg.find("class=\"feature"), std::string::npos);
    ExpectReadable(Read(drawing.svg), "hole 1 with its course file");
}

TEST(LabelPlacer, TakesTheFirstFreeSpotAndRefusesWhenNoneIs) {
    LabelPlacer placer(100, 60, 2);
    const Rect mark{40, 20, 60, 40};
    placer.AddObstacle(mark);
    placer.AddObstacle(Segment{{0, 10}, {100, 10}}, 1);
    // The first spot covers the mark: the second, touching it, is taken.
    auto first = placer.Place({{Rect{45, 25, 65, 35}, {}}, {Rect{20, 25, 40, 35}, {}}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->box.left, 20);
    // The same place again, one on the line, one beyond the edge: all refused.
    EXPECT_FALSE(placer.Place({{Rect{20, 25, 40, 35}, {}}}));
    EXPECT_FALSE(placer.Place({{Rect{70, 5, 90, 15}, {}}}));
    EXPECT_FALSE(placer.Place({{Rect{90, 40, 110, 50}, {}}}));
    // A leader passes through the mark it names only, never through a label.
    LabelSpot led{Rect{70, 40, 90, 50}, Segment{{50, 30}, {70, 45}}};
    EXPECT_FALSE(placer.Free(led));
    EXPECT_TRUE(placer.Free(led, {mark}));
    EXPECT_FALSE(placer.Free({Rect{2, 40, 12, 50}, Segment{{30, 30}, {10, 45}}}, {mark}));

    // Around a point: eight places beside it, right of it first, then rings with leaders.
    std::vector<LabelSpot> beside = LabelPlacer::Around({50, 30}, 4, 20, 10, false);
    ASSERT_EQ(beside.size(), 8u);
    EXPECT_EQ(beside[0].box.left, 54);
    EXPECT_EQ(beside[0].box.top, 25);
    std::vector<LabelSpot> all = LabelPlacer::Around({50, 30}, 4, 20, 10, true);
    ASSERT_GT(all.size(), 8u);
    EXPECT_FALSE(all[7].leader);
    EXPECT_TRUE(all[8].leader);
    // A wide label (a gathered note) set beside a point, diagonally too, comes no nearer
    // than the clearance and no further than it along its direction: never a label's
    // width away without a leader.
    for (const LabelSpot &spot : LabelPlacer::Around({180, 100}, 10, 150, 13, false)) {
        double dx = std::max({spot.box.left - 180, 0.0, 180 - spot.box.right});
        double dy = std::max({spot.box.top - 100, 0.0, 100 - spot.box.bottom});
        EXPECT_GE(std::hypot(dx, dy), 7.0) << spot.box.left << " " << spot.box.top;
        EXPECT_LE(std::hypot(dx, dy), 10.0) << spot.box.left << " " << spot.box.top;
    }
    // Beside a line: off it on either side, never across it.
    for (const LabelSpot &spot :
         LabelPlacer::Beside(Segment{{10, 10}, {90, 50}}, 2, 20, 10, false)) {
        EXPECT_FALSE(Crosses(Segment{{10, 10}, {90, 50}}, spot.box.grown(1.4)));
    }
}
