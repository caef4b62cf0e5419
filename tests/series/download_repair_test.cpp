// Record download against the simulated device: lines damaged or lost on the way are
// fetched again, the file is byte-exact or holds only verified bytes, the range download
// continues a file, and a device that keeps talking cannot hold a download.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

// 20 lines of 64 bytes.
constexpr size_t kBytesPerLine = 64;
constexpr size_t kRecordSize = 20 * kBytesPerLine;

std::mutex g_progressMutex;
std::vector<int> g_progress;
void RecordProgress(int percent) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progress.push_back(percent);
}

class DownloadRepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        records = RandomBytes(kRecordSize, 1501);
        ASSERT_TRUE(WriteFile(dir.file("records.bin"), records));
        g_progress.clear();
        RegisterCallback(RecordProgress);
    }
    void TearDown() override {
        UnregisterCallback();
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }
    void start(const std::vector<std::string> &faults, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--records", dir.file("records.bin"), "--bytes-per-line",
                                         std::to_string(kBytesPerLine)};
        for (const std::string &f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ok()) << sim->error();
        ASSERT_EQ(ComportWrapConnectPath(sim->path().c_str(), 115200, false, &handle), API_SUCCESS);
    }
    int download(const std::string &path, uint32_t offset = 0, uint32_t length = 0) {
        return DownloadDevRecordRangeM22Zentrav(kSlot, handle, 0, path.c_str(), offset, length);
    }
    std::vector<int> progress() {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        return g_progress;
    }

    static constexpr int kSlot = 23;
    ScratchDir dir;
    std::string records;
    std::unique_ptr<SimProcess> sim;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Percentages of whole lines from `firstLine` on, as the file grows line by line.
std::vector<int> LineProgress(size_t firstLine, size_t lastLine) {
    std::vector<int> values;
    for (size_t line = firstLine; line <= lastLine; ++line)
        values.push_back(static_cast<int>(line * kBytesPerLine * 100 / kRecordSize));
    return values;
}

struct RepairCase {
    const char *name;
    std::vector<std::string> faults;
};

void PrintTo(const RepairCase &c, std::ostream *os) {
    *os << c.name;
}

class RepairedDownload : public DownloadRepairTest,
                         public ::testing::WithParamInterface<RepairCase> {};

// Every fault is repaired: the file is the record area byte for byte, and progress
// counts each line once, in order, up to 100.
TEST_P(RepairedDownload, GivesTheExactFile) {
    start(GetParam().faults);
    const std::string path = dir.file("download.bin");
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), records);
    EXPECT_EQ(progress(), LineProgress(1, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RepairedDownload,
    ::testing::Values(RepairCase{"DamagedLine", {"damage=5,on=stream,nth=1"}},
                      RepairCase{"LostLine", {"lose=5,on=stream,nth=1"}},
                      RepairCase{"FirstLineDamaged", {"damage=1,on=stream,nth=1"}},
                      RepairCase{"LastLineLost", {"lose=20,on=stream,nth=1"}},
                      RepairCase{"DamagedAndLostInOneStream",
                                 {"damage=3,on=stream,nth=1", "lose=9,on=stream,nth=1"}},
                      RepairCase{"DamagedLineInTheRepair",
                                 {"damage=4,on=stream,nth=1", "damage=2,on=stream,nth=2"}},
                      RepairCase{"WrongChecksum", {"corrupt,on=stream,nth=1"}},
                      RepairCase{"StreamLost", {"drop,on=stream,nth=1"}},
                      RepairCase{"StreamStalls", {"stall=500,on=stream,nth=1"}},
                      // The answer to the length query, the session's first exchange,
                      // is lost: the query is asked again.
                      RepairCase{"LengthAnswerDropped", {"drop,nth=1"}},
                      RepairCase{"LengthAnswerLost", {"lose=1,nth=1"}},
                      RepairCase{"LengthAnswerDamaged", {"corrupt,on=status,nth=1"}}),
    [](const ::testing::TestParamInfo<RepairCase> &info) { return info.param.name; });

// The lines got by asking again are counted for the host, per download.
TEST_F(DownloadRepairTest, CountsTheLinesItGotByAskingAgain) {
    struct Case {
        std::vector<std::string> faults;
        int result;
        uint32_t repaired;
    };
    const Case cases[] = {
        {{}, API_SUCCESS, 0},
        // Lines 5 to 20 come from the repair.
        {{"damage=5,on=stream,nth=1"}, API_SUCCESS, 16},
        {{"lose=20,on=stream,nth=1"}, API_SUCCESS, 1},
        // Line 4 from the first repair, 5 to 20 from the second.
        {{"damage=4,on=stream,nth=1", "damage=2,on=stream,nth=2"}, API_SUCCESS, 17},
        // Every stream breaks at its third line: three repairs of two lines each.
        {{"damage=3,on=stream"}, FILE_NOT_EXIST, 6},
    };
    for (const Case &c : cases) {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
        handle = ZENTRAV_INVALID_HANDLE;
        start(c.faults);
        ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, dir.file("d.bin").c_str()),
                  c.result);
        EXPECT_EQ(DownloadRepairedLinesM22Zentrav(kSlot), c.repaired)
            << (c.faults.empty() ? "no fault" : c.faults.front());
    }
    EXPECT_EQ(DownloadRepairedLinesM22Zentrav(kSlot + 1), 0u);
    EXPECT_EQ(DownloadRepairedLinesM22Zentrav(-1), 0u);
}

// The third line of every stream is damaged: each repair brings two more lines, and after
// the third repair the download gives up with the eight lines it verified.
TEST_F(DownloadRepairTest, ADeviceThatKeepsFailingLeavesOnlyVerifiedBytes) {
    start({"damage=3,on=stream"});
    const std::string path = dir.file("download.bin");
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    EXPECT_EQ(ReadFile(path), records.substr(0, 8 * kBytesPerLine));
    EXPECT_EQ(progress(), LineProgress(1, 8));
}

TEST_F(DownloadRepairTest, NoVerifiedLineAtAllLeavesAnEmptyFile) {
    start({"damage=1,on=stream"});
    const std::string path = dir.file("download.bin");
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_TRUE(progress().empty());
}

// The range download writes from the offset on and leaves the bytes before it alone;
// progress counts against the whole length.
TEST_F(DownloadRepairTest, TheRangeDownloadContinuesAFile) {
    start({"lose=2,on=stream,nth=1"});
    const std::string path = dir.file("partial.bin");
    const std::string kept = std::string(7 * kBytesPerLine, 'k');
    ASSERT_TRUE(WriteFile(path, kept));
    ASSERT_EQ(download(path, 7 * kBytesPerLine), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), kept + records.substr(7 * kBytesPerLine));
    EXPECT_EQ(progress(), LineProgress(8, 20));
}

TEST_F(DownloadRepairTest, TheRangeDownloadTakesALength) {
    start({});
    const std::string path = dir.file("piece.bin");
    // Created when absent: the bytes before the offset are zero.
    ASSERT_EQ(download(path, 100, 300), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), std::string(100, '\0') + records.substr(100, 300));
    // A length past the recorded bytes ends with them.
    ASSERT_EQ(download(path, 1000, 5000), API_SUCCESS);
    EXPECT_EQ(ReadFile(path).substr(1000), records.substr(1000));
    // Nothing left to fetch at the recorded length: done, and the file is as it was.
    const std::string before = ReadFile(path);
    ASSERT_EQ(download(path, kRecordSize), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(DownloadRepairTest, AnOffsetBeyondTheRecordedBytesTouchesNothing) {
    start({});
    const std::string path = dir.file("long.bin");
    const std::string longer(kRecordSize + 10, 'x');
    ASSERT_TRUE(WriteFile(path, longer));
    EXPECT_EQ(download(path, kRecordSize + 10), FILE_NOT_EXIST);
    EXPECT_EQ(ReadFile(path), longer);
    EXPECT_TRUE(progress().empty());
}

// The device's position output once a second does not hold a complete download: it ends
// a short quiet time after its last line.
TEST_F(DownloadRepairTest, PositionOutputDoesNotHoldACompleteDownload) {
    start({}, {"--nmea", "--nmea-quiet", "0"});
    const std::string path = dir.file("download.bin");
    auto since = std::chrono::steady_clock::now();
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_SUCCESS);
    EXPECT_LT(Seconds(since), 3.0); // only to catch the old wait for a silence that never came
    EXPECT_EQ(ReadFile(path), records);
}

// A stream that stops for good while the position output goes on: the download ends at
// its limit with what it verified.
TEST_F(DownloadRepairTest, PositionOutputDoesNotHoldAnIncompleteDownload) {
    start({"stall=700,on=stream"}, {"--nmea", "--nmea-quiet", "0"});
    const std::string path = dir.file("download.bin");
    auto since = std::chrono::steady_clock::now();
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    EXPECT_LT(Seconds(since), 60.0); // only to catch a hang
    // 700 bytes hold four whole lines of 153 characters.
    EXPECT_EQ(ReadFile(path), records.substr(0, 4 * 4 * kBytesPerLine));
}

} // namespace
