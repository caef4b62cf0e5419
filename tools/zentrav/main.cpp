// zentrav: the command-line tool for M22-series devices.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/help_format.h"
#include "cli/manual.h"
#include "cli/port_options.h"
#include "cli/usage.h"
#include "session/interrupt.h"
#if defined(ZENTRAV_HAVE_STORE)
#include "store/store_postgres.h"
#endif

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace {

using namespace zentrav;

// Output that never arrived is a failure: a full disk often shows only when the last
// buffer goes out. Every write sets the stream's error flag when it fails, so one check
// at the end sees them all. "" when all was written, else the system's reason ("No space
// left on device").
std::string StandardOutputError() {
    FlushOutput(stdout);
    bool failed = std::ferror(stdout) != 0;
    int error = StandardOutputErrno();
    errno = 0;
    // A standard output closed from the start is no failure when nothing was written.
    if (std::fclose(stdout) != 0 && !failed && errno != EBADF) {
        failed = true;
        error = errno;
    }
    if (!failed) {
        return "";
    }
    return std::strerror(error != 0 ? error : EIO);
}

int RunTool(int argc, char **argv);

} // namespace

int main(int argc, char **argv) {
    int status = RunTool(argc, argv);
    std::string error = StandardOutputError();
    // A subcommand that failed has said why already.
    if (!error.empty() && status == kExitSuccess) {
        std::fprintf(stderr, "zentrav: cannot write standard output: %s\n", error.c_str());
        status = kExitFailed;
    }
    return status;
}

namespace {

// The tool's own options and texts; the subcommands come from their table.
void DescribeTool(CLI::App &app, const std::vector<std::string> &args) {
    // Before the subcommands are added: they take the tool's formatter.
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message([&app, &args](const CLI::App *failed, const CLI::Error &error) {
        return RefusalLine(app, args, *failed, error);
    });
    app.set_version_flag("-V,--version", "zentrav " ZENTRAV_VERSION);
    app.add_flag("-q,--quiet", MutableGlobals().quiet,
                 "No progress display and no informational lines");
    app.add_flag("-v,--verbose", MutableGlobals().verbose,
                 "More detail on standard error: the simulator's command line and terminal, "
                 "each port opened with its line rate and the library's result, each port "
                 "closed, and how long the subcommand took");
    app.require_subcommand(1);
    app.fallthrough();
    app.footer("The port options (--port, --baud, --sim-state, --sim-arg), --quiet and --verbose "
               "may come "
               "before or after the subcommand.\n"
               "Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
               "could not be opened, 130 or 143 a download, flash, load-agent or read-mem "
               "interrupted by SIGINT or SIGTERM.");
#if defined(ZENTRAV_HAVE_STORE)
    if (!store::PostgresAvailable()) {
        app.footer(app.get_footer() + "\nThis build keeps its history in SQLite files only: no "
                                      "PostgreSQL client (libpqxx) was available to its compiler.");
    }
#else
    app.footer(app.get_footer() + "\nThis build has no history store: sync, import, rounds, stats, "
                                  "courses, store copy and erase-rounds --synced are left out "
                                  "(SQLite was not available to its compiler; nor is there a "
                                  "PostgreSQL client, libpqxx, for it).");
#endif
}

// Parses args (port options moved behind the subcommand first). The exit status when the
// command line is refused or only asked for help or the version; nothing when the
// subcommand's action is to run.
std::optional<int> ParseCommandLine(CLI::App &app, std::vector<std::string> &args) {
    try {
        args = MoveGlobalPortOptions(args, app);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "zentrav: %s\n", failure.what());
        return failure.status();
    }
    try {
        // CLI11 takes the words last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError &error) {
        std::string unplaced = UnplacedWordLine(app, args);
        if (!unplaced.empty()) {
            std::fputs(unplaced.c_str(), stderr);
            return kExitUsage;
        }
        int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    return std::nullopt;
}

// Runs the subcommand's work; a Failure is its one line on stderr and its exit status.
int RunAction(const Action &action) {
    auto started = std::chrono::steady_clock::now();
    auto took = [&started] {
        char text[32];
        std::snprintf(
            text, sizeof text, "%.3f s",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return std::string(text);
    };
    try {
        if (action) {
            action();
        }
        Detail("done in " + took());
    } catch (const Failure &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "zentrav: %s\n", failure.what());
        Detail("failed after " + took());
        return failure.status();
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zentrav: %s\n", error.what());
        Detail("failed after " + took());
        return kExitFailed;
    }
    return kExitSuccess;
}

int RunTool(int argc, char **argv) {
    InstallSignalHandling();
    CLI::App app("zentrav: talk to an M22-series GPS golf device and convert what it recorded",
                 "zentrav");
    std::vector<std::string> args(argv + 1, argv + argc);
    DescribeTool(app, args);
    Action action;
    AddSubcommands(app, action);
    if (std::optional<int> status = AnswerSelfDescription(app, args, ZENTRAV_VERSION)) {
        return *status;
    }
    if (std::optional<int> status = ParseCommandLine(app, args)) {
        return *status;
    }
    return RunAction(action);
}

} // namespace
