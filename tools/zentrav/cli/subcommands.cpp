// The table of subcommands: a new one is its own file with an Add function (commands.h)
// and one line here.
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zentrav {

namespace {

const char kFiles[] = "Exit status: 0 success, 1 the operation failed (a file could not be read "
                      "or written, or is not what this subcommand reads), 2 usage error.";
const char kDevice[] = "Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
                       "could not be opened.";
const char kLong[] = "Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
                     "could not be opened, 130 interrupted by Ctrl-C (SIGINT), 143 by SIGTERM.";
const char kPorts[] = "Exit status: 0 success, 1 the ports could not be listed, 2 usage error.";

struct Subcommand {
    const char *name;
    void (*add)(CLI::App &app, Action &action);
    const char *exitStatus; // the last paragraph of its --help; null: the tool's footer
};

// In the order --help lists them.
const Subcommand kSubcommands[] = {
    {"ports", AddPortsCommand, kPorts},
    {"info", AddInfoCommand, kDevice},
    {"settings", AddSettingsCommand, kDevice},
    {"download", AddDownloadCommand, kLong},
    {"convert", AddConvertCommand, kFiles},
    {"summary", AddSummaryCommand, kFiles},
    {"logger", AddLoggerCommand, kFiles},
    {"flash", AddFlashCommand, kLong},
    {"load-agent", AddLoadAgentCommand, kLong},
    {"read-mem", AddReadMemCommand, kLong},
    {"erase", AddEraseCommand, kDevice},
    {"erase-rounds", AddEraseRoundsCommand, kDevice},
    {"ini", AddIniCommand, kFiles},
    {"send", AddSendCommand, kDevice},
#if defined(ZENTRAV_HAVE_STORE)
    {"sync", AddSyncCommand, kLong},
    {"import", AddImportCommand, kFiles},
    {"rounds", AddRoundsCommand, kFiles},
    {"stats", AddStatsCommand, kFiles},
    {"courses", AddCoursesCommand, kFiles},
    {"store", AddStoreCommand, nullptr},
    {"report", AddReportCommand, nullptr},
#if defined(ZENTRAV_HAVE_SERVE)
    {"serve", AddServeCommand, nullptr},
#endif
#endif
};

// After what a subcommand's own footer says, if anything (CLI11 gives a subcommand the
// tool's footer when it has none of its own).
void AppendFooter(CLI::App &command, const std::string &inherited, const char *text) {
    std::string own = command.get_footer();
    if (own == inherited) {
        own.clear();
    }
    command.footer(own.empty() ? std::string(text) : own + "\n\n" + text);
}

} // namespace

void AddSubcommands(CLI::App &app, Action &action) {
    const std::string inherited = app.get_footer();
    for (const Subcommand &entry : kSubcommands) {
        entry.add(app, action);
        // Throws at every start when the table's name is not the one Add gave.
        CLI::App *command = app.get_subcommand(entry.name);
        if (entry.exitStatus == nullptr) {
            continue;
        }
        AppendFooter(*command, inherited, entry.exitStatus);
        for (CLI::App *below : command->get_subcommands({})) {
            AppendFooter(*below, inherited, entry.exitStatus);
        }
    }
}

} // namespace zentrav
