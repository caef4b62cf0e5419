// zentrav download --resume against zentrav-sim: a download cut off by a hang-up goes on
// from its partial file, and one whose device holds other data now is refused.
#include <cstdio>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/cli_runner.h"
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

// A partial file changed at any byte since the download left it is not continued.
TEST_F(CliResume, RefusesAPartialFileThatChanged) {
    start({});
    const std::string partial = folder / "rounds.bin.partial";
    const std::string digest = ReadFile(partial + ".sha256");
    EXPECT_EQ(digest.size(), 64u + 2 + std::string("rounds.bin.partial\n").size()) << digest;
    EXPECT_EQ(digest.substr(64), "  rounds.bin.partial\n");
    const std::string original = ReadFile(partial);
    for (size_t at : {size_t(0), size_t(100), original.size() - 1}) {
        std::string changed = original;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        ASSERT_TRUE(WriteFile(partial, changed));
        RunResult run = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
        EXPECT_EQ(run.exitCode, 1) << "byte " << at;
        EXPECT_EQ(run.err, "zentrav: download failed: '" + partial +
                               "' is not what the download left (its bytes differ from the "
                               "digest in '" +
                               partial +
                               ".sha256'); nothing was changed (--restart downloads "
                               "from zero)\n")
            << "byte " << at;
        EXPECT_EQ(ReadFile(partial), changed);
        EXPECT_FALSE(FileExists(folder / "rounds.bin"));
    }
    ASSERT_TRUE(WriteFile(partial, original));
    std::remove((partial + ".sha256").c_str());
    RunResult none = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "zentrav: download failed: no digest of the verified bytes of '" + partial +
                            "' ('" + partial +
                            ".sha256') to check it by; nothing was changed (--restart downloads "
                            "from zero)\n");
    RunResult restart =
        RunZentrav(Args({"download", "--resume", "--restart", folder / "rounds.bin"}, port));
    ASSERT_EQ(restart.exitCode, 0) << restart.err;
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), records);
    EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"device.bin", "rounds.bin"}));
}

// The device records other rounds while the rest of a resumed download comes (after the
// stream that continues it, the third): what arrived is no download of one record area.
TEST_F(CliResume, RefusesWhenTheDeviceChangesDuringTheResume) {
    start({"change,on=stream,nth=3"});
    RunResult run = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("zentrav: download failed: the device's records changed during the "
                           "transfer; what arrived is kept in '" +
                           folder / "rounds.bin.partial" + "'; '" + folder / "rounds.bin" +
                           "' is unchanged (--resume --restart downloads from zero)\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(folder / "rounds.bin"));
    EXPECT_TRUE(FileExists(folder / "rounds.bin.partial.sha256"));
    // The next resume sees that the device holds other data.
    RunResult again = RunZentrav(Args({"download", "--resume", folder / "rounds.bin"}, port));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("the device no longer holds the data of"), std::string::npos)
        << again.err;
}

// Only a regular file of the caller's is continued: never through a link.
TEST(CliResumeFile, RefusesALinkedOrForeignPartialFile) {
    ScratchDir folder;
    const std::string partial = folder / "rounds.bin.partial";
    ASSERT_TRUE(WriteFile(folder / "target", ""));
    ASSERT_EQ(symlink((folder / "target").c_str(), partial.c_str()), 0);
    ASSERT_TRUE(WriteFile(
        partial + ".sha256",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  rounds.bin.partial\n"));
    RunResult linked = RunZentrav({"download", "--resume", folder / "rounds.bin", "--port", "sim"});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(linked.err, "zentrav: download failed: cannot resume from '" + partial +
                              "': it is a symbolic link\n");
    EXPECT_EQ(ReadFile(folder / "target"), "");
    EXPECT_FALSE(FileExists(folder / "rounds.bin"));
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "a partial file of another user needs root to make";
    }
    std::remove(partial.c_str());
    ASSERT_TRUE(WriteFile(partial, ""));
    ASSERT_EQ(chown(partial.c_str(), 65534, 65534), 0);
    RunResult foreign =
        RunZentrav({"download", "--resume", folder / "rounds.bin", "--port", "sim"});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_EQ(foreign.err, "zentrav: download failed: cannot resume from '" + partial +
                               "': it belongs to another user (uid 65534)\n");
    EXPECT_FALSE(FileExists(folder / "rounds.bin"));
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
