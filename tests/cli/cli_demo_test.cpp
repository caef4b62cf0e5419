// The README's main-job command: tools/demo.sh against this build, into a folder that
// does not exist yet.
#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

TEST(CliDemo, RunsTheMainJobAgainstTheSimulatedDevice) {
    ScratchDir folder;
    std::string out = folder / "not/yet/demo";
    RunOptions options;
    options.environment = {"ZENTRAV_DEMO_DIR=" + out};
    RunResult run = RunProgram(
        "/bin/bash", {std::string(ZENTRAV_SOURCE_DIR) + "/tools/demo.sh", ZENTRAV_BINARY_DIR},
        options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char *step :
         {"== Device information", "Serial number", "== Download", "downloaded ", "wrote CSV",
          "wrote KML", "== Summary", "3 rounds, ", "Hole  Strokes", "Total ", "== Files"}) {
        EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
    }
    for (const char *file : {"rounds.bin", "rounds.csv", "rounds.kml", "summary.txt"}) {
        std::string path = out + "/" + file;
        EXPECT_FALSE(ReadFile(path).empty()) << path;
        EXPECT_NE(run.out.find(path), std::string::npos) << "says where " << file << " is";
    }
    // Run again over the first run's files: the same result.
    RunResult again = RunProgram(
        "/bin/bash", {std::string(ZENTRAV_SOURCE_DIR) + "/tools/demo.sh", ZENTRAV_BINARY_DIR},
        options);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadFile(out + "/summary.txt").empty(), false);
}

TEST(CliDemo, NeedsABuildFolder) {
    ScratchDir folder;
    RunResult run = RunProgram("/bin/bash",
                               {std::string(ZENTRAV_SOURCE_DIR) + "/tools/demo.sh", folder.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("build first"), std::string::npos) << run.err;
    RunResult none = RunProgram("/bin/bash", {std::string(ZENTRAV_SOURCE_DIR) + "/tools/demo.sh"});
    EXPECT_EQ(none.exitCode, 2);
}

} // namespace
