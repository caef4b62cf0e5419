// --json on download, flash and read-mem: one machine-readable result on standard output
// (the path, the bytes, the file's SHA-256, the time taken), the informational lines on
// standard error, and no progress off a terminal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"

namespace {

using json = nlohmann::ordered_json;

const std::vector<std::string> kSim = {"--port", "sim", "--baud", "921600"};

std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.end(), kSim.begin(), kSim.end());
    return args;
}

// The SHA-256 that coreutils computes, as a second opinion.
std::string Sha256(const std::string &path) {
    RunResult run = RunProgram("/usr/bin/sha256sum", {path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, 64);
}

// Exactly one line of JSON on standard output.
json OneResult(const RunResult &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    return json::parse(run.out);
}

TEST(CliResults, DownloadGivesOneResult) {
    ScratchDir folder;
    RunResult run = RunZentrav(With({"download", folder / "rounds.bin", "--json"}));
    json result = OneResult(run);
    EXPECT_EQ(result["operation"], "download");
    EXPECT_EQ(result["path"], folder / "rounds.bin");
    EXPECT_EQ(result["bytes"], ReadFile(folder / "rounds.bin").size());
    EXPECT_EQ(result["sha256"], Sha256(folder / "rounds.bin"));
    EXPECT_GT(result["seconds"].get<double>(), 0.0);
    EXPECT_LT(result["seconds"].get<double>(), 120.0);
    EXPECT_EQ(result["linesRepaired"], 0);
    std::vector<std::string> keys;
    for (auto it = result.begin(); it != result.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"operation", "path", "bytes", "sha256", "seconds",
                                              "linesRepaired"}));
    // What people read goes to standard error; no progress there off a terminal.
    EXPECT_EQ(run.err, "downloaded 5544 bytes to " + folder / "rounds.bin" + "\n");

    // A line lost on the way: the library asks again, and says how many lines that gave
    // (the 22 lines of 256 bytes from the fifth on).
    RunResult repaired = RunZentrav(With({"download", folder / "repaired.bin", "--json",
                                          "--sim-arg=--fault=lose=5,on=stream,nth=1"}));
    json again = OneResult(repaired);
    EXPECT_EQ(again["linesRepaired"], 18);
    EXPECT_EQ(again["sha256"], result["sha256"]);

    // Standard output cannot hold both.
    RunResult both = RunZentrav(With({"download", folder / "again.bin", "--json", "--csv", "-"}));
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--json"), std::string::npos) << both.err;
    EXPECT_FALSE(FileExists(folder / "again.bin"));
}

TEST(CliResults, FlashAndMemoryReadGiveOneResult) {
    ScratchDir folder;
    const std::string data(3000, '\x42');
    ASSERT_TRUE(WriteFile(folder / "update.bin", cli_fixtures::UpdateFile({{0x08002000, data}})));
    ASSERT_TRUE(WriteFile(folder / "DlDa.bin", std::string(1040, 'H') + std::string(600, 'A')));
    std::vector<std::string> state = {"--sim-state", folder / "state"};

    RunResult flash = RunZentrav(
        With({"flash", folder / "update.bin", "--json", "--sim-state", folder / "state"}));
    json result = OneResult(flash);
    EXPECT_EQ(result["operation"], "flash");
    EXPECT_EQ(result["path"], folder / "update.bin");
    EXPECT_EQ(result["bytes"], 3000);
    EXPECT_EQ(result["sha256"], Sha256(folder / "update.bin"));
    EXPECT_EQ(result["children"], 1);
    EXPECT_EQ(result["verified"], false);
    EXPECT_EQ(flash.err, "flashed 1 child file from " + folder / "update.bin" + "\n");

    RunResult read =
        RunZentrav(With({"read-mem", "0x08002000", "3000", folder / "back.bin", "--agent",
                         folder / "DlDa.bin", "--json", "--sim-state", folder / "state"}));
    result = OneResult(read);
    EXPECT_EQ(result["operation"], "read-mem");
    EXPECT_EQ(result["path"], folder / "back.bin");
    EXPECT_EQ(result["bytes"], 3000);
    EXPECT_EQ(result["address"], 0x08002000);
    EXPECT_EQ(ReadFile(folder / "back.bin"), data);
    EXPECT_EQ(result["sha256"], Sha256(folder / "back.bin"));
}

TEST(CliResults, MemoryReadShowsItsBytesOnATerminal) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "DlDa.bin", std::string(1040, 'H') + std::string(600, 'A')));
    // 115200 baud: 20000 bytes take long enough for the file to be seen growing.
    RunResult run = RunZentravOnTerminal({"read-mem", "--port", "sim", "0x08000000", "20000",
                                          folder / "m.bin", "--agent", folder / "DlDa.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("\ragent ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\rread-mem [" + std::string(30, '#') + "] 100% 19.5/19.5 KiB"),
              std::string::npos)
        << run.out;
    RunResult plain = RunZentrav({"read-mem", "--port", "sim", "0x08000000", "2000",
                                  folder / "n.bin", "--agent", folder / "DlDa.bin"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
}

} // namespace
