// Subcommands through the boot loader, against zentrav-sim with a kept state folder:
// flash, load-agent, read-mem, erase.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/bytes.h"
#include "support/cli_fixtures.h"
#include "support/cli_runner.h"
#include "support/record_entries.h"
#include "support/sim_process.h"

namespace {

using cli_fixtures::Child;
using cli_fixtures::UpdateFile;

std::string Pattern(size_t length, int seed) {
    std::string data;
    for (size_t i = 0; i < length; ++i) {
        data += static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    }
    return data;
}

std::string AsText(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class CliFlash : public ::testing::Test {
  protected:
    std::vector<std::string> Sim() const {
        return {"--port", "sim", "--baud", "921600", "--sim-state", folder_ / "state"};
    }
    std::vector<std::string> With(std::vector<std::string> args) const {
        std::vector<std::string> sim = Sim();
        args.insert(args.end(), sim.begin(), sim.end());
        return args;
    }
    // A download agent: a 1040-byte head that is not sent, then the program.
    std::string WriteAgent() const {
        std::string path = folder_ / "DlDa.bin";
        WriteFile(path, std::string(1040, 'H') + Pattern(600, 3));
        return path;
    }
    RunOptions NoDefaultAgent() const {
        RunOptions options;
        options.environment = {"HOME=" + folder_ / "home", "XDG_DATA_HOME=" + folder_ / "home",
                               "ZENTRAV_DLDA=" + folder_ / "no-agent.bin"};
        return options;
    }
    ScratchDir folder_;
};

TEST_F(CliFlash, ProgramsTheChildFilesAndReadsThemBack) {
    const Child first{0x08002000, Pattern(1000, 1)};
    const Child second{0x08010000, Pattern(300, 2)};
    WriteFile(folder_ / "update.bin", UpdateFile({first, second}));
    RunResult flash = RunZentrav(With({"flash", folder_ / "update.bin"}));
    ASSERT_EQ(flash.exitCode, 0) << flash.err;
    EXPECT_EQ(flash.out, "flashed 2 child files from " + folder_ / "update.bin" + "\n");
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", first.address, first.data.size())),
              first.data);
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", second.address, second.data.size())),
              second.data);

    std::string agent = WriteAgent();
    RunResult read = RunZentrav(
        With({"read-mem", "0x08002000", "1000", folder_ / "dump.bin", "--agent", agent}));
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "read 1000 bytes from 0x08002000 to " + folder_ / "dump.bin" + "\n");
    EXPECT_EQ(ReadFile(folder_ / "dump.bin"), first.data);

    // The application's sectors: only with --force (see CliErase).
    RunResult erase = RunZentrav(With({"erase", "0x08002000", "--force", "--yes"}));
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_EQ(erase.out, "erased the 4 KiB sector at 0x08002000\n");
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", 0x08002000, 4096)),
              std::string(4096, '\xFF'));
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", second.address, second.data.size())),
              second.data);
}

TEST_F(CliFlash, ChildWithAWrongChecksumIsRefusedBeforeTheSession) {
    // The tool checks every child's sum as the library would, so nothing is written, not
    // even the good child before the broken one, and the device never leaves its
    // application.
    const Child good{0x08002000, Pattern(200, 1)};
    const Child broken{0x08003000, Pattern(200, 2), 1};
    WriteFile(folder_ / "update.bin", UpdateFile({good, broken}));
    RunResult run = RunZentrav(With({"--quiet", "flash", folder_ / "update.bin"}));
    EXPECT_EQ(run.exitCode, 1);
    const uint32_t sum = zentrav_test::ByteSum(broken.data);
    char sums[64];
    std::snprintf(sums, sizeof sums, "(0x%08X given, the data sums to 0x%08X)", sum + 1, sum);
    EXPECT_EQ(run.err, "zentrav: flash failed: child file 2 of '" + folder_ / "update.bin" +
                           "' does not match its checksum " + sums +
                           "; nothing was sent to the device\n");
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", good.address, good.data.size())),
              std::string(good.data.size(), '\xFF'));
    EXPECT_EQ(AsText(ReadSimMemory(folder_ / "state", broken.address, broken.data.size())),
              std::string(broken.data.size(), '\xFF'));
}

TEST_F(CliFlash, FilesThatAreNoUpdateFile) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *expected;
    };
    const Case cases[] = {
        {"short", std::string(1000, '\0'),
         "is not an update file (1000 bytes; the head alone is 1184)"},
        {"eleven", UpdateFile({}, 11), "names 11 child files; an update file holds at most 10"},
        {"cut", UpdateFile({{0x08002000, Pattern(500, 1)}}).substr(0, 1500), "child file 1 of"},
    };
    for (const Case &c : cases) {
        WriteFile(folder_ / "update.bin", c.bytes);
        RunResult run = RunZentrav(With({"flash", folder_ / "update.bin"}));
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
    }
    RunResult missing = RunZentrav(With({"flash", folder_ / "missing.bin"}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("flash failed: cannot open update file"), std::string::npos);
}

TEST_F(CliFlash, EmptyUpdateFileProgramsNothing) {
    WriteFile(folder_ / "update.bin", UpdateFile({}));
    RunResult run = RunZentrav(With({"flash", folder_ / "update.bin"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "flashed 0 child files from " + folder_ / "update.bin" + "\n");
}

TEST_F(CliFlash, LoadAgent) {
    std::string agent = WriteAgent();
    RunResult back = RunZentrav(With({"load-agent", agent}));
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, "download agent loaded; the device is back in its application at "
                        "0x08001400\n");
    RunResult run = RunZentrav(With({"load-agent", agent, "--run"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "download agent loaded and started at 0x20000000\n");

    RunResult missing = RunZentrav(With({"load-agent", folder_ / "missing.bin"}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open download agent"), std::string::npos);
    WriteFile(folder_ / "tiny.bin", std::string(1040, 'H'));
    RunResult tiny = RunZentrav(With({"load-agent", folder_ / "tiny.bin"}));
    EXPECT_EQ(tiny.exitCode, 1);
    EXPECT_NE(tiny.err.find("is not a download agent"), std::string::npos) << tiny.err;
}

TEST_F(CliFlash, ReadWithoutAgentLeavesNoFileAndNamesWhereItLooked) {
    struct Case {
        std::vector<std::string> environment;
        std::string looked;
    };
    const Case cases[] = {
        {NoDefaultAgent().environment, folder_ / "no-agent.bin"},
        {{"HOME=" + folder_ / "home", "XDG_DATA_HOME=" + folder_ / "data", "ZENTRAV_DLDA="},
         folder_ / "data/zentrav/DlDa.bin"},
        {{"HOME=" + folder_ / "home", "XDG_DATA_HOME=", "ZENTRAV_DLDA="},
         folder_ / "home/.local/share/zentrav/DlDa.bin"},
    };
    for (const Case &c : cases) {
        RunOptions options;
        options.environment = c.environment;
        RunResult run =
            RunZentrav(With({"read-mem", "0x08002000", "64", folder_ / "dump.bin"}), options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("read-mem failed: FILE_NOT_EXIST (32): the download agent '" +
                               c.looked +
                               "' is missing (give --agent FILE, or put the agent there)"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(FileExists(folder_ / "dump.bin"));
        EXPECT_FALSE(FileExists(folder_ / "dump.bin.partial"));
    }
}

TEST_F(CliFlash, ReadThatStopsKeepsWhatArrivedAside) {
    std::string agent = WriteAgent();
    RunResult run =
        RunZentrav(With({"read-mem", "0x08000000", "4096", folder_ / "dump.bin", "--agent", agent,
                         "--sim-arg=--fault", "--sim-arg=stall=1000,on=A5data"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("read-mem failed: SEND_PACKAGE_TIME_OUT (33)"), std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(folder_ / "dump.bin"));
    EXPECT_EQ(ReadFile(folder_ / "dump.bin.partial").size(), 1000u) << run.err;
}

TEST_F(CliFlash, EraseThatTheDeviceDoesNotConfirm) {
    RunResult run = RunZentrav(
        With({"erase", "0x0003F000", "--yes", "--sim-arg=--erase-status", "--sim-arg=0"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: erase failed: ClearFlash_FAIL (80): the device did not confirm "
                       "the erase of the sector at 0x0003F000\n");
}

} // namespace
