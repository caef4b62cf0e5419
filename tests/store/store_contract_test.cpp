// The history store's contract, the same on every engine: each test runs on a SQLite file
// and on a database of a real PostgreSQL server that it starts (skipped, saying why, where
// none can start): imports and their dedupe, the filters, the statistics, the change
// stamp and the read-only open.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "postgres_server.h"
#include "store/history_store.h"
#include "store/sql_engine.h"
#include "support/files.h"
#include "support/scratch.h"
#include "support/sqlite_query.h"

namespace {

using zentrav::store::DeviceIdentity;
using zentrav::store::HistoryStore;
using zentrav::store::HoleRow;
using zentrav::store::ImportBatch;
using zentrav::store::PositionRow;
using zentrav::store::RoundFilter;
using zentrav::store::RoundRow;
using zentrav::store::StoreError;
using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;

// A course of `holes` holes, each of par `par`.
zentrav::store::Course CourseOf(int32_t id, int holes, int par = 4) {
    zentrav::store::Course course;
    course.courseId = id;
    course.name = "Seaside";
    for (int h = 1; h <= holes; ++h) {
        zentrav::store::CourseHole hole;
        hole.hole = h;
        hole.par = par;
        course.holes.push_back(hole);
    }
    return course;
}

// What the history derives of a round's score against par (history/analysis.cpp), no
// more: the store calls it with the course inside its transaction and adds it up.
class ParDeriver : public zentrav::store::RoundDeriver {
  public:
    int version() const override { return 1; }
    void derive(RoundRow &round, const zentrav::store::Course *course) override {
        round.figures = zentrav::store::RoundFigures();
        round.figures.derivation = 1;
        for (const HoleRow &hole : round.holes) {
            for (const zentrav::store::CourseHole &known :
                 course ? course->holes : std::vector<zentrav::store::CourseHole>()) {
                if (known.hole == hole.hole) {
                    ++round.figures.holesWithPar;
                    round.figures.parOfThoseHoles += known.par;
                    round.figures.strokesOnThoseHoles += hole.strokes;
                }
            }
        }
        ++derived;
    }
    int derived = 0;
};

// A round of `holes` holes of three strokes each, from `start`, 24 bytes an entry.
RoundRow MakeRound(int32_t course, int32_t start, int holes, int64_t areaOffset = -1) {
    RoundRow round;
    round.courseId = course;
    round.firstEntryTime = start;
    round.startTime = start;
    round.areaOffset = areaOffset;
    int32_t time = start;
    for (int h = 1; h <= holes; ++h) {
        HoleRow hole;
        hole.hole = h;
        hole.strokes = 3;
        hole.firstTime = time;
        hole.firstShotMetres = 200.0 + h;
        for (int s = 1; s <= 3; ++s) {
            PositionRow position;
            position.time = time;
            position.latitude = 36.5 + h * 0.001;
            position.longitude = -121.9;
            position.valid = 1;
            position.hole = h;
            position.seq = s;
            position.strokes = ++round.strokes;
            position.shotMetres = s < 3 ? std::optional<double>(100.0) : std::nullopt;
            hole.positions.push_back(position);
            std::string entry(24, '\0');
            for (int i = 0; i < 4; ++i) {
                entry[i] = static_cast<char>((time >> (8 * i)) & 0xFF);
                entry[16 + i] = static_cast<char>((course >> (8 * i)) & 0xFF);
            }
            entry[20] = static_cast<char>(h);
            entry[21] = static_cast<char>(s);
            round.entries += entry;
            hole.lastTime = time;
            round.endTime = time;
            time += 120;
        }
        round.holes.push_back(hole);
    }
    round.holesPlayed = holes;
    return round;
}

ImportBatch FileBatch(std::vector<RoundRow> rounds) {
    ImportBatch batch;
    batch.kind = ImportBatch::kFile;
    batch.origin = "rounds.bin";
    for (const RoundRow &round : rounds) {
        batch.bytes += round.entries;
    }
    batch.rounds = std::move(rounds);
    return batch;
}

ImportBatch SyncBatch(const std::string &serial, std::vector<RoundRow> rounds) {
    ImportBatch batch = FileBatch(std::move(rounds));
    batch.kind = ImportBatch::kSync;
    batch.origin = "the simulated device";
    batch.device = DeviceIdentity{serial, "M22", "M22," + serial + ",ZENTRAV"};
    batch.syncedBytes = static_cast<uint32_t>(batch.bytes.size());
    batch.syncedTail = batch.bytes.substr(batch.bytes.size() - 48);
    return batch;
}

constexpr int32_t kMorning = 1714550400; // 2024-05-01 08:00:00 UTC

enum class Engine { kSqlite, kPostgres };

void PrintTo(Engine engine, std::ostream *out) {
    *out << (engine == Engine::kSqlite ? "SQLite" : "PostgreSQL");
}

class StoreContract : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::kSqlite) {
            location_ = folder_ / "rounds.db";
            return;
        }
#if defined(ZENTRAV_HAVE_POSTGRES)
        std::string whyNot;
        server_ = PostgresServer::Start(whyNot);
        if (!server_) {
            GTEST_SKIP() << "no PostgreSQL server could start here: " << whyNot;
        }
        server_->CreateDatabase("club");
        location_ = server_->Url("club");
#else
        GTEST_SKIP() << "this build has no PostgreSQL client (libpqxx)";
#endif
    }

    std::unique_ptr<HistoryStore> Open() {
        return zentrav::store::OpenHistoryStore(location_);
    }
    std::unique_ptr<HistoryStore> OpenReadOnly() {
        return zentrav::store::OpenHistoryStoreReadOnly(location_);
    }
    // The first column of the last row, as the engine's own client gives it.
    std::string Query(const std::string &sql, bool writable = false) {
        return server_ ? server_->Admin("club", sql)
                       : zentrav_test::SqliteQuery(location_, sql, writable);
    }
    // What a reader could tell of the store without the store: its bytes, or the
    // server's tables and schema version.
    std::string Picture() {
        return server_ ? Query("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM "
                               "pg_tables WHERE schemaname = 'public'") +
                             "/" +
                             (Query("SELECT to_regclass('zentrav_schema') IS NOT NULL") == "t"
                                  ? Query("SELECT version FROM zentrav_schema")
                                  : "")
                       : (zentrav_test::FileExists(location_) ? ReadFile(location_) : "absent");
    }
    // The folder of a SQLite store, to see that nothing was left beside it.
    std::vector<std::string> Beside() {
        return zentrav_test::FolderEntries(folder_.path());
    }

    ScratchDir folder_;
    std::unique_ptr<PostgresServer> server_;
    std::string location_;
};

TEST_P(StoreContract, AnImportKeepsEachRoundOnceWhereverItCameFrom) {
    auto store = Open();
    std::vector<RoundRow> rounds = {MakeRound(1001, kMorning, 18, 0),
                                    MakeRound(1001, kMorning + 86400, 9, 18 * 3 * 24)};
    auto first = store->import(SyncBatch("ZS1", rounds));
    EXPECT_EQ(first.newRounds, 2);
    EXPECT_EQ(first.knownRounds, 0);
    auto again = store->import(SyncBatch("ZS1", rounds));
    EXPECT_EQ(again.newRounds, 0);
    EXPECT_EQ(again.knownRounds, 2);
    // The same rounds from a file of the first download: known, from any device.
    auto file = store->import(FileBatch({rounds[0], rounds[1]}));
    EXPECT_EQ(file.newRounds, 0);
    EXPECT_EQ(file.knownRounds, 2);
    // Another device with the same bytes is another golfer's round.
    auto other = store->import(SyncBatch("ZS2", {rounds[0]}));
    EXPECT_EQ(other.newRounds, 1);
    EXPECT_EQ(store->rounds({}).size(), 3u);
    // Every import is kept; with its bytes when it added a round, else with its counts.
    EXPECT_EQ(Query("SELECT count(*) FROM imports"), "4");
    EXPECT_EQ(Query("SELECT sum(length(bytes)) FROM imports"),
              std::to_string(2 * rounds[0].entries.size() + rounds[1].entries.size()));
    EXPECT_EQ(Query("SELECT count(*) FROM imports WHERE length(bytes) > 0 AND id IN (1, 4)"), "2");
    EXPECT_EQ(Query("SELECT count(*) FROM positions"), std::to_string((18 + 9 + 18) * 3));
}

TEST_P(StoreContract, AFileOfAnUnnamedDeviceIsClaimedByTheDeviceThatSyncsIt) {
    auto store = Open();
    RoundRow round = MakeRound(1001, kMorning, 18, 0);
    EXPECT_EQ(store->import(FileBatch({round})).newRounds, 1);
    auto sync = store->import(SyncBatch("ZS1", {round}));
    EXPECT_EQ(sync.newRounds, 0);
    EXPECT_EQ(sync.knownRounds, 1);
    auto rounds = store->rounds({});
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].deviceSerial, "ZS1");
}

TEST_P(StoreContract, ARoundSyncedHalfPlayedIsCompletedNotKeptTwice) {
    auto store = Open();
    RoundRow whole = MakeRound(1001, kMorning, 18, 0);
    RoundRow half = MakeRound(1001, kMorning, 9, 0);
    EXPECT_EQ(store->import(SyncBatch("ZS1", {half})).newRounds, 1);
    auto later = store->import(SyncBatch("ZS1", {whole}));
    EXPECT_EQ(later.extendedRounds, 1);
    EXPECT_EQ(later.newRounds, 0);
    auto rounds = store->rounds({});
    ASSERT_EQ(rounds.size(), 1u);
    EXPECT_EQ(rounds[0].holesPlayed, 18);
}

TEST_P(StoreContract, TwoWritersAtOnceBothKeepTheirRounds) {
    Open();
    auto writer = [&](const std::string &serial, int32_t day) {
        auto store = Open();
        for (int i = 0; i < 20; ++i) {
            store->import(SyncBatch(
                serial, {MakeRound(1001, kMorning + (day + i) * 86400, 18, i * 18 * 3 * 24)}));
        }
    };
    std::thread one(writer, "ZS1", 0), two(writer, "ZS2", 100);
    one.join();
    two.join();
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), "40");
    if (GetParam() == Engine::kSqlite) {
        EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
    }
}

// Each course and number of holes is a group of its own: nothing is added up over 9-hole
// and 18-hole rounds, nor over two courses.
TEST_P(StoreContract, StatisticsOfTheChosenRoundsPerCourseAndLength) {
    auto store = Open();
    ParDeriver deriver;
    EXPECT_EQ(store->putCourse(CourseOf(1001, 18), &deriver), 0);
    ImportBatch batch =
        FileBatch({MakeRound(1001, kMorning, 18), MakeRound(1001, kMorning + 86400, 9),
                   MakeRound(2042, kMorning + 2 * 86400, 18)});
    batch.deriver = &deriver;
    store->import(batch);
    EXPECT_EQ(deriver.derived, 3);
    auto all = store->statistics({});
    EXPECT_EQ(all.rounds, 3);
    EXPECT_EQ(all.strokes, 54 + 27 + 54);
    ASSERT_EQ(all.groups.size(), 3u);
    const zentrav::store::RoundGroup &nine = all.groups[0], &eighteen = all.groups[1],
                                     &other = all.groups[2];
    EXPECT_EQ(nine.courseId, 1001);
    EXPECT_EQ(nine.holes, 9);
    EXPECT_EQ(nine.bestStrokes, 27);
    EXPECT_EQ(nine.roundsWithPar, 1);
    EXPECT_EQ(nine.bestToPar, 27 - 36);
    EXPECT_EQ(eighteen.holes, 18);
    EXPECT_EQ(eighteen.bestStrokes, 54);
    EXPECT_EQ(eighteen.bestToPar, 54 - 72);
    EXPECT_EQ(eighteen.parWithPar, 72);
    EXPECT_EQ(other.courseId, 2042);
    EXPECT_EQ(other.roundsWithPar, 0); // course 2042 has no pars
    EXPECT_FALSE(other.bestToPar);
    EXPECT_EQ(all.players, std::vector<std::string>{""});
    zentrav::store::RoundFilter course;
    course.courseId = 1001;
    auto seaside = store->statistics(course);
    EXPECT_EQ(seaside.rounds, 2);
    ASSERT_EQ(seaside.groups.size(), 2u);
    ASSERT_EQ(seaside.groups[1].holeStats.size(), 18u);
    EXPECT_EQ(seaside.groups[1].holeStats[0].played, 1);
    EXPECT_EQ(seaside.groups[1].holeStats[0].par, 4);
    EXPECT_DOUBLE_EQ(*seaside.groups[1].holeStats[0].longestFirstShotMetres, 201.0);
    EXPECT_EQ(seaside.groups[0].holeStats.size(), 9u);
    zentrav::store::RoundFilter latest;
    latest.last = 1;
    auto last = store->statistics(latest);
    EXPECT_EQ(last.rounds, 1);
    ASSERT_EQ(last.groups.size(), 1u);
    EXPECT_EQ(last.groups[0].trend.at(0).strokes, 54);

    // A course file of other pars derives the course's rounds again.
    EXPECT_EQ(store->putCourse(CourseOf(1001, 18, 3), &deriver), 2);
    EXPECT_EQ(store->statistics(course).groups[1].bestToPar, 54 - 54);
    // Rounds of an older derivation are derived again, once.
    Query("UPDATE rounds SET derivation = 0 WHERE course_id = 2042", true);
    EXPECT_EQ(store->deriveStale(deriver), 1);
    EXPECT_EQ(store->deriveStale(deriver), 0);
}

// The filter chooses in the store's own query: a course, a player, the start's bounds,
// and the most recent N of the course and the player before the bounds.
TEST_P(StoreContract, TheFilterChoosesByCoursePlayerStartAndTheMostRecent) {
    auto store = Open();
    const int32_t day = 86400;
    ImportBatch anna = FileBatch({MakeRound(1001, kMorning, 18), MakeRound(1001, kMorning + day, 9),
                                  MakeRound(1001, kMorning + 2 * day, 18)});
    anna.player = "Anna";
    store->import(anna);
    RoundRow untimed = MakeRound(2042, 1000, 9);
    untimed.startTime = std::nullopt;
    untimed.endTime = std::nullopt;
    ImportBatch ben = FileBatch({MakeRound(1001, kMorning + 3 * day, 18),
                                 MakeRound(2042, kMorning + 4 * day, 18), untimed});
    ben.player = "Ben";
    store->import(ben);
    struct Case {
        const char *legend;
        std::function<void(RoundFilter &)> choose;
        std::vector<int> days; // of the chosen rounds' starts, oldest first; -1 none
    };
    const Case cases[] = {
        {"all", [](RoundFilter &) {}, {-1, 0, 1, 2, 3, 4}},
        {"a course", [](RoundFilter &f) { f.courseId = 1001; }, {0, 1, 2, 3}},
        {"a player", [](RoundFilter &f) { f.player = "Anna"; }, {0, 1, 2}},
        {"from a start", [&](RoundFilter &f) { f.startFrom = kMorning + day; }, {1, 2, 3, 4}},
        {"before a start", [&](RoundFilter &f) { f.startBefore = kMorning + 2 * day; }, {0, 1}},
        {"between",
         [&](RoundFilter &f) {
             f.startFrom = kMorning + day;
             f.startBefore = kMorning + 3 * day;
         },
         {1, 2}},
        {"a course and a start",
         [&](RoundFilter &f) {
             f.courseId = 1001;
             f.startFrom = kMorning + 2 * day;
         },
         {2, 3}},
        {"the most recent two", [](RoundFilter &f) { f.last = 2; }, {3, 4}},
        {"the most recent two, then before a start",
         [&](RoundFilter &f) {
             f.last = 2;
             f.startBefore = kMorning + 4 * day;
         },
         {3}},
        {"a player's most recent",
         [](RoundFilter &f) {
             f.player = "Anna";
             f.last = 1;
         },
         {2}},
        {"nobody's", [](RoundFilter &f) { f.player = "Cleo"; }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        RoundFilter filter;
        c.choose(filter);
        std::vector<int> days;
        for (const RoundRow &round : store->rounds(filter)) {
            days.push_back(round.startTime ? static_cast<int>((*round.startTime - kMorning) / day)
                                           : -1);
        }
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(store->statistics(filter).rounds, static_cast<int>(c.days.size()));
    }
}

// A reader's stamp stays as it is while nothing is committed, its own reads included, and
// moves with every commit of another connection.
TEST_P(StoreContract, TheChangeStampMovesWithEveryCommitOfAnother) {
    auto writer = Open();
    auto reader = OpenReadOnly();
    ASSERT_TRUE(reader);
    std::string stamp = reader->changeStamp();
    EXPECT_EQ(reader->changeStamp(), stamp);
    EXPECT_FALSE(reader->replaced());
    const std::vector<std::pair<const char *, std::function<void()>>> commits = {
        {"an import", [&] { writer->import(FileBatch({MakeRound(1001, kMorning, 18)})); }},
        {"a course", [&] { writer->putCourse(CourseOf(1001, 1)); }},
        {"a deleted round", [&] { writer->deleteRound(1); }},
    };
    for (const auto &[legend, commit] : commits) {
        SCOPED_TRACE(legend);
        commit();
        std::string after = reader->changeStamp();
        EXPECT_NE(after, stamp);
        reader->rounds({});
        reader->statistics({});
        EXPECT_EQ(reader->changeStamp(), after);
        stamp = after;
    }
}

// Opened to read, a store is never made, migrated or written: nothing where nothing was
// kept, an older schema refused as it is, and a write refused by the engine itself.
TEST_P(StoreContract, AReadOnlyOpenMakesAndChangesNothing) {
    std::string before = Picture();
    EXPECT_FALSE(OpenReadOnly()) << "no store yet";
    EXPECT_EQ(Picture(), before);
    if (!server_) {
        EXPECT_TRUE(Beside().empty());
        zentrav_test::WriteFile(location_, "");
        EXPECT_FALSE(OpenReadOnly()) << "an empty file";
        EXPECT_EQ(ReadFile(location_), "");
    }

    Open()->import(FileBatch({MakeRound(1001, kMorning, 18)}));
    auto reader = OpenReadOnly();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->rounds({}).size(), 1u);
    EXPECT_THROW(reader->putCourse(CourseOf(1001, 1)), StoreError);
    EXPECT_THROW(reader->deleteRound(1), StoreError);
    EXPECT_EQ(Open()->courses().size(), 0u);
    EXPECT_EQ(Open()->rounds({}).size(), 1u);
    reader.reset();

    // A store of the schema before: a command that writes it brings it up to date.
    Query(server_ ? "UPDATE zentrav_schema SET version = 2" : "PRAGMA user_version = 2", true);
    std::vector<std::string> beside = server_ ? std::vector<std::string>() : Beside();
    before = Picture();
    try {
        OpenReadOnly();
        ADD_FAILURE() << "opened";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.kind(), StoreError::kRefused);
        std::string words = error.what();
        EXPECT_NE(words.find("has schema version 2, older than this zentrav reads (5); a command "
                             "that writes it (zentrav sync, import or courses import) brings it "
                             "up to date first"),
                  std::string::npos)
            << words;
    }
    EXPECT_TRUE(Picture() == before) << "the older store was changed";
    if (!server_) {
        EXPECT_EQ(Beside(), beside);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreContract,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
