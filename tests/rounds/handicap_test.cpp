// The handicap index: twenty rounds of known differentials give the exact index; the
// table for fewer; net double bogey with and without an index; 9-hole rounds; rounds
// without ratings; the rounds of a course map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rounds/handicap.h"
#include "rounds_test_support.h"

using namespace zentrav;

namespace {

// Eighteen par 4s, stroke indexes 1 to 18 in hole order, on tees rated 72.0 / 113: the
// differential is the adjusted score less 72. `over` strokes over par are spread as
// bogeys and double bogeys, which net double bogey never caps.
HandicapRound Eighteen(int over, const std::string &label = "") {
    HandicapRound round;
    round.label = label;
    for (int number = 1; number <= 18; ++number) {
        int extra = over >= 2 * (19 - number) ? 2 : over > 0 ? 1 : 0;
        over -= extra;
        round.holes.push_back({number, 4, number, 4 + extra});
    }
    round.courseRating = 72.0;
    round.slopeRating = 113;
    return round;
}

int Gross(const HandicapRound &round) {
    int total = 0;
    for (const HandicapHole &hole : round.holes) {
        total += hole.strokes;
    }
    return total;
}

} // namespace

TEST(Handicap, TwentyRoundsOfKnownDifferentialsGiveTheExactIndex) {
    const std::vector<int> over = {14, 17, 11, 20, 9,  13, 16, 22, 12, 10,
                                   18, 15, 8,  19, 13, 11, 21, 14, 10, 16};
    std::vector<HandicapRound> rounds;
    for (size_t i = 0; i < over.size(); ++i) {
        rounds.push_back(Eighteen(over[i], "round " + std::to_string(i + 1)));
        ASSERT_EQ(Gross(rounds.back()), 72 + over[i]);
    }
    HandicapIndex index = ComputeHandicapIndex(rounds);
    // The lowest 8: 8, 9, 10, 10, 11, 11, 12, 13 = 84, / 8 = 10.5.
    ASSERT_TRUE(index.index);
    EXPECT_EQ(*index.index, 10.5);
    EXPECT_EQ(index.differentials, 20);
    EXPECT_EQ(index.lowestUsed, 8);
    EXPECT_EQ(index.adjustment, 0);
    std::vector<double> used;
    for (size_t i = 0; i < index.records.size(); ++i) {
        const ScoreRecord &record = index.records[i];
        EXPECT_EQ(record.differential, over[i]) << record.label;
        EXPECT_EQ(record.adjustedGrossScore, record.grossScore) << record.label;
        if (record.used) {
            used.push_back(*record.differential);
        }
    }
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<double>{8, 9, 10, 10, 11, 11, 12, 13}));
    // Of the two 13s the later one is used: it stays longest among the most recent 20.
    EXPECT_FALSE(index.records[5].used);
    EXPECT_TRUE(index.records[14].used);

    // A 21st round pushes the first out of the 20: 7, 8, 9, 10, 10, 11, 11, 12 = 78, / 8 =
    // 9.75, to the tenth 9.8.
    rounds.push_back(Eighteen(7));
    HandicapIndex next = ComputeHandicapIndex(rounds);
    EXPECT_EQ(*next.index, 9.8);
    EXPECT_FALSE(next.records[0].used);
    EXPECT_TRUE(next.records[20].used);
}

TEST(Handicap, FewerThanTwentyDifferentialsByTheRulesTable) {
    const std::vector<double> all = {15, 12, 18, 14, 13, 20, 16, 11, 17, 19,
                                     10, 21, 9,  22, 23, 8,  24, 25, 7};
    struct Case {
        size_t count;
        int lowest;
        double adjustment, index;
    } cases[] = {
        {3, 1, -2.0, 10.0},                                       // 12 - 2
        {4, 1, -1.0, 11.0},                                       // 12 - 1
        {5, 1, 0, 12.0},    {6, 2, -1.0, 11.5},                   // (12 + 13) / 2 - 1
        {7, 2, 0, 12.5},    {8, 2, 0, 11.5},                      // (11 + 12) / 2
        {9, 3, 0, 12.0},    {11, 3, 0, 11.0},                     // (10 + 11 + 12) / 3
        {12, 4, 0, 11.5},   {14, 4, 0, 10.5},                     // (9 + 10 + 11 + 12) / 4
        {15, 5, 0, 11.0},   {16, 5, 0, 10.0},                     // (8 + ... + 12) / 5
        {17, 6, 0, 10.5},   {18, 6, 0, 10.5},   {19, 7, 0, 10.0}, // (7 + ... + 13) / 7
    };
    for (const Case &c : cases) {
        std::vector<double> some(all.begin(), all.begin() + static_cast<long>(c.count));
        IndexOfDifferentials index = IndexOf(some);
        ASSERT_TRUE(index.index) << c.count;
        EXPECT_EQ(index.lowestUsed, c.lowest) << c.count;
        EXPECT_EQ(index.adjustment, c.adjustment) << c.count;
        EXPECT_DOUBLE_EQ(*index.index, c.index) << c.count;
        EXPECT_EQ(index.used.size(), static_cast<size_t>(c.lowest)) << c.count;
    }
    EXPECT_FALSE(IndexOf({15, 12}).index);
    EXPECT_EQ(*IndexOf({60, 70, 80}).index, 54.0); // the most there is
    EXPECT_EQ(RoundToTenth(12.25), 12.3);
    EXPECT_EQ(RoundToTenth(-1.25), -1.3);
}

TEST(Handicap, NetDoubleBogeyAndTheSlope) {
    // No index yet: a hole counts at most par + 5.
    HandicapRound first = Eighteen(10);
    first.holes[0].strokes = 11; // a par 4 of 11 (was 5): counts 9
    HandicapIndex start = ComputeHandicapIndex({first});
    EXPECT_EQ(start.records[0].grossScore, 88);
    EXPECT_EQ(start.records[0].adjustedGrossScore, 86);
    EXPECT_EQ(start.records[0].differential, 14.0);
    EXPECT_FALSE(start.index);
    EXPECT_EQ(start.why, "fewer than 54 holes on rated tees (3 score differentials)");

    // With an index of 20.0 (three rounds of 22, less 2): on tees of 71.3 / 130, a par 72,
    // the course handicap is 20.0 x 130 / 113 + (71.3 - 72) = 22.3, so 22: a stroke on
    // every hole and a second on stroke indexes 1 to 4; a 10 on stroke index 1 counts
    // 4 + 2 + 2 = 8, a 9 on stroke index 18 counts 4 + 2 + 1 = 7.
    std::vector<HandicapRound> rounds = {Eighteen(22), Eighteen(22), Eighteen(22)};
    HandicapRound rated = Eighteen(10);
    rated.courseRating = 71.3;
    rated.slopeRating = 130;
    rated.holes[0].strokes = 10;
    rated.holes[17].strokes = 9;
    rounds.push_back(rated);
    HandicapIndex index = ComputeHandicapIndex(rounds);
    ASSERT_TRUE(index.records[2].differential);
    const ScoreRecord &record = index.records[3];
    EXPECT_EQ(record.courseHandicap, 22);
    EXPECT_EQ(record.grossScore, Gross(rated));
    EXPECT_EQ(record.adjustedGrossScore, Gross(rated) - 2 - 2);
    // 113 / 130 x (88 - 71.3) = 14.516, to the tenth.
    EXPECT_EQ(record.adjustedGrossScore, 88);
    EXPECT_EQ(record.differential, 14.5);
}

TEST(Handicap, NineHoleRounds) {
    auto nine = [](int over, int firstHole) {
        HandicapRound round;
        for (int number = firstHole; number < firstHole + 9; ++number) {
            int extra = over > 0 ? 1 : 0;
            over -= extra;
            round.holes.push_back({number, 4, number, 4 + extra});
        }
        round.courseRating = 36.0;
        round.slopeRating = 113;
        return round;
    };
    // Before there is an index, two nines make one 18-hole differential.
    HandicapIndex paired =
        ComputeHandicapIndex({nine(5, 1), nine(7, 10), Eighteen(12), Eighteen(14)});
    EXPECT_EQ(paired.records[0].nineHoleDifferential, 5.0);
    EXPECT_EQ(paired.records[0].differential, std::nullopt);
    EXPECT_EQ(paired.records[1].differential, 12.0);
    EXPECT_NE(paired.records[1].note.find("combined with the 9 holes of"), std::string::npos)
        << paired.records[1].note;
    ASSERT_TRUE(paired.index);
    EXPECT_EQ(*paired.index, 10.0); // 12, 12, 14: the lowest less 2

    // With an index, a nine gets the expected differential of the other nine:
    // 0.52 x 10.0 + 1.2 = 6.4, and 4 + 6.4 = 10.4.
    std::vector<HandicapRound> rounds = {Eighteen(12), Eighteen(12), Eighteen(14), nine(4, 1)};
    HandicapIndex index = ComputeHandicapIndex(rounds);
    EXPECT_EQ(index.records[3].nineHoleDifferential, 4.0);
    EXPECT_EQ(index.records[3].differential, 10.4);
    EXPECT_EQ(*index.index, 9.4); // 4 differentials: the lowest, 10.4, less 1
}

TEST(Handicap, WithoutRatingsItSaysSo) {
    HandicapRound unrated = Eighteen(10);
    unrated.courseRating.reset();
    unrated.unrated = "no ratings for the tees \"white\"";
    HandicapIndex index = ComputeHandicapIndex({unrated, unrated, unrated});
    EXPECT_FALSE(index.index);
    EXPECT_EQ(index.why, "no round on tees with a course rating and slope rating");
    EXPECT_EQ(index.records[0].note, "no ratings for the tees \"white\"");
    EXPECT_EQ(index.records[0].differential, std::nullopt);
    HandicapRound twelve = Eighteen(3);
    twelve.holes.resize(12);
    EXPECT_EQ(ComputeHandicapIndex({twelve}).records[0].note, "not a round of 9 or 18 holes");
}
