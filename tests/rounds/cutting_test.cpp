// Cutting entries into rounds and holes, and measuring shots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rounds/rounds.h"
#include "rounds_test_support.h"
#include "support/scratch.h"

using namespace zentrav;
using rounds_test::Entries;

namespace {

struct Shape {
    int course;
    std::vector<std::pair<int, int>> holes; // number, strokes
};

std::vector<Shape> ShapeOf(const RecordRounds &rounds) {
    std::vector<Shape> shapes;
    for (const Round &round : rounds.rounds) {
        Shape shape{round.courseId, {}};
        for (const Hole &hole : round.holes) {
            shape.holes.push_back({hole.number, hole.strokes});
        }
        shapes.push_back(shape);
    }
    return shapes;
}

bool operator==(const Shape &a, const Shape &b) {
    return a.course == b.course && a.holes == b.holes;
}

void PrintTo(const Shape &shape, std::ostream *out) {
    *out << "course " << shape.course << ":";
    for (auto &hole : shape.holes) {
        *out << " " << hole.first << "/" << hole.second;
    }
}

} // namespace

TEST(Cutting, RulesOfANewRound) {
    const int32_t t = kMorning;
    struct Case {
        const char *what;
        std::vector<TestEntry> entries;
        std::vector<Shape> rounds;
    };
    const std::vector<Case> cases = {
        {"one hole",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1}, {t + 60, 36.5f, -121.9f, 1, 7, 1, 2, 2}},
         {{7, {{1, 2}}}}},
        {"holes in order",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1},
          {t + 60, 36.5f, -121.9f, 1, 7, 2, 1, 2},
          {t + 120, 36.5f, -121.9f, 1, 7, 2, 3, 3}},
         {{7, {{1, 1}, {2, 3}}}}},
        {"the course changes",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1}, {t + 60, 36.5f, -121.9f, 1, 8, 2, 1, 1}},
         {{7, {{1, 1}}}, {8, {{2, 1}}}}},
        {"the hole falls back",
         {{t, 36.5f, -121.9f, 1, 7, 3, 1, 1}, {t + 60, 36.5f, -121.9f, 1, 7, 2, 1, 1}},
         {{7, {{3, 1}}}, {7, {{2, 1}}}}},
        {"a pause of 6 hours",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1}, {t + 6 * 3600, 36.5f, -121.9f, 1, 7, 1, 2, 2}},
         {{7, {{1, 1}}}, {7, {{1, 2}}}}},
        {"a pause just under 6 hours",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1}, {t + 6 * 3600 - 1, 36.5f, -121.9f, 1, 7, 1, 2, 2}},
         {{7, {{1, 2}}}}},
        {"an impossible time cuts nothing",
         {{t, 36.5f, -121.9f, 1, 7, 1, 1, 1},
          {0, 36.5f, -121.9f, 1, 7, 1, 2, 2},
          {t + 60, 36.5f, -121.9f, 1, 7, 1, 3, 3}},
         {{7, {{1, 3}}}}},
        {"strokes are the highest sequence number",
         {{t, 36.5f, -121.9f, 1, 7, 1, 5, 1}, {t + 60, 36.5f, -121.9f, 1, 7, 1, 2, 2}},
         {{7, {{1, 5}}}}},
    };
    for (const Case &c : cases) {
        std::vector<DevRecordEntry> entries = Entries(c.entries);
        RecordRounds rounds = CutRounds(entries.data(), entries.size());
        EXPECT_EQ(ShapeOf(rounds), c.rounds) << c.what;
        EXPECT_EQ(rounds.entries, static_cast<long>(c.entries.size())) << c.what;
    }
}

namespace {

// One entry (one stroke) per hole, holes played in the order given, a few minutes apart.
std::vector<TestEntry> PlayedHoles(const std::vector<int> &holes) {
    std::vector<TestEntry> entries;
    int32_t time = kMorning;
    for (int hole : holes) {
        time += 600;
        entries.push_back({time, 36.5f, -121.9f, 1, 7, static_cast<uint8_t>(hole), 1, 1});
    }
    return entries;
}

std::vector<int> HolesFrom(int first, int last) {
    std::vector<int> holes;
    for (int hole = first; hole <= last; ++hole) {
        holes.push_back(hole);
    }
    return holes;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// A two-tee or shotgun start: a round begun on a later hole plays on from 18 to 1, round
// the course once; every other cut is as it was.
TEST(Cutting, ARoundBegunOnALaterHoleGoesOnFrom18To1) {
    struct Case {
        const char *what;
        std::vector<int> holes;
        std::vector<std::vector<int>> rounds; // the holes of each round
    };
    std::vector<int> tenToEighteen = HolesFrom(10, 18), oneToNine = HolesFrom(1, 9);
    const std::vector<Case> cases = {
        {"begun on 10, all 18",
         Joined(tenToEighteen, oneToNine),
         {Joined(tenToEighteen, oneToNine)}},
        {"begun on 4, all 18",
         Joined(HolesFrom(4, 18), HolesFrom(1, 3)),
         {Joined(HolesFrom(4, 18), HolesFrom(1, 3))}},
        {"back at the hole it began on",
         Joined(Joined(tenToEighteen, oneToNine), {10, 11}),
         {Joined(tenToEighteen, oneToNine), {10, 11}}},
        {"past it",
         Joined(Joined(tenToEighteen, HolesFrom(1, 9)), {12}),
         {Joined(tenToEighteen, oneToNine), {12}}},
        {"the hole falls after the turn", {10, 18, 1, 5, 3}, {{10, 18, 1, 5}, {3}}},
        {"begun on 1: from 18 to 1 is a new round",
         Joined(HolesFrom(1, 18), {1, 2}),
         {HolesFrom(1, 18), {1, 2}}},
        {"a fall from another hole than 18", {10, 17, 1}, {{10, 17}, {1}}},
        {"the back nine alone", tenToEighteen, {tenToEighteen}},
    };
    for (const Case &c : cases) {
        std::vector<DevRecordEntry> entries = Entries(PlayedHoles(c.holes));
        RecordRounds rounds = CutRounds(entries.data(), entries.size());
        std::vector<std::vector<int>> cut;
        for (const Round &round : rounds.rounds) {
            cut.emplace_back();
            for (const Hole &hole : round.holes) {
                cut.back().push_back(hole.number);
            }
        }
        EXPECT_EQ(cut, c.rounds) << c.what;
    }
    // The pause still ends a round begun on 10.
    std::vector<TestEntry> paused = PlayedHoles(Joined(tenToEighteen, oneToNine));
    for (size_t i = 9; i < paused.size(); ++i) {
        paused[i].time += 6 * 3600;
    }
    std::vector<DevRecordEntry> entries = Entries(paused);
    EXPECT_EQ(CutRounds(entries.data(), entries.size()).rounds.size(), 2u);
}

TEST(Cutting, TheFixtureAsTheSummaryShowsIt) {
    std::vector<DevRecordEntry> entries = Entries(kRounds);
    RecordRounds rounds = CutRounds(entries.data(), entries.size());
    EXPECT_EQ(ShapeOf(rounds), (std::vector<Shape>{{1001, {{1, 4}, {2, 5}}},
                                                   {1001, {{1, 2}, {3, 2}}},
                                                   {1001, {{4, 2}}},
                                                   {2042, {{4, 2}}}}));
    const Round &first = rounds.rounds[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.totalStrokes, 9);
    ASSERT_TRUE(first.startTime && first.endTime);
    EXPECT_EQ(*first.startTime, kMorning);
    EXPECT_EQ(*first.endTime, kMorning + 1500);
    const Hole &second = first.holes[1];
    EXPECT_EQ(second.positions[2].problem(), "impossible position");
    EXPECT_EQ(second.positions[3].problem(), "impossible time");
    EXPECT_EQ(first.holes[0].positions[0].problem(), "no fix");
    ASSERT_TRUE(first.longestFirstShot);
    EXPECT_EQ(first.longestFirstShot->hole, 2);
    EXPECT_NEAR(first.longestFirstShot->metres, 260.1, 0.05);
}

TEST(Cutting, ShotLengthsAreGeodesicsBetweenFixes) {
    // One degree of longitude on the equator of WGS84, and of latitude from it.
    EXPECT_NEAR(GeodesicMetres(0, 0, 0, 1), 111319.491, 0.001);
    EXPECT_NEAR(GeodesicMetres(0, 0, 1, 0), 110574.389, 0.001);
    const int32_t t = kMorning;
    std::vector<DevRecordEntry> entries =
        Entries({{t, 0.0f, 0.0f, 1, 7, 1, 1, 1},
                 {t + 60, 0.0f, 1.0f, 1, 7, 1, 2, 2},    // measured from the first
                 {t + 120, 0.0f, 2.0f, 0, 7, 1, 3, 3},   // no fix: neither to nor from it
                 {t + 180, 0.0f, 3.0f, 1, 7, 1, 4, 4},   // the hole's last: no length
                 {t + 240, 0.0f, 4.0f, 1, 7, 2, 1, 5}}); // another hole: nothing across
    RecordRounds rounds = CutRounds(entries.data(), entries.size());
    ASSERT_EQ(rounds.rounds.size(), 1u);
    const std::vector<Position> &shots = rounds.rounds[0].holes[0].positions;
    ASSERT_TRUE(shots[0].shotMetres);
    EXPECT_NEAR(*shots[0].shotMetres, 111319.491, 0.001);
    EXPECT_FALSE(shots[1].shotMetres);
    EXPECT_FALSE(shots[2].shotMetres);
    EXPECT_FALSE(shots[3].shotMetres);
    EXPECT_FALSE(rounds.rounds[0].holes[1].positions[0].shotMetres);
}

TEST(Cutting, FileMemoryAndSinkAgree) {
    for (bool marker : {true, false}) {
        std::string bytes = RecordFileBytes(kRounds, marker);
        if (!marker) {
            bytes += "\x01\x02\x03"; // part of an entry
        }
        zentrav_test::ScratchDir folder;
        ASSERT_TRUE(zentrav_test::WriteFile(folder / "r.bin", bytes));
        FILE *file = std::fopen((folder / "r.bin").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        RecordRounds fromFile;
        EXPECT_EQ(ReadRounds(file, fromFile), ReadStatus::kOk);
        std::rewind(file);
        std::vector<Shape> streamed;
        RecordRounds counts;
        EXPECT_EQ(ReadRounds(
                      file,
                      [&](const Round &round) {
                          RecordRounds one;
                          one.rounds.push_back(round);
                          streamed.push_back(ShapeOf(one)[0]);
                      },
                      counts),
                  ReadStatus::kOk);
        std::fclose(file);
        RecordRounds fromMemory;
        EXPECT_EQ(ReadRounds(bytes.data(), bytes.size(), fromMemory), ReadStatus::kOk);
        EXPECT_EQ(ShapeOf(fromFile), ShapeOf(fromMemory));
        EXPECT_EQ(ShapeOf(fromFile), streamed);
        EXPECT_TRUE(counts.rounds.empty());
        for (const RecordRounds *rounds : {&fromFile, &fromMemory, &counts}) {
            EXPECT_EQ(rounds->entries, 17);
            EXPECT_EQ(rounds->endMarker, marker);
            EXPECT_EQ(rounds->trailingBytes, marker ? 0 : 3);
        }
    }
}

TEST(Cutting, MoreEntriesThanARecordAreaHoldsAreRefused) {
    std::string bytes;
    std::string entry = EntryBytes({kMorning, 36.5f, -121.9f, 1, 7, 1, 1, 1});
    bytes.reserve((kMaxEntries + 1) * entry.size());
    for (long i = 0; i <= kMaxEntries; ++i) {
        bytes += entry;
    }
    RecordRounds rounds;
    EXPECT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kTooManyEntries);
    RecordRounds exactly;
    EXPECT_EQ(ReadRounds(bytes.data(), bytes.size() - entry.size(), exactly), ReadStatus::kOk);
    EXPECT_EQ(exactly.entries, kMaxEntries);
}
