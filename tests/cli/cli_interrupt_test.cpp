// Ctrl-C and SIGTERM in the middle of a transfer, against zentrav-sim at a slow rate: the
// tool stops, keeps every complete line that arrived, says so, and exits 128 + signal.
// They run on a terminal, where the progress bar tells how far the transfer has come.
#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"
#include "support/record_entries.h"

namespace {

using cli_fixtures::Child;
using cli_fixtures::UpdateFile;

// The announced length, for the share of it the progress has shown.
uint32_t RecordedLength() {
    RunResult info = RunZentrav({"info", "--port", "sim", "--json"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    return nlohmann::json::parse(info.out)["logSize"];
}

TEST(CliInterrupt, DownloadKeepsEveryCompleteLineAndTheOlderFile) {
    uint32_t logSize = RecordedLength();
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case &c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        ScratchDir folder;
        ASSERT_TRUE(WriteFile(folder / "rounds.bin", "older download"));
        RunOptions options;
        options.signal = c.signal;
        options.signalWhen = "download [" + std::string(9, '#'); // 30 % drawn
        // 9600 baud: the 5544 bytes take several seconds as hex lines.
        RunResult run =
            RunZentravOnTerminal({"download", "--port", "sim", "--baud", "9600",
                                  folder / "rounds.bin", "--csv", folder / "rounds.csv"},
                                 options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        std::string kept = ReadFile(folder / "rounds.bin.partial");
        // Whole data lines of 256 bytes, and at least what the progress had counted: none of
        // it stayed behind in a stream buffer.
        EXPECT_EQ(kept.size() % 256, 0u);
        EXPECT_GE(kept.size(), logSize * 30 / 100);
        EXPECT_NE(run.out.find("zentrav: download interrupted: the " + std::to_string(kept.size()) +
                               " bytes that arrived are kept in '" + folder / "rounds.bin.partial" +
                               "'; '" + folder / "rounds.bin" + "' is unchanged\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(ReadFile(folder / "rounds.bin"), "older download");
        EXPECT_EQ(FolderEntries(folder.path()),
                  (std::vector<std::string>{"rounds.bin", "rounds.bin.partial",
                                            "rounds.bin.partial.sha256"}))
            << "no temporary file is left";
    }
}

TEST(CliInterrupt, AnEarlierPartialFileIsNotReplaced) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "rounds.bin.partial", "earlier partial"));
    RunOptions options;
    options.signal = SIGINT;
    options.signalWhen = "download [" + std::string(6, '#'); // 20 %
    RunResult run = RunZentravOnTerminal(
        {"download", "--port", "sim", "--baud", "9600", folder / "rounds.bin"}, options);
    EXPECT_EQ(run.exitCode, 130) << run.out;
    EXPECT_EQ(ReadFile(folder / "rounds.bin.partial"), "earlier partial");
    EXPECT_FALSE(ReadFile(folder / "rounds.bin.partial.2").empty());
    EXPECT_NE(run.out.find("kept in '" + folder / "rounds.bin.partial.2" + "' ('" +
                           folder / "rounds.bin.partial' was there already and is left as it was)"),
              std::string::npos)
        << run.out;
}

TEST(CliInterrupt, FlashSaysTheDeviceIsInItsBootLoaderAndFlashingAgainRecovers) {
    ScratchDir folder;
    std::string data(64 * 1024, '\x5A');
    ASSERT_TRUE(WriteFile(folder / "update.bin", UpdateFile({{0x08002000, data}})));
    std::vector<std::string> sim = {"--port", "sim",         "--baud",
                                    "115200", "--sim-state", folder / "state"};
    std::vector<std::string> args = {"flash", folder / "update.bin"};
    args.insert(args.end(), sim.begin(), sim.end());
    RunOptions options;
    options.signal = SIGINT;
    options.signalWhen = "flash 1/1 [" + std::string(3, '#'); // 10 %
    RunResult run = RunZentravOnTerminal(args, options);
    EXPECT_EQ(run.exitCode, 130) << run.out;
    EXPECT_NE(run.out.find("zentrav: flash interrupted while writing child file 1 of 1: the "
                           "device is still in its boot loader; running flash with the update "
                           "file again recovers it\n"),
              std::string::npos)
        << run.out;

    RunResult again = RunZentrav(args);
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

TEST(CliInterrupt, MemoryReadKeepsWhatArrivedAndLoadAgentSaysWhereTheDeviceIs) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "DlDa.bin", std::string(1040, 'H') + std::string(8000, 'A')));
    // While the raw data arrives the library neither pumps nor reports progress: the tool
    // ends itself after its grace time, keeping the file by rename.
    RunOptions options;
    options.signal = SIGINT;
    options.signalWhen = "agent [" + std::string(30, '#') + "] 100%";
    RunResult read =
        RunZentravOnTerminal({"read-mem", "--port", "sim", "--baud", "9600", "0x00400000",
                              "0x10000", folder / "dump.bin", "--agent", folder / "DlDa.bin"},
                             options);
    EXPECT_EQ(read.exitCode, 130) << read.out;
    EXPECT_NE(read.out.find("zentrav: read-mem interrupted"), std::string::npos) << read.out;
    EXPECT_FALSE(FileExists(folder / "dump.bin"));
    for (const std::string &name : FolderEntries(folder.path())) {
        EXPECT_TRUE(name == "DlDa.bin" || name == "dump.bin.partial") << name;
    }

    options.signalWhen = "agent [" + std::string(6, '#'); // 20 %
    RunResult agent = RunZentravOnTerminal(
        {"load-agent", "--port", "sim", "--baud", "9600", folder / "DlDa.bin"}, options);
    EXPECT_EQ(agent.exitCode, 130) << agent.out;
    EXPECT_NE(agent.out.find("zentrav: load-agent interrupted: the device is still in its boot "
                             "loader"),
              std::string::npos)
        << agent.out;
}

} // namespace
