// Every example command line of README.md, docs/cli.md and docs/views.md, run against the
// simulated device: an example that fails is a bug.
#include <fstream>

#include <gtest/gtest.h>

#include <csignal>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"

namespace {

// Indented code lines that start with "zentrav ", without the synopsis lines, and those
// that make the simulator write a file (a logger log, a course map).
std::vector<std::string> ExampleLines(const std::string &document) {
    std::ifstream in(std::string(ZENTRAV_SOURCE_DIR) + "/" + document);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if ((line.rfind("    zentrav ", 0) == 0 && line.find("SUBCOMMAND") == std::string::npos &&
             line.find(" | --") == std::string::npos) ||
            line.rfind("    zentrav-sim --write-", 0) == 0) {
            lines.push_back(line.substr(4));
        }
    }
    return lines;
}

// The example with this build's programs (the runner names the simulator in ZENTRAV_SIM)
// and the simulated device for every port.
std::string AgainstTheSimulator(const std::string &example) {
    if (example.rfind("zentrav-sim ", 0) == 0) {
        return "\"$ZENTRAV_SIM\"" + example.substr(std::string("zentrav-sim").size());
    }
    // Every "--port X", "--port=X" or "-p X" (std::regex trips GCC 12's warnings under the
    // sanitizers).
    std::string line;
    size_t at = 0;
    while (at < example.size()) {
        size_t width = 0;
        for (const char *option : {"--port ", "--port=", "-p "}) {
            std::string text = option;
            if (example.compare(at, text.size(), text) == 0 &&
                (at == 0 || example[at - 1] == ' ')) {
                width = text.size();
            }
        }
        if (width == 0) {
            line += example[at++];
            continue;
        }
        size_t end = example.find(' ', at + width);
        at = end == std::string::npos ? example.size() : end;
        line += "--port sim --baud 921600";
    }
    return "\"$ZENTRAV\"" + line.substr(std::string("zentrav").size());
}

void RunExamples(const std::string &document) {
    std::vector<std::string> examples = ExampleLines(document);
    ASSERT_FALSE(examples.empty()) << document;
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "update.bin",
                          cli_fixtures::UpdateFile({{0x08002000, std::string(256, '\x42')}})));
    // The history examples: a course file, and a store of the test's own.
    std::string holes;
    for (int hole = 1; hole <= 18; ++hole) {
        holes += std::string(hole > 1 ? ", " : "") + "{\"hole\": " + std::to_string(hole) +
                 ", \"par\": 4}";
    }
    ASSERT_TRUE(
        WriteFile(folder / "seaside.json",
                  "{\"course\": 1001, \"name\": \"Seaside\", \"holes\": [" + holes + "]}\n"));
    RunOptions options;
    options.workingDirectory = folder.path();
    options.environment = {"ZENTRAV=" + ZentravPath(), "ZENTRAV_STORE=" + folder / "rounds.db"};
    for (const std::string &example : examples) {
        // serve runs until it is told to stop: on a free port, stopped by SIGTERM once it
        // says where it listens (it ends with status 0 then).
        RunOptions each = options;
        std::string command = AgainstTheSimulator(example);
        if (example.rfind("zentrav serve", 0) == 0) {
            if (command.find("--listen") == std::string::npos) {
                size_t comment = command.find(" #");
                command.insert(comment == std::string::npos ? command.size() : comment,
                               " --listen 127.0.0.1:0");
            }
            command = "exec " + command;
            each.signal = SIGTERM;
            each.signalWhen = "serving http://";
        }
        RunResult run = RunProgram("/bin/bash", {"-c", "set -eo pipefail; " + command}, each);
        EXPECT_EQ(run.exitCode, 0) << document << ": " << example << "\n" << run.err;
        EXPECT_EQ(run.err.find("zentrav: "), std::string::npos) << example << "\n" << run.err;
    }
}

TEST(CliExamples, ReadmeToolSection) {
    RunExamples("README.md");
}

TEST(CliExamples, CliDocument) {
    RunExamples("docs/cli.md");
}

TEST(CliExamples, ViewsDocument) {
    RunExamples("docs/views.md");
}

} // namespace
