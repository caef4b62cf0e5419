// zentrav download --resume against zentrav-sim: a download cut off by a hang-up goes on
// from its partial file, and one whose device holds other data now is refused.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/process.h"
#include "support/sim_process.h"

namespace {

// Three rounds of generated records in lines of 256 bytes.
const std::vector<std::string> kSim = {"--baud", "921600"};

std::vector<std::string> Args(std::vector<std::string> args, const std::string &port) {
    args.insert(args.end(), {"--port", port});
    args.insert(args.end(), kSim.begin(), kSim.end());
    return args;
}

std::string Complemented(std::string bytes) {
    for (char &c : bytes)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    return bytes;
}

class CliResume : public ::testing::Test {
  protected:
    // One simulated device for several runs of the tool. The first stream hangs up after
    // 6000 bytes (eleven whole lines, 2816 bytes: more than the 2 KiB that the resume
    // fetches again to compare); extra faults act as well.
    void start(std::vector<std::string> faults) {
        std::vector<std::string> args = {"--export-records", folder / "device.bin", "--fault",
                                         "hangup=6000,on=stream,nth=1"};
        for (const std::string &f : faults)
            args.insert(args.end(), {"--fault", f});
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ok()) << sim->error();
        records = ReadFile(folder / "device.bin");
        ASSERT_GT(records.size(), 2816u);

        double started = zentrav_test::NowMs();
        RunResult cut = RunZentrav(Args({"download", folder / "rounds.bin"}, sim->path()));
        double elapsedMs = zentrav_test::NowMs() - started;
        ASSERT_EQ(cut.exitCode, 1);
        // The hang-up is named as such, at once, and what arrived is kept.
        EXPECT_NE(cut.err.find("download failed: ConnectComPort_ERROR (16): the device went away "
                               "(port closed); the 2816 bytes"),
                  std::string::npos)
            << cut.err;
        EXPECT_LT(elapsedMs, 5000) << "only a hang takes this long";
        ASSERT_NE(cut.err.find("the 2816 bytes that arrived are kept in '" +
                               folder / "rounds.bin.partial"),
                  std::string::npos)
            << cut.err;
        ASSERT_EQ(ReadFile(folder / "rounds.bin.partial"), records.substr(0, 2816));
        port = sim->waitForNewPath(10000);
        ASSERT_FALSE(port.empty());
    }

    ScratchDir folder;
    std::unique_ptr<SimProcess> sim;
    std::string records, port;
};

TEST_F(CliResume, GoesOnFromThePartialFile) {
    start({});
    RunResult run = RunZentrav(Args(
        {"download", "--resume", folder / "rounds.bin", "--csv", folder / "rounds.csv"}, port));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), records);
    EXPECT_FALSE(FileExists(folder / "rounds.bin.partial"));
    EXPECT_NE(run.out.find("downloaded " + std::to_string(records.size()) + " bytes to " +
                           folder / "rounds.bin" + " (" + std::to_string(records.size() - 2816) +
                           " of them now, 2816 kept from before)\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(FileExists(folder / "rounds.csv"));
}

// The resume's first exchanges (the information query, the length query of the check)
// lose their answer once each: they are asked again.
TEST_F(CliResume, GoesOnWhenAnAnswerIsLost) {
    start({"drop,on=identity,nth=1", "lose=1,on=status,nth=2"});
    RunResult run = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), records);
}

TEST_F(CliResume, RefusesWhenTheDeviceHoldsOtherData) {
    // The device records other rounds once the first stream has gone.
    start({"change,on=stream,nth=1"});
    const std::string partial = ReadFile(folder / "rounds.bin.partial");
    RunResult run = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: download failed: the device no longer holds the data of '" +
                           folder / "rounds.bin.partial" +
                           "' (it was erased or has recorded since); nothing was changed "
                           "(--restart downloads from zero)\n");
    EXPECT_EQ(ReadFile(folder / "rounds.bin.partial"), partial);
    EXPECT_FALSE(FileExists(folder / "rounds.bin"));

    RunResult restart =
        RunZentrav(Args({"download", "--resume", "--restart", folder / "rounds.bin"}, port));
    ASSERT_EQ(restart.exitCode, 0) << restart.err;
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), Complemented(records));
    EXPECT_FALSE(FileExists(folder / "rounds.bin.partial"));
}

TEST(CliResumeUsage, NeedsAPartialFileAndRestartNeedsResume) {
    ScratchDir folder;
    RunResult none = RunZentrav({"download", "--resume", folder / "rounds.bin", "--port", "sim"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "zentrav: download failed: nothing to resume: no partial download '" +
                            folder / "rounds.bin.partial" + "'\n");
    RunResult usage = RunZentrav({"download", "--restart", folder / "rounds.bin", "--port", "sim"});
    EXPECT_EQ(usage.exitCode, 2) << usage.err;
}

} // namespace
