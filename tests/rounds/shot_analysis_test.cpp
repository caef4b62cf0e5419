// Rounds shot by shot over a map: two rounds whose strokes gained were worked out by hand
// from the baseline table, their lies, putts, greens, fairways, proximity, up and downs
// and sand saves; the hole without a pin; positions that cannot be trusted; no map.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "hand_rounds.h"
#include "rounds/analysis_json.h"
#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"
#include "rounds_test_support.h"

using namespace zentrav;
using namespace hand_rounds;

namespace {

struct Want {
    Lie lie;
    double strokesGained;
    SgCategory category;
};

constexpr SgCategory kTee = SgCategory::kOffTheTee, kApproach = SgCategory::kApproach,
                     kAround = SgCategory::kAroundTheGreen, kPutting = SgCategory::kPutting;

void ExpectShots(const RoundFacts &facts, const std::vector<std::vector<Want>> &holes) {
    ASSERT_EQ(facts.holes.size(), holes.size());
    for (size_t h = 0; h < holes.size(); ++h) {
        const HoleFacts &hole = facts.holes[h];
        ASSERT_EQ(hole.shots.size(), holes[h].size()) << "hole " << hole.number;
        EXPECT_EQ(hole.reference, HoleReference::kPin);
        for (size_t s = 0; s < holes[h].size(); ++s) {
            const ShotFacts &shot = hole.shots[s];
            const Want &want = holes[h][s];
            std::string where =
                "hole " + std::to_string(hole.number) + " stroke " + std::to_string(shot.stroke);
            EXPECT_EQ(LieName(shot.lie), std::string(LieName(want.lie))) << where;
            ASSERT_TRUE(shot.strokesGained) << where;
            EXPECT_NEAR(*shot.strokesGained, want.strokesGained, 0.0005) << where;
            ASSERT_TRUE(shot.category) << where;
            EXPECT_EQ(*shot.category, want.category) << where;
        }
    }
}

double Category(const StrokesGainedTotals &totals, SgCategory category) {
    return totals.byCategory[static_cast<size_t>(category)];
}

} // namespace

// Worked by hand from the table (Broadie, yards off the green, feet on it):
//   hole 1: tee 400 (3.99) to fairway 150 (2.945): +0.045; fairway 150 to green 20 ft
//           (1.87): +0.075; 20 ft to 3 ft (1.04): -0.17; 3 ft holed: +0.04
//   hole 2: tee 180 (3.05) to sand 20 (2.53): -0.48; sand 20 to 8 ft (1.50): +0.03;
//           8 ft holed: +0.50
//   hole 3: tee 520 (4.54) to rough 270 (3.785): -0.245; rough 270 to fairway 90 (2.77):
//           +0.015; fairway 90 into the water at 40 (recovery 3.71): -1.94; water 40 to
//           30 ft (1.98): +0.73; 30 ft to 4 ft (1.13): -0.15; 4 ft holed: +0.13
//   off the tee -0.20, approach -1.60, around the green +0.03, putting +0.35; -1.42
TEST(StrokesGained, AHandWorkedRoundWithWater) {
    CourseMap map = ReadCourse();
    RecordRounds rounds = Rounds({RoundA()});
    ASSERT_EQ(rounds.rounds.size(), 1u);
    RoundFacts facts = AnalyseRound(rounds.rounds[0], &map, *FindBaseline("pga-tour"));
    ExpectShots(facts, {{{Lie::kTee, 0.045, kTee},
                         {Lie::kFairway, 0.075, kApproach},
                         {Lie::kGreen, -0.17, kPutting},
                         {Lie::kGreen, 0.04, kPutting}},
                        {{Lie::kTee, -0.48, kApproach},
                         {Lie::kBunker, 0.03, kAround},
                         {Lie::kGreen, 0.50, kPutting}},
                        {{Lie::kTee, -0.245, kTee},
                         {Lie::kRough, 0.015, kApproach},
                         {Lie::kFairway, -1.94, kApproach},
                         {Lie::kWater, 0.73, kApproach},
                         {Lie::kGreen, -0.15, kPutting},
                         {Lie::kGreen, 0.13, kPutting}}});
    EXPECT_NEAR(facts.holes[0].strokesGained.total(), -0.01, 0.005);
    EXPECT_NEAR(facts.holes[1].strokesGained.total(), 0.05, 0.005);
    EXPECT_NEAR(facts.holes[2].strokesGained.total(), -1.46, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kTee), -0.20, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kApproach), -1.60, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kAround), 0.03, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kPutting), 0.35, 0.005);
    EXPECT_NEAR(facts.strokesGained.total(), -1.42, 0.005);
    EXPECT_EQ(facts.strokesGained.measured, 13);
    EXPECT_EQ(facts.strokesGained.unmeasured, 0);

    // The figures of each hole.
    const HoleFacts &h1 = facts.holes[0], &h2 = facts.holes[1], &h3 = facts.holes[2];
    EXPECT_EQ(h1.putts, 2);
    EXPECT_EQ(h1.greenInRegulation, true);
    EXPECT_EQ(h1.fairwayHit, true);
    EXPECT_NEAR(*h1.proximityMetres, 20 * kFoot, 0.005);
    EXPECT_EQ(h1.upAndDown, std::nullopt); // on in regulation: no chance
    EXPECT_EQ(h2.putts, 1);
    EXPECT_EQ(h2.greenInRegulation, false);
    EXPECT_EQ(h2.fairwayHit, std::nullopt); // a par 3
    EXPECT_NEAR(*h2.proximityMetres, 8 * kFoot, 0.005);
    EXPECT_EQ(h2.upAndDown, true);
    EXPECT_EQ(h2.sandSave, true);
    EXPECT_EQ(h3.putts, 2);
    EXPECT_EQ(h3.greenInRegulation, false);
    EXPECT_EQ(h3.fairwayHit, false);
    EXPECT_EQ(h3.upAndDown, false); // three from the water
    EXPECT_EQ(h3.sandSave, std::nullopt);
    EXPECT_EQ(facts.putts, 5);
    EXPECT_EQ(facts.greensInRegulation.made, 1);
    EXPECT_EQ(facts.greensInRegulation.of, 3);
    EXPECT_EQ(facts.fairways.made, 1);
    EXPECT_EQ(facts.fairways.of, 2);
    EXPECT_EQ(facts.upAndDowns.made, 1);
    EXPECT_EQ(facts.upAndDowns.of, 2);
    EXPECT_EQ(facts.sandSaves.made, 1);
    EXPECT_EQ(facts.sandSaves.of, 1);
    EXPECT_NEAR(*facts.proximityMetres, (20 + 8 + 30) * kFoot / 3, 0.005);
    EXPECT_EQ(facts.mappedPar, 12);
    EXPECT_EQ(facts.strokes, 13);

    // Distances and what each shot gained.
    const ShotFacts &drive = h1.shots[0];
    EXPECT_NEAR(*drive.toHoleMetres, 400 * kYard, 0.005);
    EXPECT_NEAR(*drive.gainedMetres, 250 * kYard, 0.005);
    EXPECT_NEAR(*drive.expectedStrokes, 3.99, 0.0005);
    EXPECT_NEAR(*h1.shots[3].gainedMetres, 3 * kFoot, 0.005);
}

// Round B, by hand:
//   hole 1: tee 400 (3.99) to rough 160 (3.23): -0.24; rough 160 to sand 10 (2.43):
//           -0.20; sand 10 to 6 ft (1.34): +0.09; 6 ft holed: +0.34
//   hole 2: tee 180 (3.05) into the water, dropped at 60 in the rough (2.91), two
//           strokes: -1.86; rough 60 to 15 ft (1.78): +0.13; 15 ft holed: +0.78
//   hole 3: tee 520 (4.54) to fairway 260 (3.58): -0.04; fairway 260 to 40 ft (2.06):
//           +0.52; 40 ft to 10 ft (1.61): -0.55; 10 ft holed: +0.61
//   off the tee -0.28, approach -1.41, around the green +0.09, putting +1.18; -0.42
TEST(StrokesGained, AHandWorkedRoundWithAPenaltyStroke) {
    CourseMap map = ReadCourse();
    RecordRounds rounds = Rounds({RoundA(), RoundB()});
    ASSERT_EQ(rounds.rounds.size(), 2u);
    RoundFacts facts = AnalyseRound(rounds.rounds[1], &map, *FindBaseline(""));
    ExpectShots(facts, {{{Lie::kTee, -0.24, kTee},
                         {Lie::kRough, -0.20, kApproach},
                         {Lie::kBunker, 0.09, kAround},
                         {Lie::kGreen, 0.34, kPutting}},
                        {{Lie::kTee, -1.86, kApproach},
                         {Lie::kRough, 0.13, kApproach},
                         {Lie::kGreen, 0.78, kPutting}},
                        {{Lie::kTee, -0.04, kTee},
                         {Lie::kFairway, 0.52, kApproach},
                         {Lie::kGreen, -0.55, kPutting},
                         {Lie::kGreen, 0.61, kPutting}}});
    EXPECT_EQ(facts.holes[1].shots[0].strokesTaken, 2);
    EXPECT_NEAR(Category(facts.strokesGained, kTee), -0.28, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kApproach), -1.41, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kAround), 0.09, 0.005);
    EXPECT_NEAR(Category(facts.strokesGained, kPutting), 1.18, 0.005);
    EXPECT_NEAR(facts.strokesGained.total(), -0.42, 0.005);

    const HoleFacts &h1 = facts.holes[0], &h2 = facts.holes[1], &h3 = facts.holes[2];
    EXPECT_EQ(h1.greenInRegulation, false);
    EXPECT_EQ(h1.fairwayHit, false);
    EXPECT_EQ(h1.upAndDown, true);
    EXPECT_EQ(h1.sandSave, true);
    EXPECT_EQ(h2.strokes, 4);
    EXPECT_EQ(h2.greenInRegulation, false); // stroke 2 came after the penalty
    EXPECT_EQ(h2.upAndDown, true);
    EXPECT_EQ(h2.sandSave, std::nullopt);
    EXPECT_EQ(h3.greenInRegulation, true);
    EXPECT_EQ(h3.fairwayHit, true);
    EXPECT_NEAR(*h3.proximityMetres, 40 * kFoot, 0.005);
    EXPECT_EQ(facts.putts, 4);
    EXPECT_EQ(facts.upAndDowns.made, 2);
    EXPECT_EQ(facts.upAndDowns.of, 2);
    EXPECT_NEAR(*facts.proximityMetres, (6 + 15 + 40) * kFoot / 3, 0.005);

    // The JSON says the same, rounded.
    nlohmann::json json = nlohmann::json::parse(RoundAnalysisJson(facts, *FindTimeZone("UTC")));
    EXPECT_EQ(json["baseline"]["name"], "pga-tour");
    EXPECT_EQ(json["course"]["name"], "Null Links");
    EXPECT_EQ(json["totals"]["strokesGained"]["total"], -0.42);
    EXPECT_EQ(json["totals"]["strokesGained"]["putting"], 1.18);
    EXPECT_EQ(json["totals"]["greensInRegulation"], (nlohmann::json{{"hit", 1}, {"of", 3}}));
    EXPECT_EQ(json["holes"][1]["shots"][0]["strokesTaken"], 2);
    EXPECT_EQ(json["holes"][1]["shots"][0]["category"], "approach");
    EXPECT_EQ(json["holes"][2]["holeReference"], "pin");
    EXPECT_EQ(json["holes"][2]["proximityMetres"], 12.19);
}

TEST(ShotAnalysis, WithoutAPinTheHoleIsWhereItsLastStrokeWasPlayed) {
    CourseMap map = ReadCourse(false);
    RecordRounds rounds = Rounds({RoundA()});
    RoundFacts facts = AnalyseRound(rounds.rounds[0], &map, *FindBaseline(""));
    const HoleFacts &hole = facts.holes[0];
    EXPECT_EQ(hole.reference, HoleReference::kLastStroke);
    // 3 ft short of the pin: the drive left 150 yd less 3 ft, the last putt nothing.
    EXPECT_NEAR(*hole.shots[0].toHoleMetres, 400 * kYard - 3 * kFoot, 0.005);
    EXPECT_NEAR(*hole.shots[1].toHoleMetres, 150 * kYard - 3 * kFoot, 0.005);
    EXPECT_NEAR(*hole.shots[3].toHoleMetres, 0, 0.001);
    EXPECT_EQ(hole.putts, 2);
    nlohmann::json json = nlohmann::json::parse(RoundAnalysisJson(facts, *FindTimeZone("UTC")));
    EXPECT_EQ(json["holes"][0]["holeReference"], "last stroke");
}

// Each reason a position is left out, counted; the figures that needed it unknown, the
// others measured from what is left.
TEST(ShotAnalysis, PositionsThatCannotBeTrustedAreLeftOutAndCounted) {
    CourseMap map = ReadCourse();
    std::vector<Stroke> strokes = {
        {1, 1, Tee(1)},
        {1, 2, From(1, 180, 150 * kYard), 0}, // no fix
        {1, 3, OnGreen(1, 20), 1, 5},         // a time before 2000
        {1, 4, {95, 0.1}},                    // not on the earth
        {1, 5, From(1, 0, 5000)},             // 5 km from the hole
        {1, 6, OnGreen(1, 3)},
        {1, 6, OnGreen(1, 2)}, // the same stroke again
        {2, 1, Tee(2)},
        {2, 2, From(2, 90, 20 * kYard), 0}, // no fix, on a par 3
        {2, 3, OnGreen(2, 8)},
    };
    RecordRounds rounds = Rounds({strokes});
    ASSERT_EQ(rounds.rounds.size(), 1u);
    RoundFacts facts = AnalyseRound(rounds.rounds[0], &map, *FindBaseline(""));
    EXPECT_EQ(facts.excluded.noFix, 2);
    EXPECT_EQ(facts.excluded.impossibleTime, 1);
    EXPECT_EQ(facts.excluded.impossiblePosition, 1);
    EXPECT_EQ(facts.excluded.farFromHole, 1);
    EXPECT_EQ(facts.excluded.outOfOrder, 1);
    const HoleFacts &h1 = facts.holes[0], &h2 = facts.holes[1];
    EXPECT_EQ(h1.shots[1].excluded, "no fix");
    EXPECT_EQ(h1.shots[2].excluded, "impossible time");
    EXPECT_EQ(h1.shots[3].excluded, "impossible position");
    EXPECT_EQ(h1.shots[4].excluded, "far from the hole");
    EXPECT_EQ(h1.shots[6].excluded, "stroke out of order");
    EXPECT_EQ(h1.shots[1].lie, Lie::kUnknown);
    EXPECT_FALSE(h1.shots[1].toHoleMetres);
    // The drive's end was left out: neither its gain nor its strokes gained are known.
    EXPECT_FALSE(h1.shots[0].gainedMetres);
    EXPECT_FALSE(h1.shots[0].strokesGained);
    EXPECT_EQ(h1.greenInRegulation, std::nullopt);
    EXPECT_EQ(h1.fairwayHit, std::nullopt);
    EXPECT_EQ(h1.putts, 1); // the one putt that counts
    ASSERT_TRUE(h1.shots[5].strokesGained);
    EXPECT_NEAR(*h1.shots[5].strokesGained, 0.04, 0.0005);
    EXPECT_EQ(h1.strokesGained.measured, 1);
    EXPECT_EQ(h1.strokesGained.unmeasured, 1);
    // A par 3 whose stroke 2 is unknown: on the green in regulation or not, nobody knows.
    EXPECT_EQ(h2.greenInRegulation, std::nullopt);
    EXPECT_EQ(h2.upAndDown, std::nullopt);
    EXPECT_EQ(facts.greensInRegulation.of, 0);
}

TEST(ShotAnalysis, WithoutAMapOnlyDistancesAreKnown) {
    RecordRounds rounds = Rounds({RoundA()});
    RoundFacts facts = AnalyseRound(rounds.rounds[0], nullptr, *FindBaseline(""));
    for (const HoleFacts &hole : facts.holes) {
        EXPECT_EQ(hole.reference, HoleReference::kLastStroke);
        EXPECT_EQ(hole.putts, std::nullopt);
        EXPECT_EQ(hole.greenInRegulation, std::nullopt);
        for (const ShotFacts &shot : hole.shots) {
            EXPECT_EQ(shot.lie, Lie::kUnknown);
            EXPECT_TRUE(shot.toHoleMetres);
            EXPECT_TRUE(shot.gainedMetres);
            EXPECT_FALSE(shot.strokesGained);
        }
    }
    EXPECT_EQ(facts.strokesGained.measured, 0);
    nlohmann::json json = nlohmann::json::parse(RoundAnalysisJson(facts, *FindTimeZone("UTC")));
    EXPECT_EQ(json["course"], nullptr);
    EXPECT_EQ(json["totals"]["strokesGained"]["total"], nullptr);
    EXPECT_EQ(json["totals"]["putts"], nullptr);
    EXPECT_EQ(json["holes"][0]["shots"][0]["lie"], "unknown");
}

TEST(StrokesGained, TheBaselineTable) {
    const Baseline &pga = *FindBaseline("pga-tour");
    EXPECT_EQ(FindBaseline("amateur"), nullptr);
    EXPECT_EQ(BaselineNames(), std::vector<std::string>{"pga-tour"});
    struct Case {
        Lie lie;
        double metres, strokes;
    } cases[] = {
        {Lie::kTee, 400 * kYard, 3.99},   {Lie::kTee, 60 * kYard, 2.92},
        {Lie::kTee, 700 * kYard, 4.82},   {Lie::kFairway, 150 * kYard, 2.945},
        {Lie::kFairway, 5 * kYard, 2.18}, {Lie::kRough, 270 * kYard, 3.785},
        {Lie::kBunker, 20 * kYard, 2.53}, {Lie::kWater, 40 * kYard, 3.71},
        {Lie::kGreen, 0, 1.00},           {Lie::kGreen, 1.5 * kFoot, 1.02},
        {Lie::kGreen, 8 * kFoot, 1.50},   {Lie::kGreen, 25 * kFoot, 1.925},
        {Lie::kGreen, 120 * kFoot, 2.40},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(pga.expected(c.lie, c.metres));
        EXPECT_NEAR(*pga.expected(c.lie, c.metres), c.strokes, 1e-9)
            << LieName(c.lie) << " " << c.metres;
    }
    EXPECT_FALSE(pga.expected(Lie::kUnknown, 100));
    EXPECT_FALSE(pga.expected(Lie::kFairway, std::nan("")));
}
