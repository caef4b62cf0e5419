// Outside programs run through the shell, for tests that check output with other tools.
// Header-only, as files.h: the conversion bench builds the conversion tests' writers
// without the test support library.
#ifndef ZENTRAV_TESTS_SUPPORT_COMMAND_H
#define ZENTRAV_TESTS_SUPPORT_COMMAND_H

#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "files.h"

namespace zentrav_test {

struct CommandResult {
    int status;         // exit status, -1 when it could not run or was killed
    std::string output; // standard output and standard error together
};

// text as one shell word.
inline std::string Quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs command with /bin/sh; every argument taken from a variable goes through Quote.
inline CommandResult RunCommand(const std::string &command) {
    CommandResult result{-1, std::string()};
    // Grouped, so that a list of commands has its errors caught as well.
    std::string full = "{ " + command + "\n} 2>&1";
    FILE *pipe = popen(full.c_str(), "r");
    if (pipe == nullptr)
        return result;
    result.output = ReadStream(pipe);
    int status = pclose(pipe);
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// True when the shell finds the program.
inline bool HaveProgram(const std::string &name) {
    return RunCommand("command -v " + Quote(name)).status == 0;
}

} // namespace zentrav_test

#endif
