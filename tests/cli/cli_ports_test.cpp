// Finding the device: the ports present (those named through ZENTRAV_COM<n> among them)
// are probed with the identity query; --port auto, or no --port, takes the one where a
// device answers, --device SERIAL the one with that serial number, and `ports --probe`
// shows what answers where. Against two simulated devices on two ports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "support/cli_runner.h"
#include "support/pty_peer.h"
#include "support/sim_process.h"

namespace {

class CliFindTheDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        first = std::make_unique<SimProcess>(
            std::vector<std::string>{"--identity", "M22,ZSA0000001,ZENTRAV"});
        second = std::make_unique<SimProcess>(
            std::vector<std::string>{"--identity", "M22,ZSB0000002,ZENTRAV"});
        ASSERT_TRUE(first->ok()) << first->error();
        ASSERT_TRUE(second->ok()) << second->error();
        both.environment = {"ZENTRAV_COM41=" + first->path(), "ZENTRAV_COM42=" + second->path()};
        one.environment = {"ZENTRAV_COM41=" + first->path()};
    }
    std::unique_ptr<SimProcess> first, second;
    RunOptions both, one;
};

TEST_F(CliFindTheDevice, TwoDevicesAreListedAndSerialNumbersPickOne) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"info"}, {"info", "--port", "auto"}, {"--port", "auto", "info"}}) {
        RunResult run = RunZentrav(args, both);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("zentrav: cannot choose a port: 2 devices answered; pick one with "
                               "--port or with --device SERIAL:"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(
            run.err.find("\n  41  " + first->path() + ": M22 V1.00 ZENTRAV SIM, serial ZSA0000001"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("\n  42  " + second->path() +
                               ": M22 V1.00 ZENTRAV SIM, serial ZSB0000002"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    for (const char *serial : {"ZSA0000001", "ZSB0000002"}) {
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"info", "--device", serial}, {"--device", serial, "info", "--port", "auto"}}) {
            RunResult run = RunZentrav(args, both);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find(std::string("Serial number         ") + serial + "\n"),
                      std::string::npos)
                << run.out;
        }
    }
    RunResult unknown = RunZentrav({"info", "--device", "ZS9"}, both);
    EXPECT_EQ(unknown.exitCode, 3);
    EXPECT_NE(unknown.err.find("cannot find the device with serial number 'ZS9': the devices "
                               "that answered have other serial numbers:"),
              std::string::npos)
        << unknown.err;
}

TEST_F(CliFindTheDevice, OneDeviceIsFoundWithoutAPort) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"info"}, {"info", "--port", "auto"}}) {
        RunResult run = RunZentrav(args, one);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Serial number         ZSA0000001\n"), std::string::npos) << run.out;
    }
    // A whole operation on the port found.
    ScratchDir folder;
    RunResult download = RunZentrav({"download", folder / "rounds.bin"}, one);
    ASSERT_EQ(download.exitCode, 0) << download.err;
    EXPECT_EQ(download.out, "downloaded 5544 bytes to " + folder / "rounds.bin" + "\n");
}

TEST_F(CliFindTheDevice, PortsProbeShowsWhatAnswersWhere) {
    RunResult run = RunZentrav({"ports", "--probe"}, both);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("41  " + first->path() +
                           "  device: M22 V1.00 ZENTRAV SIM, serial ZSA0000001\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("42  " + second->path() +
                           "  device: M22 V1.00 ZENTRAV SIM, serial ZSB0000002\n"),
              std::string::npos)
        << run.out;
    RunResult json = RunZentrav({"ports", "--probe", "--json"}, both);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    int answered = 0;
    const nlohmann::json listed = nlohmann::json::parse(json.out);
    for (const nlohmann::json &port : listed["ports"]) {
        if (port["answered"] == true) {
            ++answered;
            EXPECT_TRUE(port["number"] == 41 || port["number"] == 42) << port.dump();
            EXPECT_EQ(port["infoText"], "M22 V1.00 ZENTRAV SIM");
        } else {
            EXPECT_FALSE(port["problem"].get<std::string>().empty()) << port.dump();
        }
    }
    EXPECT_EQ(answered, 2) << json.out;
}

TEST(CliFindNoDevice, NoneAnsweringIsSaidWithWhatWasLookedAt) {
    // A port named through the environment that holds no device: a FIFO would block, a
    // pseudo-terminal without a simulator behind it stays silent.
    SimProcess silent({"--fault", "drop"});
    ASSERT_TRUE(silent.ok()) << silent.error();
    RunOptions options;
    options.environment = {"ZENTRAV_COM43=" + silent.path()};
    RunResult run = RunZentrav({"info"}, options);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("zentrav: cannot find a device: no device answered on the ports "
                           "present:"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  43  " + silent.path() + ": no answer"), std::string::npos)
        << run.err;
}

// --- what a probe does to the ports it looks at ---------------------------------------

nlohmann::json ProbedPort(const RunResult &run, const std::string &path) {
    nlohmann::json listed = nlohmann::json::parse(run.out, nullptr, false);
    if (listed.is_discarded()) {
        return nullptr;
    }
    for (const nlohmann::json &port : listed["ports"]) {
        if (port["path"] == path) {
            return port;
        }
    }
    return nullptr;
}

// A port that holds no device, set up as a terminal at 4800 baud with line editing (a
// getty's, a GPS mouse's): named, it is asked, and it is left as it was.
TEST(CliProbe, APortThatDoesNotAnswerKeepsItsSettings) {
    PtyPeer silent;
    ASSERT_TRUE(silent.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(silent.slaveFd(), &before), 0);
    before.c_iflag = ICRNL | IXON;
    before.c_oflag = OPOST | ONLCR;
    before.c_lflag = ICANON | ECHO | ECHOE | ISIG;
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CREAD;
    cfsetispeed(&before, B4800);
    cfsetospeed(&before, B4800);
    ASSERT_EQ(tcsetattr(silent.slaveFd(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(silent.slaveFd(), &before), 0);
    RunOptions options;
    options.environment = {"ZENTRAV_COM44=" + silent.slavePath()};
    RunResult run = RunZentrav({"ports", "--probe", "--json"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json port = ProbedPort(run, silent.slavePath());
    EXPECT_EQ(port["probed"], true) << run.out;
    EXPECT_EQ(port["problem"], "no answer") << run.out;
    EXPECT_NE(silent.receiveFor(100).find("$PZRV997*"), std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(silent.slaveFd(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

// Ports another program holds, with flock (as minicom, picocom and gpsd do) or with
// TIOCEXCL (which the super-user can open all the same): not a byte is written to them,
// and they are listed as in use.
TEST(CliProbe, APortAnotherProgramHoldsIsNeverWritten) {
    PtyPeer locked, exclusive;
    ASSERT_TRUE(locked.ok());
    ASSERT_TRUE(exclusive.ok());
    int holder = locked.openSlave();
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(exclusive.slaveFd(), TIOCEXCL), 0);
    RunOptions options;
    options.environment = {"ZENTRAV_COM45=" + locked.slavePath(),
                           "ZENTRAV_COM46=" + exclusive.slavePath()};
    RunResult run = RunZentrav({"ports", "--probe", "--json"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (PtyPeer *peer : {&locked, &exclusive}) {
        nlohmann::json port = ProbedPort(run, peer->slavePath());
        EXPECT_EQ(port["probed"], false) << run.out;
        EXPECT_NE(port["problem"].get<std::string>().find("in use by another program"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(peer->receiveFor(100), "") << peer->slavePath();
    }
    // --port auto looks at the same ports the same way.
    RunResult info = RunZentrav({"info"}, options);
    EXPECT_EQ(info.exitCode, 3);
    EXPECT_EQ(locked.receiveFor(100) + exclusive.receiveFor(100), "");
    ioctl(exclusive.slaveFd(), TIOCNXCL);
    close(holder);
}

// A built-in serial port (the machine's console, a UART with nothing behind it) is asked
// only when ZENTRAV_COM<n> names it.
TEST(CliProbe, ABuiltInSerialPortIsNotAskedUnlessNamed) {
    RunResult run = RunZentrav({"ports", "--probe", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json listed = nlohmann::json::parse(run.out);
    int builtIn = 0;
    for (const nlohmann::json &port : listed["ports"]) {
        std::string path = port["path"];
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.compare(0, 4, "ttyS") == 0) {
            ++builtIn;
            EXPECT_EQ(port["probed"], false) << port.dump();
            EXPECT_EQ(port["problem"], "not probed: a built-in serial port (ZENTRAV_COM<n> "
                                       "names a port to probe)")
                << port.dump();
        }
    }
    if (builtIn == 0) {
        GTEST_SKIP() << "this machine shows no ttyS port with a UART";
    }
}

} // namespace
