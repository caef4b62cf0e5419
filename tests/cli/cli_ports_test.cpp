// Finding the device: the ports present (those named through ZENTRAV_COM<n> among them)
// are probed with the identity query; --port auto, or no --port, takes the one where a
// device answers, --device SERIAL the one with that serial number, and `ports --probe`
// shows what answers where. Against two simulated devices on two ports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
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
    EXPECT_EQ(download.out, "downloaded 5304 bytes to " + folder / "rounds.bin" + "\n");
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

} // namespace
