// A host stops a running operation from another thread, hears each slot's progress with
// its own context, and learns how the last operation on a slot ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one slot's progress callback saw, with the context it was registered with.
struct ProgressLog {
    std::mutex lock;
    std::vector<int> ports;
    std::vector<int> percents;
    int pumpCalls = 0;
    int cancelAtPercent = -1; // the callback cancels its own slot from here on
};

void LogProgress(void *context, int port, int percent) {
    ProgressLog &log = *static_cast<ProgressLog *>(context);
    {
        std::lock_guard<std::mutex> guard(log.lock);
        log.ports.push_back(port);
        log.percents.push_back(percent);
    }
    if (log.cancelAtPercent >= 0 && percent >= log.cancelAtPercent)
        CancelPortOperation(port);
}

void CountPump(void *context, int) {
    ProgressLog &log = *static_cast<ProgressLog *>(context);
    std::lock_guard<std::mutex> guard(log.lock);
    ++log.pumpCalls;
}

int g_libraryPumpCalls = 0;
void LibraryPump() {
    ++g_libraryPumpCalls;
}

class CancelTest : public ::testing::Test {
  protected:
    // A device whose records take seconds to stream: 8 KiB at 38400 baud.
    std::unique_ptr<SimProcess> startDevice(const std::string &name, unsigned seed,
                                            std::string &records) {
        records = RandomBytes(8 * 1024, seed);
        const std::string path = dir.file(name);
        EXPECT_TRUE(WriteFile(path, records));
        auto sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--records", path, "--baud", "38400"});
        EXPECT_TRUE(sim->ok()) << sim->error();
        return sim;
    }
    ZentravPortHandle connect(const SimProcess &sim) {
        ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
        EXPECT_EQ(ComportWrapConnectPath(sim.path().c_str(), 38400, false, &handle), API_SUCCESS);
        handles.push_back(handle);
        return handle;
    }
    void TearDown() override {
        for (int slot : {kSlot, kOtherSlot}) {
            UnregisterPortCallback(slot);
            UnregisterPortMessagePump(slot);
        }
        for (ZentravPortHandle handle : handles)
            ComportWrapDisconnect(handle);
    }

    static constexpr int kSlot = 21;
    static constexpr int kOtherSlot = 22;
    ScratchDir dir;
    std::vector<ZentravPortHandle> handles;
};

TEST_F(CancelTest, AnotherThreadEndsADownloadAndItsVerifiedBytesStay) {
    std::string records;
    auto sim = startDevice("records.bin", 51, records);
    ZentravPortHandle handle = connect(*sim);
    ProgressLog log;
    ASSERT_EQ(RegisterPortCallback(kSlot, LogProgress, &log), 1);
    EXPECT_EQ(CancelPortOperation(kSlot), 0) << "nothing runs yet";

    const std::string path = dir.file("download.bin");
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    Clock::time_point returned;
    std::thread download([&] {
        result = DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str());
        returned = Clock::now();
        done = true;
    });
    // Well into the stream, far from its end.
    for (int i = 0; i < 1000 && !done; ++i) {
        {
            std::lock_guard<std::mutex> guard(log.lock);
            if (!log.percents.empty() && log.percents.back() >= 20)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Clock::time_point asked = Clock::now();
    EXPECT_EQ(CancelPortOperation(kSlot), 1);
    download.join();

    EXPECT_EQ(result.load(), OPERATION_CANCELLED);
    // The bound the header promises is 100 ms; a loaded machine gets ample room here.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - asked).count(),
              1500);
    int systemError = -1;
    EXPECT_EQ(GetLastPortError(kSlot, &systemError), OPERATION_CANCELLED);
    EXPECT_EQ(systemError, 0);
    EXPECT_STREQ(GetResultText(OPERATION_CANCELLED), "cancelled");

    const std::string kept = ReadFile(path);
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), records.size());
    EXPECT_TRUE(kept == records.substr(0, kept.size())) << "the kept bytes are not verified";

    // The next operation on the slot is not cancelled, and the download goes on from
    // what was kept.
    ASSERT_EQ(DownloadDevRecordRangeM22Zentrav(kSlot, handle, 0, path.c_str(),
                                               static_cast<uint32_t>(kept.size()), 0),
              API_SUCCESS);
    EXPECT_TRUE(ReadFile(path) == records);
    EXPECT_EQ(GetLastPortError(kSlot, nullptr), API_SUCCESS);
}

TEST_F(CancelTest, TwoDownloadsReportToTheirOwnContexts) {
    std::string records[2];
    auto first = startDevice("first.bin", 52, records[0]);
    auto second = startDevice("second.bin", 53, records[1]);
    ZentravPortHandle handle[2] = {connect(*first), connect(*second)};
    ProgressLog logs[2];
    const int slots[2] = {kSlot, kOtherSlot};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RegisterPortCallback(slots[i], LogProgress, &logs[i]), 1);
        ASSERT_EQ(RegisterPortMessagePump(slots[i], CountPump, &logs[i]), 1);
    }
    RegisterMessagePump(LibraryPump);
    g_libraryPumpCalls = 0;
    int results[2] = {-1, -1};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            const std::string out = dir.file("download" + std::to_string(i) + ".bin");
            results[i] = DonwloadDevRecordM22Zentrav(slots[i], handle[i], 0, out.c_str());
        });
    for (std::thread &thread : threads)
        thread.join();
    UnregisterMessagePump();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], API_SUCCESS);
        EXPECT_TRUE(ReadFile(dir.file("download" + std::to_string(i) + ".bin")) == records[i]);
        // Every call named its own slot, once per line of 256 bytes, up to 100 %.
        EXPECT_EQ(logs[i].ports, std::vector<int>(records[i].size() / 256, slots[i]));
        ASSERT_FALSE(logs[i].percents.empty());
        EXPECT_EQ(logs[i].percents.back(), 100);
        EXPECT_GT(logs[i].pumpCalls, 0);
    }
    EXPECT_EQ(g_libraryPumpCalls, 0) << "the slots' own pumps replace the library's";
}

TEST_F(CancelTest, TheOperationsOwnCallbackMayCancelIt) {
    std::string records;
    auto sim = startDevice("records.bin", 54, records);
    ZentravPortHandle handle = connect(*sim);
    ProgressLog log;
    log.cancelAtPercent = 10;
    ASSERT_EQ(RegisterPortCallback(kSlot, LogProgress, &log), 1);
    const std::string path = dir.file("download.bin");
    EXPECT_EQ(DownloadDevRecordRangeM22Zentrav(kSlot, handle, 0, path.c_str(), 0, 0),
              OPERATION_CANCELLED);
    // The line that reached 10 % is the last one: nothing more is written after it.
    ASSERT_FALSE(log.percents.empty());
    EXPECT_GE(log.percents.back(), 10);
    EXPECT_LT(log.percents.back(), 20);
    EXPECT_TRUE(ReadFile(path) == records.substr(0, ReadFile(path).size()));
}

TEST_F(CancelTest, APauseAroundASessionEndsAtOnce) {
    std::string records;
    auto sim = startDevice("records.bin", 55, records);
    ZentravPortHandle handle = connect(*sim);
    std::atomic<int> result{-1};
    Clock::time_point start = Clock::now();
    std::thread session([&] { result = StartCommunicate(kSlot, &handle, 0); });
    // StartCommunicate first waits 1000 ms before it sends anything.
    while (CancelPortOperation(kSlot) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.join();
    EXPECT_EQ(result.load(), OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              900);
    // The device never left its application.
    DeviceInfoRecord info;
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
}

TEST_F(CancelTest, TheLastErrorTellsWhatTheResultCodeDoesNot) {
    // A port whose device never answers: the specified result is 0, the reason 33.
    PtyPeer silent;
    ZentravPortHandle handle = OpenHostPort(silent);
    ASSERT_NE(handle, ZENTRAV_INVALID_HANDLE);
    handles.push_back(handle);
    DeviceInfoRecord info;
    ASSERT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_FAIL);
    int systemError = -1;
    EXPECT_EQ(GetLastPortError(kSlot, &systemError), SEND_PACKAGE_TIME_OUT);
    EXPECT_EQ(systemError, 0);

    // A download whose file cannot be created: 32 and the system's reason. The last try
    // of the query above still waits unread: answered, its reply would come before the
    // download's own command and be purged with the line.
    silent.discardInput();
    silent.runScript([](PtyPeer &p) {
        p.receiveLine(5000);
        p.send(Sentence("PMTK182,3,8,00000100"));
    });
    const std::string path = dir.file("no-such-folder/records.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    silent.join();
    EXPECT_EQ(GetLastPortError(kSlot, &systemError), FILE_NOT_EXIST);
    EXPECT_EQ(systemError, ENOENT);

    // Each slot keeps its own; a slot out of range has none.
    EXPECT_EQ(GetLastPortError(kOtherSlot, &systemError), API_SUCCESS);
    EXPECT_EQ(GetLastPortError(64, &systemError), API_FAIL);
    EXPECT_EQ(systemError, 0);
    EXPECT_EQ(CancelPortOperation(-1), 0);
    EXPECT_EQ(RegisterPortCallback(64, LogProgress, nullptr), 0);
}

TEST(ResultText, EveryCodeReadsAsText) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {API_SUCCESS, "done"},
        {API_FAIL, "failed"},
        {SEND_PACKAGE_TIME_OUT, "no reply from the device in time"},
        {OPERATION_CANCELLED, "cancelled"},
        {DFU_ACK_FORMAT_ERROR, "DFU_ACK_FORMAT_ERROR"}, // an area the library does not serve
        {2, "status from the device"},
        {-5, "status from the device"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(GetResultText(c.code), c.text) << c.code;
    for (int code = 0; code < ZENTRAV_MESSAGE_COUNT; ++code) {
        if (mMessageStr[code][0] != '\0') {
            EXPECT_STRNE(GetResultText(code), "status from the device") << code;
        }
    }
}

} // namespace
