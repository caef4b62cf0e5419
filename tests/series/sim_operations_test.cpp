// The operations against the simulated device: what one writes, the other reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

class SimOperationsTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args) {
        args.push_back("--state");
        args.push_back(dir.file("state"));
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ok()) << sim->error();
        ASSERT_EQ(ComportWrapConnectPath(sim->path().c_str(), 115200, false, &handle), API_SUCCESS);
    }
    void TearDown() override {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }

    static constexpr int kSlot = 17;
    ScratchDir dir;
    std::unique_ptr<SimProcess> sim;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(SimOperationsTest, InformationAndSettingsRoundTrip) {
    start({"--info", "M22 TEST UNIT 7", "--identity", "M22,ZS1234567,ACME", "--settings0",
           "PLAYER-ONE", "--settings1", "COURSE-SET-B"});
    DeviceInfoRecord info;
    ASSERT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
    EXPECT_STREQ(info.infoText, "M22 TEST UNIT 7");
    EXPECT_STREQ(reinterpret_cast<const char *>(info.replyData), "M22 TEST UNIT 7");
    EXPECT_STREQ(info.identityText1, "M22");
    EXPECT_STREQ(info.identityText2, "ZS1234567");
    EXPECT_STREQ(info.identityText3, "ACME");

    DeviceInfoRecord settings;
    ASSERT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_SUCCESS);
    EXPECT_EQ(std::string(settings.settingsIn0, 20), "PLAYER-ONE0000000000");
    // Each text comes back with the "0" padding it was written with.
    EXPECT_EQ(std::string(settings.settingsIn1, strnlen(settings.settingsIn1, 26)),
              "COURSE-SET-B000000");

    DeviceInfoRecord update{};
    memcpy(update.settingsOut0, "ABCDEFGHIJKLMNOPQRST", 20);
    memcpy(update.settingsOut1, "course", 6);
    ASSERT_EQ(WriteDevSetting(kSlot, handle, 0, &update), API_SUCCESS);
    ASSERT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_SUCCESS);
    EXPECT_EQ(std::string(settings.settingsIn0, 20), "ABCDEFGHIJKLMNOPQRST");
    // Text 1 is shorter than text 0 was: its terminator ends it in the copy.
    EXPECT_EQ(std::string(settings.settingsIn1, strnlen(settings.settingsIn1, 26)), "course000000");
}

TEST_F(SimOperationsTest, ProgramReadBackAndEraseFlash) {
    start({});
    const std::string agent = std::string(1040, '\x11') + RandomBytes(700, 1);
    const std::string agentPath = dir.file("DlDa.bin");
    WriteFile(agentPath, agent);
    setenv("ZENTRAV_DLDA", agentPath.c_str(), 1);

    // One child at the application head (written with its descriptor) and one elsewhere.
    const std::string application = RandomBytes(1000, 2);
    const std::string other = RandomBytes(333, 3);
    auto descriptor = [](uint32_t address, const std::string &data) {
        return Le32(address) + Le32(static_cast<uint32_t>(data.size())) + Le32(ByteSum(data)) +
               Le32(0);
    };
    std::string head(1184, '\0');
    head.replace(0, 4, Le32(2));
    head.replace(44, 4, Le32(1184));
    head.replace(48, 4, Le32(1184 + 16 + 1000));
    const std::string file = head + descriptor(0x080013F0, application) + application +
                             descriptor(0x08040000, other) + other;
    const std::string updatePath = dir.file("update.bin");
    WriteFile(updatePath, file);

    ASSERT_EQ(StartCommunicate(kSlot, &handle, 0), API_SUCCESS);
    ASSERT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, updatePath.c_str(), 0), API_SUCCESS);
    ASSERT_EQ(EndCommunicate(kSlot, &handle, 0), API_SUCCESS);

    const std::string readPath = dir.file("read.bin");
    ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x080013F0, 1016, readPath.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadFile(readPath), descriptor(0x080013F0, application) + application);
    ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x08040000 - 16, 16 + 333, readPath.c_str()),
              API_SUCCESS);
    EXPECT_EQ(ReadFile(readPath), std::string(16, '\xFF') + other);

    ASSERT_EQ(ClearFlash4K(kSlot, handle, 0, 0x08040000, 0), API_SUCCESS);
    ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x08040000, 333, readPath.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadFile(readPath), std::string(333, '\xFF'));
    unsetenv("ZENTRAV_DLDA");
}

TEST_F(SimOperationsTest, AFailedEraseIsReported) {
    start({"--erase-status", "0"});
    EXPECT_EQ(ClearFlash4K(kSlot, handle, 0, 0x0003F000, 0), ClearFlash_FAIL);
}

} // namespace
