// Command-line conventions: help, version, usage errors and their exit statuses, ports.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

namespace {

const char *const kSubcommands[] = {"ports",  "info",  "download",   "convert",  "summary",
                                    "logger", "flash", "load-agent", "read-mem", "erase",
                                    "ini",    "send",  "settings"};

TEST(CliBasics, EverySubcommandHasHelp) {
    for (const char *name : kSubcommands) {
        RunResult run = RunZentrav({name, "--help"});
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << name << ": " << run.out;
    }
    for (const char *name : {"get", "set"}) {
        RunResult run = RunZentrav({"settings", name, "--help"});
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_NE(run.out.find("--port"), std::string::npos) << run.out;
    }
}

TEST(CliBasics, VersionAndTopLevelHelp) {
    RunResult version = RunZentrav({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "zentrav 1.0.0\n");

    RunResult help = RunZentrav({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *name : kSubcommands) {
        EXPECT_NE(help.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

TEST(CliBasics, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "give a subcommand: "},
        {{"bogus"}, "unknown subcommand 'bogus'"},
        {{"info", "--port", "sim", "--no-such-option"}, "no-such-option"},
        // Without --port the tool looks for the device itself (cli_ports_test.cpp).
        {{"info", "--port", "5", "--device", "ZS1"}, "--device picks among the ports found"},
        {{"convert"}, "RECORD is required"},
        {{"convert", "in.bin"}, "give --csv FILE, --kml FILE, --gpx FILE or several"},
        {{"erase", "--port", "sim", "0x1234"}, "not the start of a 4 KiB sector"},
        {{"erase", "--port", "sim", "zzz"}, "not a 32-bit number"},
        {{"read-mem", "--port", "sim", "0", "0", "out.bin"}, "LENGTH must be at least 1"},
        {{"read-mem", "--port", "sim", "0xFFFFFF00", "0x200", "out.bin"}, "past the end"},
        {{"info", "--port", "/dev/null", "--sim-state", "x"}, "need --port sim"},
        {{"info", "--port", "sim", "--baud", "0"}, "--baud"},
        {{"logger", "x.bin", "--mask", "GGA,XYZ"}, "--mask"},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.expected << "\n" << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.expected << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.expected;
    }
}

TEST(CliBasics, PortFromTheEnvironment) {
    RunOptions options;
    options.environment = {"ZENTRAV_PORT=/dev/zentrav-no-such-port"};
    RunResult run = RunZentrav({"info"}, options);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("/dev/zentrav-no-such-port"), std::string::npos) << run.err;
}

TEST(CliBasics, PortThatDoesNotExist) {
    for (const char *port : {"/dev/zentrav-no-such-port", "200"}) {
        RunResult run = RunZentrav({"info", "--port", port});
        EXPECT_EQ(run.exitCode, 3) << port;
        EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ConnectComPort_CREATE_COMPORT_FAIL (17)"), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // A number that cannot be a port is the same kind of failure, not a usage error.
    RunResult outside = RunZentrav({"info", "--port", "999"});
    EXPECT_EQ(outside.exitCode, 3);
    EXPECT_NE(outside.err.find("no such port number"), std::string::npos) << outside.err;
}

TEST(CliBasics, SimulatorThatCannotBeFound) {
    RunOptions options;
    options.environment = {"ZENTRAV_SIM=/nonexistent/zentrav-sim"};
    RunResult run = RunZentrav({"info", "--port", "sim"}, options);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot start the simulated device"), std::string::npos) << run.err;
}

TEST(CliBasics, SimulatorThatPrintsNoPath) {
    // A program that exits at once stands in for a broken simulator.
    RunOptions options;
    options.environment = {"ZENTRAV_SIM=/bin/true"};
    RunResult run = RunZentrav({"info", "--port", "sim"}, options);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("ended before it printed its terminal path"), std::string::npos)
        << run.err;
}

TEST(CliBasics, SimulatorThatIgnoresTheStopIsKilled) {
    // A stand-in that ignores SIGTERM (kept across exec) and never answers on its terminal:
    // the command still ends, and the stand-in does not outlive it.
    ScratchDir dir;
    std::string stubborn = dir / "stubborn.sh";
    WriteFile(stubborn, "#!/bin/sh\ntrap '' TERM\necho $$ > '" + dir / "pid" +
                            "'\necho /dev/ptmx\nexec sleep 60\n");
    ASSERT_EQ(chmod(stubborn.c_str(), 0755), 0);
    RunOptions options;
    options.environment = {"ZENTRAV_SIM=" + stubborn};
    options.timeoutMs = 30000;
    RunResult run = RunZentrav(
        {"send", "--port", "sim", "--total", "50", "--idle", "50", "$PZRV997*"}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("result  API_FAIL (0)"), std::string::npos) << run.out;
    pid_t pid = static_cast<pid_t>(std::atol(ReadFile(dir / "pid").c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the stand-in " << pid << " still runs";
}

TEST(CliBasics, PortsListsNumbers) {
    RunResult text = RunZentrav({"ports"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    RunResult json = RunZentrav({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    nlohmann::json parsed = nlohmann::json::parse(json.out);
    ASSERT_TRUE(parsed["ports"].is_array());
    // Each number with the device it stands for.
    ASSERT_EQ(parsed["devices"].size(), parsed["ports"].size());
    std::string expected;
    for (const auto &device : parsed["devices"]) {
        expected +=
            std::to_string(device["number"].get<int>()) + "  " + device["path"].get<std::string>();
        if (device.contains("usb")) {
            expected += "  " + device["usb"].get<std::string>();
            if (!device["product"].get<std::string>().empty()) {
                expected += "  " + device["product"].get<std::string>();
            }
        }
        expected += "\n";
    }
    EXPECT_EQ(text.out, expected);
}

} // namespace
