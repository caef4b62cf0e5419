// A destination that cannot take the bytes (a full disk) fails the download and the
// memory read instead of reporting a short file as done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

constexpr int kSlot = 21;
constexpr const char *kFullDisk = "/dev/full";

class WriteFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access(kFullDisk, W_OK) != 0)
            GTEST_SKIP() << kFullDisk << " is not available";
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--state", dir.file("state")});
        ASSERT_TRUE(sim->ok()) << sim->error();
        ASSERT_EQ(ComportWrapConnectPath(sim->path().c_str(), 115200, false, &handle), API_SUCCESS);
    }
    void TearDown() override {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }

    ScratchDir dir;
    std::unique_ptr<SimProcess> sim;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(WriteFailureTest, DownloadToAFullDiskFails) {
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, kFullDisk), FILE_NOT_EXIST);
    // The device is not left streaming: the next download works.
    const std::string path = dir.file("rounds.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_SUCCESS);
}

TEST_F(WriteFailureTest, MemoryReadToAFullDiskFailsAndReturnsToTheApplication) {
    const std::string agentPath = dir.file("DlDa.bin");
    WriteFile(agentPath, std::string(1040, '\x11') + RandomBytes(300, 4));
    setenv("ZENTRAV_DLDA", agentPath.c_str(), 1);
    EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x003FB000, 64, kFullDisk), FILE_NOT_EXIST);
    unsetenv("ZENTRAV_DLDA");
    // Back in the application: it answers sentences again.
    DeviceInfoRecord info;
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
}

} // namespace
