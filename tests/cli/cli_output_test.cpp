// The tool's own voice: a standard output that cannot be written is a failure; options
// and arguments it refuses are named with what is allowed.
#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/rounds_fixture.h"

// The history store's subcommands, first, in a build that has the store (serve also needs
// cpp-httplib).
#if defined(ZENTRAV_HAVE_SERVE)
#define ZENTRAV_SERVE_COMMAND ", serve"
#else
#define ZENTRAV_SERVE_COMMAND ""
#endif
#if defined(ZENTRAV_HAVE_STORE)
#define ZENTRAV_HISTORY_COMMANDS                                                                   \
    "sync, rounds, stats, report" ZENTRAV_SERVE_COMMAND ", courses, import, store, "
#else
#define ZENTRAV_HISTORY_COMMANDS ""
#endif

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

TEST(CliMessages, RefusedOptionsSayWhatIsWrongAndWhatIsAllowed) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::string baud = "give the line rate in baud, 1 to 4000000 (such as 115200) (see "
                             "zentrav info --help)\n";
    const std::string attempts = "give 1 to 32767, or -1 for as many as fit in the total time "
                                 "(see zentrav send --help)\n";
    const std::string kind = "is not a 32-bit number; give the reply kind as a bit mask, decimal "
                             "or hexadecimal with 0x (0x20 a checked sentence, 0x8000 unchecked "
                             "sentences) (see zentrav send --help)\n";
    const Case cases[] = {
        {{"send", "--port", "sim", "$PZRV997*", "--total", "-1"},
         "--total: -1 is out of range; give the total time in milliseconds, 0 to 4294967295 (see "
         "zentrav send --help)\n"},
        {{"send", "--port", "sim", "$PZRV997*", "--idle", "5000000000"},
         "--idle: 5000000000 is out of range; give the idle time in milliseconds, 0 to "
         "4294967295 (see zentrav send --help)\n"},
        {{"send", "--port", "sim", "$PZRV997*", "--idle", "1.5"},
         "--idle: '1.5' is not a whole number; give the idle time in milliseconds, 0 to "
         "4294967295 (see zentrav send --help)\n"},
        {{"send", "--port", "sim", "$PZRV997*", "--attempts", "abc"},
         "--attempts: 'abc' is not a whole number; " + attempts},
        {{"send", "--port", "sim", "$PZRV997*", "--attempts", "0"},
         "--attempts: 0 is out of range; " + attempts},
        {{"send", "--port", "sim", "$PZRV997*", "--attempts", "-2"},
         "--attempts: -2 is out of range; " + attempts},
        {{"send", "--port", "sim", "$PZRV997*", "--kind", "zz"}, "--kind: 'zz' " + kind},
        {{"send", "--port", "sim", "$PZRV997*", "--kind", "0x100000000"},
         "--kind: '0x100000000' " + kind},
        {{"info", "--port", "sim", "--baud", "abc"},
         "--baud: 'abc' is not a whole number; " + baud},
        {{"info", "--port", "sim", "--baud", "0"}, "--baud: 0 is out of range; " + baud},
        {{"info", "--port", "sim", "--baud", "4000001"},
         "--baud: 4000001 is out of range; " + baud},
        {{"info", "--port", "sim", "--baud", "99999999999999999999999"},
         "--baud: 99999999999999999999999 is out of range; " + baud},
        {{"send", "--port", "sim", ""},
         "send: the sentence is empty; give a command such as '$PZRV997*'\n"},
        {{"send", "--port", "sim", "$*00"},
         "send: the sentence is empty; give a command such as '$PZRV997*'\n"},
        {{"summary", "x.bin", "--tz", "Nowhere/Atlantis"},
         "summary: unknown time zone 'Nowhere/Atlantis' (not in /usr/share/zoneinfo); give a "
         "zone name such as Europe/Berlin, UTC or local\n"},
        {{"read-mem", "--port", "sim", "0xZZ", "16", "x.bin"},
         "read-mem: ADDRESS '0xZZ' is not a 32-bit number (decimal, or hexadecimal with 0x)\n"},
        {{"logger", "x.log", "--mask", "GGA,XYZ"},
         "logger: --mask 'GGA,XYZ' is neither a 32-bit number nor names among "
         "GGA,GLL,GSA,GSV,RMC,VTG (such as GGA,RMC or 0x11)\n"},
        {{"info", "--port", ""},
         "--port: '' names no port; give a port number as zentrav ports lists it, a device "
         "path such as /dev/ttyUSB0, sim, or auto (see zentrav info --help)\n"},
        {{"convert", "a.bin", "b.bin", "--csv", "a.csv"},
         "unexpected argument 'b.bin' (see zentrav convert --help)\n"},
        {{"info", "--port", "sim", "x", "y"},
         "unexpected arguments 'x' 'y' (see zentrav info --help)\n"},
        {{"settings"}, "settings: give a subcommand: get, set (see zentrav settings --help)\n"},
        {{"-v"},
         "give a subcommand: " ZENTRAV_HISTORY_COMMANDS
         "ports, info, settings, download, erase-rounds, convert, summary, logger, ini, flash, "
         "load-agent, read-mem, erase, send (see zentrav --help)\n"},
        {{"convert", "--force"}, "RECORD is required (see zentrav convert --help)\n"},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.expected;
        EXPECT_EQ(run.err, "zentrav: " + c.expected);
        EXPECT_EQ(run.out, "");
    }
}

TEST(CliMessages, VerboseTellsMoreOnStandardError) {
    RunResult run = RunZentrav({"-v", "info", "--port", "sim", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("zentrav: starting the simulated device: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("zentrav: opened the simulated device at 115200 baud: API_SUCCESS (1)\n"
                           "zentrav: closing the simulated device\nzentrav: done in "),
              std::string::npos)
        << run.err;
    RunResult quiet = RunZentrav({"info", "--port", "sim", "--json"});
    EXPECT_EQ(quiet.out, run.out);
    EXPECT_EQ(quiet.err, "");
    RunResult version = RunZentrav({"-V"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, RunZentrav({"--version"}).out);
    EXPECT_EQ(version.out.rfind("zentrav ", 0), 0u) << version.out;
}

} // namespace
