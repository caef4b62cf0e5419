// Memory reads against the simulated device: a read that fails at any step leaves the
// device in its application, and a read whose echo comes with the first data is exact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

class ReadMemSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        agent = dir.file("DlDa.bin");
        WriteFile(agent, std::string(1040, '\x11') + RandomBytes(300, 41));
        records = dir.file("records.bin");
        WriteFile(records, memory);
        setenv("ZENTRAV_DLDA", agent.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZENTRAV_DLDA");
        disconnect();
    }
    bool start(std::vector<std::string> args) {
        disconnect();
        args.insert(args.end(), {"--records", records, "--info", "M22 READ-MEM UNIT"});
        sim = std::make_unique<SimProcess>(args);
        return sim->ok() &&
               ComportWrapConnectPath(sim->path().c_str(), 115200, false, &handle) == API_SUCCESS;
    }
    void disconnect() {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
        handle = ZENTRAV_INVALID_HANDLE;
    }

    static constexpr int kSlot = 23;
    static constexpr uint32_t kRecordArea = 0x00400000;
    ScratchDir dir;
    std::string agent, records;
    const std::string memory = RandomBytes(10000, 42);
    std::unique_ptr<SimProcess> sim;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(ReadMemSimTest, AReadFailingAtAnyStepLeavesTheDeviceAnsweringInItsApplication) {
    struct Case {
        const char *name;
        const char *fault; // nullptr: none
        bool agentPresent;
        int result;
    } cases[] = {
        {"agent missing", nullptr, false, FILE_NOT_EXIST},
        {"agent chunk not echoed", "drop,on=A1,nth=2", true, SEND_PACKAGE_TIME_OUT},
        {"jump to the agent not echoed", "drop,on=A8,nth=1", true, API_FAIL},
        {"read request not echoed", "drop,on=A5,nth=1", true, SEND_PACKAGE_TIME_OUT},
        {"data dropped", "drop,on=A5data,nth=1", true, SEND_PACKAGE_TIME_OUT},
        {"data stalled", "stall=3000,on=A5data,nth=1", true, SEND_PACKAGE_TIME_OUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.fault != nullptr)
            args = {"--fault", c.fault};
        ASSERT_TRUE(start(args)) << sim->error();
        setenv("ZENTRAV_DLDA", c.agentPresent ? agent.c_str() : dir.file("absent").c_str(), 1);
        const std::string path = dir.file("dump.bin");
        EXPECT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, 10000, path.c_str()), c.result);

        // The next command goes to the application, without a power cycle.
        DeviceInfoRecord info;
        ASSERT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
        EXPECT_STREQ(info.infoText, "M22 READ-MEM UNIT");
        EXPECT_EQ(info.logSize, 10000u);
    }
}

TEST_F(ReadMemSimTest, EchoAndDataInOneWriteGiveAByteExactDump) {
    ASSERT_TRUE(start({"--read-echo-with-data"})) << sim->error();
    for (uint32_t length : {1u, 4087u, 4096u, 10000u}) {
        SCOPED_TRACE(length);
        const std::string path = dir.file("dump.bin");
        ASSERT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, length, path.c_str()), API_SUCCESS);
        EXPECT_EQ(ReadFile(path), memory.substr(0, length));
    }
}

// The host names the agent file through the library: the setting wins over the
// environment, a missing named file is refused before anything is sent, and NULL goes
// back to the default place (here ZENTRAV_DLDA).
TEST_F(ReadMemSimTest, TheAgentPathIsASettingOfTheLibrary) {
    ASSERT_TRUE(start({})) << sim->error();
    const std::string path = dir.file("dump.bin");
    setenv("ZENTRAV_DLDA", dir.file("absent").c_str(), 1);
    ASSERT_EQ(SetDownloadAgentPath(agent.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, 100, path.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), memory.substr(0, 100));

    ASSERT_EQ(SetDownloadAgentPath(dir.file("named-but-absent").c_str()), API_SUCCESS);
    setenv("ZENTRAV_DLDA", agent.c_str(), 1);
    EXPECT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, 100, path.c_str()), FILE_NOT_EXIST);

    // Too long a path is refused and changes nothing.
    EXPECT_EQ(SetDownloadAgentPath(std::string(5000, 'a').c_str()), API_FAIL);
    EXPECT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, 100, path.c_str()), FILE_NOT_EXIST);

    ASSERT_EQ(SetDownloadAgentPath(nullptr), API_SUCCESS);
    EXPECT_EQ(ReadData(kSlot, &handle, 0, kRecordArea, 100, path.c_str()), API_SUCCESS);
    EXPECT_EQ(ReadFile(path), memory.substr(0, 100));
}

} // namespace
