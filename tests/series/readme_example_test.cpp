// The README's example host, compiled as it stands (as C++ and as C) into a program of its
// own and run against the simulated device on port 3.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "support/files.h"
#include "support/scratch.h"
#include "support/sim_process.h"

namespace {

using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;
using zentrav_test::WriteFile;

// The first code block of the section on using the library: its includes, then its
// statements as the body of main.
std::string ExampleProgram() {
    std::ifstream readme(std::string(ZENTRAV_SOURCE_DIR) + "/README.md");
    std::string line, includes, body;
    bool inSection = false, inBlock = false;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Using the library";
        if (!inSection)
            continue;
        if (line.rfind("```", 0) == 0) {
            if (inBlock)
                break;
            inBlock = true;
            continue;
        }
        if (inBlock)
            (line.rfind("#include", 0) == 0 ? includes : body) += line + "\n";
    }
    return includes + "int main(void) {\n" + body + "    return 0;\n}\n";
}

// Runs a command line; its exit status.
int Shell(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadmeExample, RunsAgainstTheSimulatedDevice) {
    const std::string program = ExampleProgram();
    ASSERT_NE(program.find("ConvertBinFile("), std::string::npos) << program;
    ScratchDir dir;
    SimProcess sim({"--export-records", dir.file("expected.bin")});
    ASSERT_TRUE(sim.ok()) << sim.error();
    struct Language {
        const char *name;
        const char *flags;
    } languages[] = {{"cpp", "-x c++ -std=c++17"}, {"c", "-x c -std=c11"}};
    for (const Language &language : languages) {
        SCOPED_TRACE(language.name);
        const std::string source = dir.file(std::string("example.") + language.name);
        const std::string binary = dir.file(std::string("example-") + language.name);
        ASSERT_TRUE(WriteFile(source, program));
        std::ostringstream compile;
        compile << ZENTRAV_CXX_COMPILER << " " << language.flags << " -Wall -Wextra -Werror "
                << source << " -I" << ZENTRAV_SOURCE_DIR << "/include -L" << ZENTRAV_LIBRARY_DIR
                << " -lZentravComm -Wl,-rpath," << ZENTRAV_LIBRARY_DIR << " -o " << binary;
        ASSERT_EQ(Shell(compile.str()), 0) << compile.str() << "\n" << program;

        const std::string work = dir.file(std::string("run-") + language.name);
        ASSERT_EQ(Shell("mkdir -p " + work), 0);
        const std::string errors = work + "/stderr.txt";
        ASSERT_EQ(
            Shell("cd " + work + " && ZENTRAV_COM3=" + sim.path() + " " + binary + " 2>" + errors),
            0);
        EXPECT_EQ(ReadFile(errors), "");
        EXPECT_TRUE(ReadFile(work + "/rounds.bin") == ReadFile(dir.file("expected.bin")));
        EXPECT_EQ(ReadFile(work + "/rounds.csv")
                      .rfind("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n", 0),
                  0u);
    }
}

} // namespace
