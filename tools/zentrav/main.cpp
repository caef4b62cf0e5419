// zentrav: the command-line tool for M22-series devices.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "commands.h"
#include "text.h"

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

int main(int argc, char **argv) {
    using namespace zentrav;
    CLI::App app("zentrav: talk to an M22-series GPS golf device and convert what it recorded",
                 "zentrav");
    app.set_version_flag("--version", "zentrav " ZENTRAV_VERSION);
    app.add_flag("-q,--quiet", MutableGlobals().quiet,
                 "No progress display and no informational lines");
    app.require_subcommand(1);
    app.fallthrough();
    app.footer("Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
               "could not be opened.");

    Action action;
    AddPortsCommand(app, action);
    AddInfoCommand(app, action);
    AddSettingsCommand(app, action);
    AddDownloadCommand(app, action);
    AddConvertCommand(app, action);
    AddSummaryCommand(app, action);
    AddLoggerCommand(app, action);
    AddFlashCommand(app, action);
    AddLoadAgentCommand(app, action);
    AddReadMemCommand(app, action);
    AddEraseCommand(app, action);
    AddIniCommand(app, action);
    AddSendCommand(app, action);

    // CLI11 would only say that a subcommand is required.
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-') {
            continue;
        }
        bool known = false;
        for (const CLI::App *command : app.get_subcommands({})) {
            known = known || command->get_name() == word;
        }
        if (!known) {
            std::fprintf(stderr, "zentrav: unknown subcommand '%s'; see zentrav --help\n",
                         DisplayPath(word).c_str());
            return kExitUsage;
        }
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
    try {
        if (action) {
            action();
        }
    } catch (const Failure &failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "zentrav: %s\n", failure.what());
        return failure.status();
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zentrav: %s\n", error.what());
        return kExitFailed;
    }
    return kExitSuccess;
}
