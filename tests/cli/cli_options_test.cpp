// The command line: global options on either side of the subcommand, messages with
// suggestions, exit-status footers; why a port could not be opened; replies that failed
// their checksum; erasing the recorded rounds.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/sim_process.h"

namespace {

using nlohmann::json;

TEST(CliGlobalOptions, PortOptionsBeforeOrAfterTheSubcommand) {
    ScratchDir folder;
    const std::vector<std::vector<std::string>> forms = {
        {"--port", "sim", "--baud", "921600", "info", "--json"},
        {"--port=sim", "info", "--json", "--baud=921600"},
        {"-q", "-p", "sim", "info", "--json"},
        {"info", "--json", "--port", "sim"},
        {"--port", "sim", "settings", "get", "--json"},
    };
    for (const auto &args : forms) {
        RunResult run = RunZentrav(args);
        ASSERT_EQ(run.exitCode, 0) << args[0] << " " << args[1] << ": " << run.err;
        EXPECT_NO_THROW(json::parse(run.out)) << run.out;
    }
    RunResult state =
        RunZentrav({"--port", "sim", "--sim-state", folder / "state", "--sim-arg=--settings0",
                    "--sim-arg=FROM-FRONT", "settings", "get"});
    ASSERT_EQ(state.exitCode, 0) << state.err;
    EXPECT_NE(state.out.find("FROM-FRONT"), std::string::npos) << state.out;

    RunResult unused = RunZentrav({"--port", "sim", "convert", "x.bin", "--csv", "x.csv"});
    EXPECT_EQ(unused.exitCode, 2);
    EXPECT_EQ(unused.err, "zentrav: convert talks to no device: --port has no use here (see "
                          "zentrav convert --help)\n");
}

TEST(CliGlobalOptions, MessagesCarryThePrefixAndSuggestTheNearestName) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"donwload", "x.bin"},
         "zentrav: unknown subcommand 'donwload' (did you mean 'download'?)"},
        {{"info", "--prot", "sim"}, "zentrav: unknown option '--prot' (did you mean '--port'?)"},
        {{"convert", "x.bin", "--cvs", "x.csv"}, "(did you mean '--csv'?)"},
        {{"settings", "set", "--port", "sim", "A"}, "zentrav: TEXT1 is required"},
        {{"read-mem", "--port", "sim", "0x0"}, "zentrav: "},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.expected;
        EXPECT_EQ(run.err.rfind("zentrav: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(CliGlobalOptions, EachHelpListsTheExitStatusesItCanGive) {
    struct Case {
        std::vector<std::string> args;
        bool port;
        bool interrupt;
    };
    const Case cases[] = {
        {{"convert"}, false, false}, {{"summary"}, false, false},
        {{"logger"}, false, false},  {{"ini"}, false, false},
        {{"info"}, true, false},     {{"settings", "get"}, true, false},
        {{"erase"}, true, false},    {{"erase-rounds"}, true, false},
        {{"download"}, true, true},  {{"flash"}, true, true},
        {{"read-mem"}, true, true},  {{"load-agent"}, true, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--help");
        RunResult run = RunZentrav(args);
        ASSERT_EQ(run.exitCode, 0) << c.args[0];
        EXPECT_NE(run.out.find("Exit status: 0 success"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("port could not be opened") != std::string::npos, c.port)
            << c.args[0];
        EXPECT_EQ(run.out.find("130") != std::string::npos, c.interrupt) << c.args[0];
    }
}

TEST(CliPortCauses, FilesFoldersAndMissingDevices) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "file", "x"));
    struct Case {
        std::string port;
        std::string cause;
    };
    const Case cases[] = {
        {folder / "file", "a regular file, not a serial device"},
        {folder.path(), "a folder, not a serial device"},
        {"/dev/zentrav-no-such-port", "no such device"},
        {"/dev/null", "not a serial device (a character device that is not a terminal)"},
        {"200", "no such port number (zentrav ports lists the numbers present)"},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav({"info", "--port", c.port});
        EXPECT_EQ(run.exitCode, 3) << c.port;
        EXPECT_NE(run.err.find("ConnectComPort_CREATE_COMPORT_FAIL (17)"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(": " + c.cause + "\n"), std::string::npos) << run.err;
    }
    // A number the environment maps to a missing device names the device.
    RunOptions mapped;
    mapped.environment = {"ZENTRAV_COM5=/dev/zentrav-gone"};
    RunResult run = RunZentrav({"info", "--port", "5"}, mapped);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot open port 5: ConnectComPort_CREATE_COMPORT_FAIL (17): "
                           "/dev/zentrav-gone: no such device"),
              std::string::npos)
        << run.err;
}

// The tool and its library copied into a fresh folder that every user may enter: the build
// can lie where another user cannot (a root's home and a mktemp -d folder are mode 0700).
class ToolForAnyUser {
  public:
    ToolForAnyUser() {
        char name[] = "/tmp/zentrav-any-user-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            return;
        }
        folder_ = name;
        ok_ = chmod(name, 0755) == 0 && Copy(ZentravPath(), "zentrav", 0755) &&
              Copy(ZENTRAV_LIBRARY_FILE, ZENTRAV_LIBRARY_SONAME, 0644);
    }
    ~ToolForAnyUser() {
        if (!folder_.empty()) {
            zentrav_test::RemoveTree(folder_);
        }
    }
    ToolForAnyUser(const ToolForAnyUser &) = delete;
    ToolForAnyUser &operator=(const ToolForAnyUser &) = delete;

    bool ok() const { return ok_; }
    const std::string &folder() const { return folder_; }
    // The copy run as nobody, finding the library beside it.
    RunResult Run(const std::vector<std::string> &args) const {
        RunOptions options;
        options.asNobody = true;
        options.workingDirectory = folder_;
        options.environment = {"LD_LIBRARY_PATH=" + folder_};
        return RunProgram(folder_ + "/zentrav", args, options);
    }

  private:
    bool Copy(const std::string &from, const std::string &name, mode_t mode) {
        std::string to = folder_ + "/" + name;
        return WriteFile(to, ReadFile(from)) && chmod(to.c_str(), mode) == 0;
    }
    std::string folder_;
    bool ok_ = false;
};

TEST(CliPortCauses, PermissionDeniedAndBusy) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root to run zentrav as another user";
    }
    ToolForAnyUser tool;
    ASSERT_TRUE(tool.ok()) << "cannot copy the tool into " << tool.folder();
    RunResult version = tool.Run({"--version"});
    if (version.exitCode == 127) {
        GTEST_SKIP() << "the user nobody cannot run the tool from " << tool.folder() << ": "
                     << version.err;
    }
    ASSERT_EQ(version.exitCode, 0) << version.err;
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The terminal belongs to root, mode 0600: like a serial port of the dialout group to
    // a user outside it.
    ASSERT_EQ(chmod(name, 0600), 0);
    RunResult denied = tool.Run({"info", "--port", name});
    EXPECT_EQ(denied.exitCode, 3);
    EXPECT_NE(denied.err.find("permission denied: the user must be in the group that owns the "
                              "device ("),
              std::string::npos)
        << denied.err;
    EXPECT_NE(denied.err.find("or a udev rule must give access"), std::string::npos);

    // Open to everyone but held exclusively by another program.
    ASSERT_EQ(chmod(name, 0666), 0);
    ASSERT_EQ(ioctl(slave, TIOCEXCL), 0);
    RunResult busy = tool.Run({"info", "--port", name});
    EXPECT_EQ(busy.exitCode, 3);
    EXPECT_NE(busy.err.find(": in use by another program\n"), std::string::npos) << busy.err;
    ioctl(slave, TIOCNXCL);
    close(slave);
    close(master);
}

TEST(CliPorts, EachNumberWithItsDevicePath) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RunOptions options;
    options.environment = {"ZENTRAV_COM9=" + sim.path()};
    RunResult text = RunZentrav({"ports"}, options);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("9  " + sim.path() + "\n"), std::string::npos) << text.out;
    RunResult listed = RunZentrav({"ports", "--json"}, options);
    json devices = json::parse(listed.out)["devices"];
    bool found = false;
    for (const json &device : devices) {
        found = found ||
                (device["number"] == 9 && device["path"] == sim.path() && !device.contains("usb"));
    }
    EXPECT_TRUE(found) << listed.out;
}

TEST(CliReplies, AReplyThatFailedItsChecksumIsNotCalledNoAnswer) {
    RunResult run = RunZentrav(
        {"info", "--port", "sim", "--baud", "921600", "--sim-arg=--fault", "--sim-arg=corrupt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("a reply from the simulated device arrived but failed its checksum"),
              std::string::npos)
        << run.err;
    RunResult silent = RunZentrav(
        {"info", "--port", "sim", "--baud", "921600", "--sim-arg=--fault", "--sim-arg=drop"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_NE(silent.err.find("no answer from the simulated device"), std::string::npos)
        << silent.err;
}

class CliErase : public ::testing::Test {
  protected:
    std::vector<std::string> With(std::vector<std::string> args) const {
        for (const char *word : {"--port", "sim", "--baud", "921600"}) {
            args.push_back(word);
        }
        args.push_back("--sim-state");
        args.push_back(folder_ / "state");
        return args;
    }
    ScratchDir folder_;
};

TEST_F(CliErase, RecordedRoundsAreGoneAfterwards) {
    RunResult before = RunZentrav(With({"info", "--json"}));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    uint32_t logSize = json::parse(before.out)["logSize"];
    ASSERT_GT(logSize, 4096u);

    // No terminal to ask on: nothing happens without --yes.
    RunResult refused = RunZentrav(With({"erase-rounds"}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("give --yes"), std::string::npos) << refused.err;

    RunResult erased = RunZentrav(With({"erase-rounds", "--yes"}));
    ASSERT_EQ(erased.exitCode, 0) << erased.err;
    EXPECT_EQ(erased.out, "erased the " + std::to_string(logSize) +
                              " bytes of recorded rounds (2 sectors of 4 KiB from 0x00400000)\n");
    RunResult after = RunZentrav(With({"info", "--json"}));
    EXPECT_EQ(json::parse(after.out)["logSize"], 0);
    RunResult download = RunZentrav(With({"download", folder_ / "rounds.bin"}));
    EXPECT_EQ(download.exitCode, 1);
    EXPECT_EQ(download.err, "zentrav: download failed: FILE_NOT_EXIST (32): the device has no "
                            "recorded data\n");
    RunResult again = RunZentrav(With({"erase-rounds", "--yes"}));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "the device has no recorded rounds; nothing to erase\n");
}

TEST_F(CliErase, AsksOnATerminalAndShowsTheBytes) {
    RunResult info = RunZentrav(With({"info", "--json"}));
    uint32_t logSize = json::parse(info.out)["logSize"];
    RunOptions no;
    no.terminalInput = "n\n";
    RunResult kept = RunZentravOnTerminal(With({"erase-rounds"}), no);
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_NE(kept.out.find("Erase the " + std::to_string(logSize) +
                            " bytes of recorded rounds (2 sectors of 4 KiB from 0x00400000)? "
                            "Download them first; this cannot be undone. [y/N]"),
              std::string::npos)
        << kept.out;
    EXPECT_NE(kept.out.find("not confirmed; nothing was erased"), std::string::npos);
    RunResult still = RunZentrav(With({"info", "--json"}));
    EXPECT_EQ(json::parse(still.out)["logSize"], logSize);

    RunOptions yes;
    yes.terminalInput = "y\n";
    RunResult erased = RunZentravOnTerminal(With({"erase", "0x00500000"}), yes);
    EXPECT_EQ(erased.exitCode, 0) << erased.out;
    EXPECT_NE(erased.out.find("Erase the 4 KiB sector at 0x00500000 of the device? This cannot "
                              "be undone. [y/N]"),
              std::string::npos)
        << erased.out;

    RunResult raw = RunZentrav(With({"erase", "0x00400000"}));
    EXPECT_EQ(raw.exitCode, 2);
    EXPECT_NE(raw.err.find("give --yes"), std::string::npos) << raw.err;
}

TEST_F(CliErase, BootLoaderAndApplicationSectorsNeedForce) {
    for (const char *address : {"0x08000000", "0x08001000", "0x08002000"}) {
        RunResult run = RunZentrav(With({"erase", address, "--yes"}));
        EXPECT_EQ(run.exitCode, 2) << address;
        EXPECT_NE(run.err.find("is in the device's boot loader or application"), std::string::npos)
            << run.err;
    }
    RunResult forced = RunZentrav(With({"erase", "0x08002000", "--yes", "--force"}));
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
}

} // namespace
