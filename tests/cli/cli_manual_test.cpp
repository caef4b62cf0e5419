// The manual pages as man shows them: one per subcommand with the sections people look
// for, and every example line of their EXAMPLES section run against the simulated device.
#include <sstream>

#include <gtest/gtest.h>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"

namespace {

std::string ManualFolder() {
    std::string program = ZentravPath();
    return program.substr(0, program.rfind('/')) + "/man";
}

bool HaveMan() {
    return RunProgram("/bin/sh", {"-c", "command -v man && command -v col"}).exitCode == 0;
}

// The page as man formats it for a wide terminal, as plain text.
std::string Shown(const std::string &page) {
    RunResult run = RunProgram("/bin/sh", {"-c", "MANWIDTH=250 man -l \"$0\" | col -bx",
                                           ManualFolder() + "/" + page + ".1.gz"});
    EXPECT_EQ(run.exitCode, 0) << page << ": " << run.err;
    return run.out;
}

// The lines of a section (between its heading and the next one), without indentation.
std::vector<std::string> SectionLines(const std::string &text, const std::string &heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == heading;
            continue;
        }
        size_t start = line.find_first_not_of(' ');
        if (inside && start != std::string::npos) {
            lines.push_back(line.substr(start));
        }
    }
    return lines;
}

std::vector<std::string> Subcommands() {
    RunResult run = RunZentrav({"--complete", "words"});
    std::vector<std::string> names;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("command\t", 0) == 0) {
            names.push_back(line.substr(8, line.find('\t', 8) - 8));
        }
    }
    return names;
}

// "zentrav ..." with this build's program and the simulated device for every port.
std::string AgainstTheSimulator(const std::string &example) {
    std::string line;
    std::istringstream words(example.substr(std::string("zentrav").size()));
    std::string word;
    bool portValue = false;
    while (words >> word) {
        if (portValue) {
            word = "sim --baud 921600";
            portValue = false;
        } else if (word == "--port" || word == "-p") {
            portValue = true;
        } else if (word.rfind("--port=", 0) == 0) {
            word = "--port=sim --baud 921600";
        }
        line += " " + word;
    }
    return "\"$ZENTRAV\"" + line;
}

TEST(CliManual, EverySubcommandHasAPageWithTheSectionsPeopleLookFor) {
    if (!HaveMan()) {
        GTEST_SKIP() << "man or col is not installed";
    }
    std::vector<std::string> pages = {"zentrav"};
    for (const std::string &name : Subcommands()) {
        pages.push_back("zentrav-" + name);
    }
    ASSERT_GE(pages.size(), 15u);
    for (const std::string &page : pages) {
        std::string text = Shown(page);
        for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXAMPLES",
                                    "ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"}) {
            if (page == "zentrav-ini" && std::string(heading) == "ENVIRONMENT") {
                continue; // ini reads no environment
            }
            EXPECT_FALSE(SectionLines(text, heading).empty()) << page << " has no " << heading;
        }
        EXPECT_NE(text.find(page + " - "), std::string::npos) << text;
    }
    // The options are those of --help.
    std::string download = Shown("zentrav-download");
    for (const char *option : {"--csv", "--kml", "--gpx", "--tz", "--resume", "--restart",
                               "-p,--port", "--baud", "--sim-state"}) {
        EXPECT_NE(download.find(option), std::string::npos) << option;
    }
    EXPECT_NE(SectionLines(download, "EXIT STATUS").front().find("130 interrupted"),
              std::string::npos);
}

TEST(CliManual, TheExamplesOfEveryPageRunAgainstTheSimulator) {
    if (!HaveMan()) {
        GTEST_SKIP() << "man or col is not installed";
    }
    std::string log = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/mtk_logger.bin";
    bool haveLog = FileExists(log);
    std::vector<std::string> pages = {"zentrav"};
    for (const std::string &name : Subcommands()) {
        pages.push_back("zentrav-" + name);
    }
    size_t run = 0;
    for (const std::string &page : pages) {
        if (page == "zentrav-logger" && !haveLog) {
            std::printf("zentrav-logger's examples skipped: no %s\n", log.c_str());
            continue;
        }
        ScratchDir folder;
        ASSERT_TRUE(WriteFile(folder / "update.bin",
                              cli_fixtures::UpdateFile({{0x08002000, std::string(256, 'B')}})));
        ASSERT_TRUE(WriteFile(folder / "DlDa.bin", std::string(1040, 'H') + std::string(600, 'A')));
        if (haveLog) {
            ASSERT_TRUE(WriteFile(folder / "track.bin", ReadFile(log)));
        }
        RunOptions options;
        options.workingDirectory = folder.path();
        // The history examples keep their rounds in a store of the page's own.
        options.environment = {"ZENTRAV=" + ZentravPath(),
                               "ZENTRAV_STORE=" + folder / "rounds.db"};
        RunResult download = RunProgram(
            "/bin/sh", {"-c", "\"$ZENTRAV\" --port sim --baud 921600 download rounds.bin"},
            options);
        ASSERT_EQ(download.exitCode, 0) << download.err;
        // A download that broke off half-way, for the examples of --resume.
        std::string rounds = ReadFile(folder / "rounds.bin");
        ASSERT_TRUE(WriteFile(folder / "rounds.bin.partial", rounds.substr(0, rounds.size() / 2)));

        std::vector<std::string> examples;
        for (const std::string &line : SectionLines(Shown(page), "EXAMPLES")) {
            if (line.rfind("zentrav ", 0) == 0) {
                examples.push_back(line);
            }
        }
        EXPECT_FALSE(examples.empty()) << page;
        for (const std::string &example : examples) {
            // serve runs until it is stopped: SIGTERM after a few seconds must end it cleanly.
            std::string line = AgainstTheSimulator(example);
            if (example.rfind("zentrav serve", 0) == 0) {
                line = "timeout --preserve-status -s TERM 3 " + line;
            }
            RunResult result =
                RunProgram("/bin/bash", {"-c", "set -eo pipefail; " + line}, options);
            EXPECT_EQ(result.exitCode, 0) << page << ": " << example << "\n" << result.err;
            EXPECT_EQ(result.err.find("zentrav: "), std::string::npos) << example << "\n"
                                                                       << result.err;
            ++run;
        }
    }
    EXPECT_GE(run, pages.size());
}

TEST(CliManual, TheSimulatorSaysItsVersion) {
    RunResult run = RunProgram(SimulatorPath(), {"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    RunResult tool = RunZentrav({"--version"});
    std::string version = tool.out.substr(std::string("zentrav ").size());
    EXPECT_EQ(run.out, "zentrav-sim " + version);
}

} // namespace
