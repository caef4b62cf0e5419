// A flash that proves itself, against zentrav-sim: --verify reads the written areas back
// through the download agent and names the first byte that differs (the simulator keeps
// one flash byte wrong when asked); --dry-run checks everything and writes nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"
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

class CliFlashVerify : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(folder_ / "update.bin", UpdateFile({first_, second_}));
        WriteFile(folder_ / "DlDa.bin", std::string(1040, 'H') + Pattern(600, 3));
    }
    std::vector<std::string> With(std::vector<std::string> args,
                                  const std::vector<std::string> &more = {}) const {
        for (const std::string &arg :
             {std::string("--port"), std::string("sim"), std::string("--baud"),
              std::string("921600"), std::string("--sim-state"), folder_ / "state"}) {
            args.push_back(arg);
        }
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    std::string Memory(const Child &child) const {
        std::vector<uint8_t> bytes =
            ReadSimMemory(folder_ / "state", child.address, child.data.size());
        return std::string(bytes.begin(), bytes.end());
    }
    RunOptions NoDefaultAgent() const {
        RunOptions options;
        options.environment = {"HOME=" + folder_ / "home", "XDG_DATA_HOME=" + folder_ / "home",
                               "ZENTRAV_DLDA=" + folder_ / "no-agent.bin"};
        return options;
    }
    ScratchDir folder_;
    const Child first_{0x08002000, Pattern(3000, 1)};
    const Child second_{0x08010000, Pattern(700, 2)};
};

TEST_F(CliFlashVerify, ReadsTheWrittenAreasBack) {
    RunResult run = RunZentrav(
        With({"flash", folder_ / "update.bin", "--verify", "--agent", folder_ / "DlDa.bin"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "flashed 2 child files from " + folder_ / "update.bin" +
                           "\nverified: the 3700 bytes read back through the download agent are "
                           "those of " +
                           folder_ / "update.bin" + "\n");
    EXPECT_EQ(Memory(first_), first_.data);
    EXPECT_EQ(Memory(second_), second_.data);
}

TEST_F(CliFlashVerify, NamesTheFirstByteThatDiffers) {
    // The flash cell at 0x08010123 keeps the inverse of what is written there.
    const uint32_t bad = 0x08010123;
    RunResult run = RunZentrav(With(
        {"flash", folder_ / "update.bin", "--verify", "--agent", folder_ / "DlDa.bin", "--json"},
        {"--sim-arg=--corrupt-flash=0x08010123"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    unsigned char want = static_cast<unsigned char>(second_.data[bad - second_.address]);
    char values[64];
    std::snprintf(values, sizeof values, "(reads 0x%02X, the file has 0x%02X)",
                  static_cast<unsigned>(static_cast<unsigned char>(~want)),
                  static_cast<unsigned>(want));
    EXPECT_NE(run.err.find("zentrav: flash --verify failed: the flash differs from child file 2 "
                           "of 2 of '" +
                           folder_ / "update.bin" + "' first at 0x08010123 " + values +
                           "; 1 of its 700 bytes differ\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "") << "no result for a flash that failed its check";
    EXPECT_EQ(Memory(first_), first_.data);
}

TEST_F(CliFlashVerify, WithoutAnAgentNothingIsWritten) {
    RunResult run =
        RunZentrav(With({"flash", folder_ / "update.bin", "--verify"}), NoDefaultAgent());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no download agent at '" + folder_ / "no-agent.bin" +
                           "' to read the flash back with (see --agent); nothing was written"),
              std::string::npos)
        << run.err;
    EXPECT_NE(Memory(first_), first_.data);
}

TEST_F(CliFlashVerify, DryRunChecksAndWritesNothing) {
    RunResult run = RunZentrav(
        With({"flash", folder_ / "update.bin", "--dry-run", "--agent", folder_ / "DlDa.bin"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string &line : std::vector<std::string>{
             "child file 1 of 2: 3000 bytes for 0x08002000 to 0x08002BB7\n",
             "child file 2 of 2: 700 bytes for 0x08010000 to 0x080102BB\n",
             "'" + folder_ / "update.bin" +
                 "' is a sound update file: 2 child files, 3700 bytes, every checksum right\n",
             std::string("the simulated device is an M22-series device (M22 V1.00 ZENTRAV SIM, "
                         "serial ZS0000001)\n"),
             "the download agent '" + folder_ / "DlDa.bin" + "' is there (1640 bytes)\n",
             std::string("nothing was written: the device stays in its application\n")}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    EXPECT_NE(Memory(first_), first_.data);
    EXPECT_NE(Memory(second_), second_.data);

    // Another family (another device: a state folder of its own keeps its identity), a
    // broken update file, no agent for --verify: each is refused.
    RunResult other = RunZentrav({"flash", folder_ / "update.bin", "--dry-run", "--port", "sim",
                                  "--baud", "921600", "--sim-state", folder_ / "other",
                                  "--sim-arg=--identity=X99,SN1,OTHER", "--sim-arg=--info=X99 V1"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("reports model 'X99' ('X99 V1'), not one of the M22 series"),
              std::string::npos)
        << other.err;
    std::vector<uint8_t> untouched =
        ReadSimMemory(folder_ / "other", first_.address, first_.data.size());
    EXPECT_NE(std::string(untouched.begin(), untouched.end()), first_.data);
    WriteFile(folder_ / "broken.bin", UpdateFile({{0x08002000, Pattern(100, 1), 1}}));
    RunResult broken = RunZentrav(With({"flash", folder_ / "broken.bin", "--dry-run"}));
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("does not match its checksum"), std::string::npos) << broken.err;
    RunResult noAgent = RunZentrav(With({"flash", folder_ / "update.bin", "--dry-run", "--verify"}),
                                   NoDefaultAgent());
    EXPECT_EQ(noAgent.exitCode, 1);
    EXPECT_NE(noAgent.err.find("which --verify needs"), std::string::npos) << noAgent.err;
    EXPECT_NE(Memory(first_), first_.data);

    RunResult json = RunZentrav(With({"flash", folder_ / "update.bin", "--dry-run", "--json"}),
                                NoDefaultAgent());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    nlohmann::json result = nlohmann::json::parse(json.out);
    EXPECT_EQ(result["dryRun"], true);
    EXPECT_EQ(result["model"], "M22");
    EXPECT_EQ(result["serial"], "ZS0000001");
    EXPECT_EQ(result["children"].size(), 2u);
    EXPECT_TRUE(result["agent"].is_null());
}

} // namespace
