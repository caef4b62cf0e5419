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
    // The golfer's path, in this order.
    size_t at = 0;
    for (const char *step : {"== Device information",
                             "Serial number",
                             "== Download",
                             "downloaded ",
                             "wrote CSV",
                             "wrote KML",
                             "== Summary",
                             "3 rounds, ",
                             "Hole  Strokes",
                             "Total ",
                             "== The course",
                             "kept the map of course 1001 (Zentrav Sim Links",
                             "18 holes, par 72, 18 pins",
                             "tees white 71.8/127, zone America/Los_Angeles",
                             "== Sync",
                             "3 new rounds, 0 already",
                             "times in America/Los_Angeles",
                             "== A round shot by shot",
                             "1: tee 402.9 m to go",
                             "Strokes gained ",
                             "== Statistics",
                             "Putting ",
                             "Greens ",
                             "Fairways ",
                             "Gained ",
                             "Handicap index 0.8",
                             "== The golfer plays another round",
                             "1 new round, 3 already",
                             "4 rounds played",
                             "== Report",
                             "wrote the report of 1 round",
                             "== Files"}) {
        size_t found = run.out.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << "\n" << run.out;
        at = found == std::string::npos ? at : found;
    }
    // It ends by naming the report, a whole HTML file.
    std::string report = out + "/report.html";
    EXPECT_TRUE(run.out.size() > report.size() &&
                run.out.compare(run.out.size() - report.size() - 9, std::string::npos,
                                "Report: " + report + "\n") == 0)
        << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
    std::string html = ReadFile(report);
    EXPECT_NE(html.find("<html"), std::string::npos);
    EXPECT_NE(html.find("</html>"), std::string::npos);
    for (const char *file : {"rounds.bin", "rounds.csv", "rounds.kml", "summary.txt", "course.osm",
                             "course.json", "rounds.db", "report.html"}) {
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
    // A store and a device of its own, made again: the same rounds, not more.
    EXPECT_NE(again.out.find("3 new rounds, 0 already kept"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("4 rounds played"), std::string::npos);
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
