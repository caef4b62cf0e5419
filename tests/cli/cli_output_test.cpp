// The tool's own voice: a standard output that cannot be written is a failure; options
// and arguments it refuses are named with what is allowed.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "rounds_fixture.h"

namespace {

TEST(CliStandardOutput, AFullDiskIsAFailure) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds)));
    const std::vector<std::vector<std::string>> commands = {
        {"summary", folder / "rounds.bin", "--json"},
        {"summary", folder / "rounds.bin"},
        {"info", "--port", "sim"},
        {"info", "--port", "sim", "--json"},
        {"settings", "get", "--port", "sim"},
        {"settings", "get", "--port", "sim", "--json"},
        {"ports"},
        {"ports", "--json"},
        {"--help"},
        {"info", "--help"},
        {"--version"},
        {"-V"},
    };
    for (const std::vector<std::string> &command : commands) {
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", ZentravPath()};
        args.insert(args.end(), command.begin(), command.end());
        RunResult run = RunProgram("/bin/sh", args);
        EXPECT_EQ(run.exitCode, 1) << command[0] << " " << command.back();
        EXPECT_EQ(run.err, "zentrav: cannot write standard output: No space left on device\n")
            << command[0] << " " << command.back();
    }
    // A closed standard output fails what writes there, and nothing else.
    RunResult closed = RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$@\" >&-", ZentravPath(),
                                              "summary", folder / "rounds.bin"});
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.err, "zentrav: cannot write standard output: Bad file descriptor\n");
    RunResult quiet = RunProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" >&-", ZentravPath(), "-q", "ini", folder / "x.ini"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

} // namespace
