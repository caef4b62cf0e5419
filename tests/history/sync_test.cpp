// The sync policy against a record area made up by the test: what is read of it, what
// the store keeps, and what is refused, with every read the policy asks for in view.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "history/history_error.h"
#include "history/sync.h"
#include "store/history_store.h"
#include "support/record_entries.h"
#include "support/scratch.h"

namespace {

using zentrav::history::AreaInformation;
using zentrav::history::HistoryError;
using zentrav::history::RecordArea;
using zentrav::history::Sync;
using zentrav::history::SyncOutcome;
using zentrav::store::HistoryStore;
using zentrav::store::OpenHistoryStore;
using zentrav_test::ScratchDir;

constexpr int32_t kMorning = 1714550400; // 2024-05-01 08:00:00 UTC
constexpr uint32_t kEntry = 24;

// The entries of holes [firstHole, lastHole] of a round of three strokes a hole, two
// minutes apart, from `start` plus the holes before.
std::string Holes(int32_t course, int32_t start, int firstHole, int lastHole) {
    std::vector<TestEntry> entries;
    for (int hole = firstHole; hole <= lastHole; ++hole) {
        for (int stroke = 1; stroke <= 3; ++stroke) {
            int32_t time = start + ((hole - 1) * 3 + stroke - 1) * 120;
            float latitude = static_cast<float>(36.5 + hole * 0.002 + stroke * 0.0005);
            entries.push_back({time, latitude, -121.9f, 1, course, static_cast<uint8_t>(hole),
                               static_cast<uint8_t>(stroke),
                               static_cast<uint16_t>((hole - 1) * 3 + stroke)});
        }
    }
    return RecordFileBytes(entries, false);
}

std::string Rounds(int count, int32_t firstDay = 0) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += Holes(1001, kMorning + (firstDay + i) * 86400, 1, 18);
    }
    return bytes;
}

// A device's record area as the test makes it; every read is noted.
class MadeUpArea : public RecordArea {
  public:
    explicit MadeUpArea(std::string bytes) : bytes_(std::move(bytes)) {}

    std::string description() override { return "the made-up device"; }
    AreaInformation information() override {
        AreaInformation information = identity;
        information.recorded = recorded ? *recorded : static_cast<uint32_t>(bytes_.size());
        return information;
    }
    std::string read(uint32_t from, uint32_t length) override {
        reads.emplace_back(from, length);
        if (failReads || from + length > bytes_.size()) {
            throw std::runtime_error("the made-up device went away");
        }
        return bytes_.substr(from, length);
    }

    void Append(const std::string &more) { bytes_ += more; }
    void Replace(std::string bytes) { bytes_ = std::move(bytes); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

    AreaInformation identity{"M22", "ZS0000001", "ZENTRAV", 0};
    std::optional<uint32_t> recorded;
    bool failReads = false;
    std::vector<std::pair<uint32_t, uint32_t>> reads;

  private:
    std::string bytes_;
};

using Reads = std::vector<std::pair<uint32_t, uint32_t>>;

class SyncPolicy : public ::testing::Test {
  protected:
    SyncOutcome SyncArea(MadeUpArea &area, bool full = false) {
        area.reads.clear();
        return Sync(area, *store_, full, "sync");
    }
    size_t Kept() { return store_->rounds({}).size(); }

    ScratchDir folder_;
    std::unique_ptr<HistoryStore> store_ = OpenHistoryStore(folder_ / "rounds.db");
};

TEST_F(SyncPolicy, TheFirstSyncReadsTheWholeAreaThenOnlyTheLastTwoEntries) {
    MadeUpArea area(Rounds(3));
    SyncOutcome first = SyncArea(area);
    EXPECT_EQ(area.reads, (Reads{{0, area.size()}}));
    EXPECT_TRUE(first.wholeArea);
    EXPECT_EQ(first.result.newRounds, 3);
    EXPECT_EQ(first.bytesRead, area.size());
    EXPECT_EQ(first.entriesEnd, area.size());
    EXPECT_EQ(first.device.identityText, "M22,ZS0000001,ZENTRAV");
    EXPECT_EQ(Kept(), 3u);

    SyncOutcome again = SyncArea(area);
    EXPECT_EQ(area.reads, (Reads{{area.size() - 2 * kEntry, 2 * kEntry}}));
    EXPECT_FALSE(again.wholeArea);
    EXPECT_EQ(again.result.newRounds, 0);
    EXPECT_EQ(again.result.knownRounds, 3);
    EXPECT_EQ(again.result.importId, 0) << "nothing new: no import";
    EXPECT_TRUE(zentrav::history::NotKept(*store_, again).empty());
}

TEST_F(SyncPolicy, WhatFollowsComesWithTheCheckOrAfterItAndCompletesAHalfPlayedRound) {
    // Round 2 synced at the turn; its back nine and a third round follow.
    std::string front = Holes(1001, kMorning + 86400, 1, 9);
    MadeUpArea area(Rounds(1) + front);
    ASSERT_EQ(SyncArea(area).result.newRounds, 2);
    uint32_t end = area.size();
    std::string back = Holes(1001, kMorning + 86400, 10, 18);
    ASSERT_LE(back.size(), zentrav::history::kReadWithCheck);
    area.Append(back);
    SyncOutcome completed = SyncArea(area);
    // One read: the two entries checked and what follows them.
    EXPECT_EQ(area.reads,
              (Reads{{end - 2 * kEntry, static_cast<uint32_t>(2 * kEntry + back.size())}}));
    EXPECT_EQ(completed.result.extendedRounds, 1);
    EXPECT_EQ(completed.result.newRounds, 0);
    EXPECT_EQ(completed.areaOffset, end);
    std::vector<zentrav::store::RoundRow> rounds = store_->rounds({});
    ASSERT_EQ(rounds.size(), 2u);
    EXPECT_EQ(rounds[1].holesPlayed, 18);

    end = area.size();
    std::string more = Rounds(4, 5);
    ASSERT_GT(more.size(), zentrav::history::kReadWithCheck);
    area.Append(more);
    SyncOutcome later = SyncArea(area);
    EXPECT_EQ(area.reads,
              (Reads{{end - 2 * kEntry, 2 * kEntry}, {end, static_cast<uint32_t>(more.size())}}));
    EXPECT_EQ(later.result.newRounds, 4);
    EXPECT_EQ(later.result.knownRounds, 2);
    EXPECT_EQ(later.bytesRead, static_cast<long long>(2 * kEntry + more.size()));
    EXPECT_EQ(Kept(), 6u);
}

TEST_F(SyncPolicy, AnAreaThatNoLongerHoldsTheLastEntriesIsReadWholeAsANewArea) {
    MadeUpArea area(Rounds(2));
    ASSERT_EQ(SyncArea(area).result.newRounds, 2);
    // Erased and recorded again, longer than before: other entries where the check looks.
    area.Replace(Rounds(3, 10));
    SyncOutcome fresh = SyncArea(area);
    EXPECT_EQ(area.reads.size(), 2u);
    EXPECT_EQ(area.reads.back(), (std::pair<uint32_t, uint32_t>{0, area.size()}));
    EXPECT_TRUE(fresh.wholeArea);
    EXPECT_EQ(fresh.result.newRounds, 3);
    EXPECT_EQ(fresh.result.knownRounds, 0) << "the old area's rounds are not this area's";
    EXPECT_EQ(Kept(), 5u);
    // Erased and shorter: no check is possible, the whole area is read.
    area.Replace(Rounds(1, 20));
    SyncOutcome shorter = SyncArea(area);
    EXPECT_EQ(area.reads, (Reads{{0, area.size()}}));
    EXPECT_EQ(shorter.result.newRounds, 1);
}

TEST_F(SyncPolicy, FullReadsTheWholeAreaAndKeepsAgainARoundDeletedFromTheStore) {
    MadeUpArea area(Rounds(3));
    SyncArea(area);
    ASSERT_TRUE(store_->deleteRound(2));
    std::vector<zentrav::store::MissingRange> missing =
        zentrav::history::NotKept(*store_, SyncArea(area));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].from, 54 * kEntry);
    EXPECT_EQ(missing[0].to, 108 * kEntry);
    EXPECT_EQ(missing[0].firstTime, kMorning + 86400);
    EXPECT_EQ(missing[0].courseId, 1001);

    SyncOutcome full = SyncArea(area, true);
    EXPECT_EQ(area.reads, (Reads{{0, area.size()}}));
    EXPECT_EQ(full.result.newRounds, 1);
    EXPECT_EQ(full.result.knownRounds, 2);
    EXPECT_TRUE(zentrav::history::NotKept(*store_, full).empty());
}

TEST_F(SyncPolicy, WhatCannotBeKeptIsRefusedBeforeAnythingIsReadOrKept) {
    struct Case {
        const char *legend;
        AreaInformation identity;
        std::optional<uint32_t> recorded;
        std::string words;
    };
    const Case cases[] = {
        {"no name",
         {"", "", "ZENTRAV", 0},
         std::nullopt,
         "sync failed: the device gave no serial number or model; its rounds cannot be told "
         "from another's"},
        {"more than an area holds",
         {"M22", "ZS0000001", "", 0},
         zentrav::history::kRecordAreaBytes + 24,
         "sync failed: the made-up device reports 4,194,328 bytes recorded, more than its 4 MiB "
         "record area; nothing was read or kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        MadeUpArea area(Rounds(1));
        area.identity = c.identity;
        area.recorded = c.recorded;
        try {
            SyncArea(area);
            ADD_FAILURE() << "synced";
        } catch (const HistoryError &error) {
            EXPECT_EQ(error.kind(), HistoryError::kFailed);
            EXPECT_EQ(std::string(error.what()), c.words);
        }
        EXPECT_TRUE(area.reads.empty());
        EXPECT_EQ(Kept(), 0u);
    }
    // The area's own failure goes through as it is, and nothing is kept.
    MadeUpArea away(Rounds(2));
    away.failReads = true;
    EXPECT_THROW(SyncArea(away), std::runtime_error);
    EXPECT_EQ(Kept(), 0u);
    EXPECT_FALSE(store_->cursor({"ZS0000001", "M22", ""}));
}

// erase-rounds --synced: only the length a sync found kept is erased; a device whose length
// changes after the sync is synced again once, and refused when it changes again.
TEST_F(SyncPolicy, AnEraseCoversOnlyTheLengthASyncFoundKept) {
    MadeUpArea area(Rounds(2));
    zentrav::history::CoveredErase erase(area, *store_, "erase-rounds");
    EXPECT_EQ(erase.Sync().result.newRounds, 2);
    EXPECT_TRUE(erase.Missing().empty());
    EXPECT_EQ(erase.covered(), area.size());
    using Verdict = zentrav::history::CoveredErase::Verdict;
    EXPECT_EQ(erase.Judge(area.size()), Verdict::kErase);
    // A round recorded after the sync: synced again, and then its length is the one.
    area.Append(Rounds(1, 5));
    EXPECT_EQ(erase.Judge(area.size()), Verdict::kSyncAgain);
    EXPECT_EQ(erase.Sync().result.newRounds, 1);
    EXPECT_EQ(erase.Judge(area.size()), Verdict::kErase);
    // Another change after syncing again: nothing is erased.
    EXPECT_EQ(erase.Judge(area.size() + 24), Verdict::kRefuse);
    // A round the store lost is missing, however the length compares.
    ASSERT_TRUE(store_->deleteRound(1));
    erase.Sync();
    ASSERT_EQ(erase.Missing().size(), 1u);
    EXPECT_EQ(erase.Missing()[0].from, 0u);
    erase.Erased();
    std::optional<zentrav::store::SyncCursor> cursor = store_->cursor({"ZS0000001", "M22", ""});
    EXPECT_FALSE(cursor) << "an erased area is synced from its start";
}

} // namespace
