// Runs the built zentrav binary as a subprocess and collects what it prints, either
// through pipes or on a pseudo-terminal (to see what it draws for a user).
#ifndef ZENTRAV_TESTS_SUPPORT_CLI_RUNNER_H
#define ZENTRAV_TESTS_SUPPORT_CLI_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/files.h"
#include "support/scratch.h"

struct RunResult {
    int exitCode = -1; // exit status, or -1 when killed by a signal
    int signal = 0;    // the signal that ended it, 0 otherwise
    bool timedOut = false;
    std::string out; // stdout (or, on a pseudo-terminal, everything drawn)
    std::string err; // stderr (empty on a pseudo-terminal)
};

struct RunOptions {
    // NAME=VALUE settings added to (or replacing in) the test's environment.
    std::vector<std::string> environment;
    // Generous: catches a hang, not a slow machine.
    int timeoutMs = 120000;
    std::string workingDirectory;
    // Standard input from this file instead of /dev/null.
    std::string inputPath;
    // Sends `signal` once, as soon as stdout or stderr (or the terminal) holds signalWhen.
    int signal = 0;
    std::string signalWhen;
    // The signal goes to the program's whole process group (its own), as Ctrl-C does.
    bool signalGroup = false;
    // With RunZentravOnTerminal: typed on the terminal once the program has started.
    std::string terminalInput;
    // Runs the program as the unprivileged user nobody (when the test runs as root).
    bool asNobody = false;
};

// True when the tests run as root (and can run a program as nobody).
bool RunningAsRoot();

// The zentrav binary and the simulator of this build.
std::string ZentravPath();
std::string SimulatorPath();

// Runs program with args; stdin is /dev/null. ZENTRAV_SIM names this build's simulator
// unless options override it.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = RunOptions());
RunResult RunZentrav(const std::vector<std::string> &args,
                     const RunOptions &options = RunOptions());
// As RunZentrav, with stdout and stderr on one pseudo-terminal of 80 columns.
RunResult RunZentravOnTerminal(const std::vector<std::string> &args,
                               const RunOptions &options = RunOptions());

// zentrav in a process of its own, left to run: standard input and output on /dev/null,
// standard error into errPath (empty: the test's own); environment as RunOptions has it.
// The process id, or -1 when none could be started.
pid_t SpawnZentrav(const std::vector<std::string> &args,
                   const std::vector<std::string> &environment = {},
                   const std::string &errPath = "/dev/null");
// Waits for a spawned process: its exit status, or minus the signal that ended it.
int WaitForExit(pid_t pid);

using zentrav_test::FileExists;
using zentrav_test::FolderEntries;
using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;
using zentrav_test::WriteFile;

#endif
