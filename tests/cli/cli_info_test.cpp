// What `info` shows a person: labels and units, the raw field names only under --json.
#include <cstring>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/info_text.h"
#include "support/cli_fixtures.h"
#include "support/cli_runner.h"

namespace {

std::map<std::string, std::string> Shown(const DeviceInfoRecord &record) {
    std::map<std::string, std::string> shown;
    for (const auto &line : zentrav::InfoLines(record)) {
        shown[line.first] = line.second;
    }
    return shown;
}

TEST(CliInfoWords, LabelsAndUnitsAgainstTheSimulator) {
    RunResult run = RunZentrav(
        {"info", "--port", "sim", "--baud", "921600", "--sim-arg=--identity=M22X,SN-4711,ACME"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *line :
         {"Device                M22 V1.00 ZENTRAV SIM\n", "Model                 M22X\n",
          "Serial number         SN-4711\n", "Maker                 ACME\n",
          "Recorded data         5544 bytes (5.4 KiB)\n", "Record sectors        1 of 64 KiB\n",
          "Not reported          identity value, logger settings, NMEA output rates, firmware "
          "release\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
    for (const char *raw : {"infoText", "identityText", "logSize", "logValue", "nmeaRates"}) {
        EXPECT_EQ(run.out.find(raw), std::string::npos) << raw << "\n" << run.out;
    }
    RunResult json = RunZentrav({"info", "--port", "sim", "--baud", "921600", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["logSize"], 5544);
}

TEST(CliInfoWords, EveryFieldTheDeviceReportedHasItsUnit) {
    auto record = std::make_unique<DeviceInfoRecord>();
    std::memset(record.get(), 0, sizeof *record);
    std::strcpy(record->infoText, "M22 V2.10");
    std::strcpy(record->identityText1, "M22");
    std::strcpy(record->identityText2, "ZS0000042");
    std::strcpy(record->identityText3, "ZENTRAV");
    record->identityValue = 0x1234;
    record->logSize = 3 * 1024 * 1024;
    record->logSectors = 48;
    record->replyAddress = 0x003FB000;
    record->logValue1 = 0x0002003F;
    record->logValue2 = 0x3F;
    record->logValue3 = 50;
    record->logValue4 = 105;
    record->logValue5 = 25;
    record->logValue6 = 2;
    record->logValue9 = 0xC2;
    record->logValue10 = 1200;
    const int32_t rates[8] = {0, 1, 0, 1, 1, 5, 0, 0};
    std::memcpy(record->nmeaRates, rates, sizeof rates);
    std::strcpy(record->releaseText1, "AXN_1.30");
    std::strcpy(record->releaseText2, "2102");
    std::strcpy(record->releaseText3, "M22");
    std::strcpy(record->releaseText4, "1.0");
    record->replyCommand = 997;
    record->replyStatus = 1;
    std::map<std::string, std::string> shown = Shown(*record);
    const std::map<std::string, std::string> expected = {
        {"Device", "M22 V2.10"},
        {"Model", "M22"},
        {"Serial number", "ZS0000042"},
        {"Maker", "ZENTRAV"},
        {"Identity value", "0x00001234"},
        {"Recorded data", "3145728 bytes (3.0 MiB)"},
        {"Record sectors", "48 of 64 KiB"},
        {"Memory reply address", "0x003FB000"},
        {"Logger points", "1200"},
        {"Logger time interval", "5.0 s"},
        {"Logger distance interval", "10.5 m"},
        {"Logger speed threshold", "2.5 km/h"},
        {"Logger format (fields recorded)", "0x0000003F"},
        {"Logger recording method", "stop when full"},
        {"Logger status item 1", "0x0002003F"},
        {"Logger flash id", "0x000000C2"},
        {"NMEA output (every N fixes)", "GLL 0, RMC 1, VTG 0, GGA 1, GSA 1, GSV 5, ZDA 0, MCHN 0"},
        {"Firmware release 1", "AXN_1.30"},
        {"Firmware release 2", "2102"},
        {"Firmware release 3", "M22"},
        {"Firmware release 4", "1.0"},
        {"Last reply", "997, sub-command 0, status 1"},
    };
    EXPECT_EQ(shown, expected);

    // An empty record: only the recorded length, which the device always answers.
    std::memset(record.get(), 0, sizeof *record);
    shown = Shown(*record);
    EXPECT_EQ(shown["Recorded data"], "0 bytes");
    EXPECT_EQ(shown["Not reported"], "Device, Model, Serial number, identity value, Maker, "
                                     "Memory reply address, logger settings, NMEA output rates, "
                                     "firmware release, Last reply");
}

// Every command that needs the device's information asks for it again when an answer is
// lost: once lost it goes on, lost three times it ends with the reason.
struct InformationUser {
    std::vector<std::string> args;
    const char *operation;
    const char *done; // a line of its output when it went on
};

class CliInformationAskedAgain : public ::testing::TestWithParam<InformationUser> {
  protected:
    void SetUp() override {
        WriteFile(folder_ / "update.bin",
                  cli_fixtures::UpdateFile({{0x08002000, std::string(256, 'B')}}));
        WriteFile(folder_ / "DlDa.bin", std::string(1640, 'H'));
    }
    RunResult Run(const char *lost) const {
        std::vector<std::string> args;
        for (const std::string &arg : GetParam().args) {
            args.push_back(arg.rfind("@", 0) == 0 ? folder_ / arg.substr(1) : arg);
        }
        for (const char *word : {"--port", "sim", "--baud", "921600"}) {
            args.push_back(word);
        }
        args.push_back(std::string("--sim-arg=--fault=drop,on=identity,nth=") + lost);
        return RunZentrav(args);
    }
    ScratchDir folder_;
};

TEST_P(CliInformationAskedAgain, OnceLostItGoesOnThriceLostItEnds) {
    RunResult once = Run("1");
    ASSERT_EQ(once.exitCode, 0) << once.err;
    EXPECT_NE(once.out.find(GetParam().done), std::string::npos) << once.out;

    RunResult thrice = Run("1-3");
    EXPECT_EQ(thrice.exitCode, 1);
    EXPECT_EQ(thrice.err, std::string("zentrav: ") + GetParam().operation +
                              " failed: API_FAIL (0): no answer from the simulated device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliInformationAskedAgain,
    ::testing::Values(
        InformationUser{{"info"}, "info", "Serial number         ZS0000001\n"},
        InformationUser{{"erase-rounds", "--yes"}, "erase-rounds", "erased"},
        InformationUser{{"flash", "@update.bin", "--dry-run", "--agent", "@DlDa.bin"},
                        "flash --dry-run", "nothing was written"}));

} // namespace
