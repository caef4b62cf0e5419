// A device that is still streaming for a host before this one: the new host's connection
// gets the right information, settings and a byte-exact download all the same.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

class StaleStreamTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args) {
        recordsPath = dir.file("records.bin");
        ASSERT_TRUE(WriteFile(recordsPath, records));
        args.insert(args.end(), {"--records", recordsPath, "--info", "M22 STALE TEST",
                                 "--settings0", "PLAYER-TWO", "--settings1", "COURSE-SET-C"});
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ok()) << sim->error();
    }
    void connect(int baud = 115200) {
        ASSERT_EQ(ComportWrapConnectPath(sim->path().c_str(), baud, false, &handle), API_SUCCESS);
    }
    void TearDown() override {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }

    // Information, settings and the download, each exactly what the device holds; the
    // sentences each operation skipped are added to `skipped`.
    void expectRightAnswers(std::vector<uint32_t> &skipped) {
        DeviceInfoRecord info;
        ASSERT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
        EXPECT_STREQ(info.infoText, "M22 STALE TEST");
        EXPECT_STREQ(info.identityText2, "ZS0000001");
        EXPECT_EQ(info.logSize, records.size());
        skipped.push_back(SkippedRepliesM22Series(kSlot));

        DeviceInfoRecord settings;
        ASSERT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_SUCCESS);
        EXPECT_EQ(std::string(settings.settingsIn0, 20), "PLAYER-TWO0000000000");
        EXPECT_EQ(std::string(settings.settingsIn1, strnlen(settings.settingsIn1, 26)),
                  "COURSE-SET-C000000");
        skipped.push_back(SkippedRepliesM22Series(kSlot));

        const std::string downloaded = dir.file("downloaded.bin");
        ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, downloaded.c_str()), API_SUCCESS);
        EXPECT_TRUE(ReadFile(downloaded) == records) << "the download is not byte-exact";
        skipped.push_back(SkippedRepliesM22Series(kSlot));
    }

    static constexpr int kSlot = 9;
    ScratchDir dir;
    std::string records = RandomBytes(12 * 1024, 37);
    std::string recordsPath;
    std::unique_ptr<SimProcess> sim;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(StaleStreamTest, EachStepTakesOnlyTheReplyToItsOwnCommand) {
    // Five seconds of data lines after every open: far longer than a connect waits for the
    // line to fall quiet, so they run on between the replies of information and settings.
    start({"--stream-on-open", "1000", "--stream-on-open-gap", "5"});
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection == 0 ? "first connection" : "second connection");
        connect();
        std::vector<uint32_t> skipped;
        expectRightAnswers(skipped);
        ASSERT_EQ(skipped.size(), 3u);
        EXPECT_GT(skipped[0], 0u) << "the information steps met no line of the stream";
        EXPECT_GT(skipped[1], 0u) << "the settings steps met no line of the stream";
        ComportWrapDisconnect(handle);
        handle = ZENTRAV_INVALID_HANDLE;
    }
}

TEST_F(StaleStreamTest, AHostThatDiedInTheMiddleOfADownloadLeavesNothingForTheNext) {
    // The first host asks for the whole record area, reads the start of the stream and is
    // gone. The device streams on into the terminal, which holds what no one reads until
    // the next host opens it.
    records = RandomBytes(64 * 1024, 38);
    start({});
    int first = open(sim->path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(first, 0);
    const std::string transfer = Sentence("PZRV182,7,00400000,10000");
    ASSERT_EQ(write(first, transfer.data(), transfer.size()),
              static_cast<ssize_t>(transfer.size()));
    char start[4096];
    ASSERT_GT(read(first, start, sizeof start), 0);
    close(first);
    usleep(300 * 1000);

    connect();
    std::vector<uint32_t> skipped;
    expectRightAnswers(skipped);
}

} // namespace
