// 64 devices at once: one simulated device per port slot, one host thread per slot, all
// downloading their own record areas, with one progress callback shared by all threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

std::atomic<int> g_progressCalls{0};
std::atomic<int> g_completions{0};
std::atomic<int> g_outOfRange{0};

void CountProgress(int percent) {
    g_progressCalls.fetch_add(1, std::memory_order_relaxed);
    if (percent == 100)
        g_completions.fetch_add(1, std::memory_order_relaxed);
    if (percent < 0 || percent > 100)
        g_outOfRange.fetch_add(1, std::memory_order_relaxed);
}

TEST(Concurrency, SixtyFourSlotsDownloadTheirOwnDevicesRecords) {
    constexpr int kDevices = ZENTRAV_PORT_SLOT_COUNT;
    constexpr uint32_t kBytesPerLine = 256;
    ScratchDir dir;
    std::vector<std::string> records(kDevices);
    std::vector<std::unique_ptr<SimProcess>> sims;
    int expectedLines = 0;
    for (int i = 0; i < kDevices; ++i) {
        // Different content and length per device, so that a crossed slot shows.
        records[i] = RandomBytes(4096 + 24 * static_cast<size_t>(i) + static_cast<size_t>(i % 7),
                                 static_cast<unsigned>(1000 + i));
        const std::string path = dir.file("records" + std::to_string(i) + ".bin");
        ASSERT_TRUE(WriteFile(path, records[i]));
        expectedLines += static_cast<int>((records[i].size() + kBytesPerLine - 1) / kBytesPerLine);
        sims.push_back(std::make_unique<SimProcess>(std::vector<std::string>{
            "--records", path, "--bytes-per-line", std::to_string(kBytesPerLine)}));
        ASSERT_TRUE(sims.back()->ok()) << sims.back()->error();
    }
    std::vector<ZentravPortHandle> handles(kDevices, ZENTRAV_INVALID_HANDLE);
    for (int i = 0; i < kDevices; ++i)
        ASSERT_EQ(ComportWrapConnectPath(sims[i]->path().c_str(), 115200, false, &handles[i]),
                  API_SUCCESS);

    RegisterCallback(CountProgress);
    std::vector<int> results(kDevices, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDevices; ++i) {
        threads.emplace_back([&, i] {
            const std::string out = dir.file("download" + std::to_string(i) + ".bin");
            results[i] = DonwloadDevRecordM22Zentrav(i, handles[i], 0, out.c_str());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    UnregisterCallback();

    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], API_SUCCESS);
        EXPECT_EQ(ReadFile(dir.file("download" + std::to_string(i) + ".bin")), records[i]);
        ComportWrapDisconnect(handles[i]);
    }
    EXPECT_EQ(g_progressCalls.load(), expectedLines);
    EXPECT_EQ(g_completions.load(), kDevices);
    EXPECT_EQ(g_outOfRange.load(), 0);
}

} // namespace
