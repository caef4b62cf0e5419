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

// The headings --help lists the subcommands under, in its order: a golfer's first. The
// first group shown says where to start.
struct Group {
    const char *heading;
    const char *start;
};
const Group kRoundsGroup = {
    "Rounds and history",
    "Start here: with the device on its USB cable, 'zentrav sync' keeps its new "
    "rounds in your history; then 'zentrav rounds' lists them, 'zentrav stats' "
#if defined(ZENTRAV_HAVE_SERVE)
    "sums them up and 'zentrav serve' shows them in your browser."};
#else
    "sums them up and 'zentrav report --html rounds.html' draws them as a page."};
#endif
const Group kDeviceGroup = {
    "The device", "Start here: with the device on its USB cable, 'zentrav download rounds.bin' "
                  "copies its rounds into a file and 'zentrav summary rounds.bin' shows their "
                  "scorecards."};
const Group kFileGroup = {"Record files and logs", ""};
const Group kServiceGroup = {"Flash, memory and raw commands", ""};

struct Subcommand {
    const char *name;
    void (*add)(CLI::App &app, Action &action);
    const char *exitStatus; // the last paragraph of its --help; null: the tool's footer
    const Group *group;
};

// In the order --help lists them.
const Subcommand kSubcommands[] = {
#if defined(ZENTRAV_HAVE_STORE)
    {"sync", AddSyncCommand, kLong, &kRoundsGroup},
    {"rounds", AddRoundsCommand, kFiles, &kRoundsGroup},
    {"stats", AddStatsCommand, kFiles, &kRoundsGroup},
    {"report", AddReportCommand, nullptr, &kRoundsGroup},
#if defined(ZENTRAV_HAVE_SERVE)
    {"serve", AddServeCommand, nullptr, &kRoundsGroup},
#endif
    {"courses", AddCoursesCommand, kFiles, &kRoundsGroup},
    {"import", AddImportCommand, kFiles, &kRoundsGroup},
    {"store", AddStoreCommand, nullptr, &kRoundsGroup},
#endif
    {"ports", AddPortsCommand, kPorts, &kDeviceGroup},
    {"info", AddInfoCommand, kDevice, &kDeviceGroup},
    {"settings", AddSettingsCommand, kDevice, &kDeviceGroup},
    {"download", AddDownloadCommand, kLong, &kDeviceGroup},
    {"erase-rounds", AddEraseRoundsCommand, kDevice, &kDeviceGroup},
    {"convert", AddConvertCommand, kFiles, &kFileGroup},
    {"summary", AddSummaryCommand, kFiles, &kFileGroup},
    {"logger", AddLoggerCommand, kFiles, &kFileGroup},
    {"ini", AddIniCommand, kFiles, &kFileGroup},
    {"flash", AddFlashCommand, kLong, &kServiceGroup},
    {"load-agent", AddLoadAgentCommand, kLong, &kServiceGroup},
    {"read-mem", AddReadMemCommand, kLong, &kServiceGroup},
    {"erase", AddEraseCommand, kDevice, &kServiceGroup},
    {"send", AddSendCommand, kDevice, &kServiceGroup},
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
        command->group(entry.group->heading);
        if (entry.exitStatus == nullptr) {
            continue;
        }
        AppendFooter(*command, inherited, entry.exitStatus);
        for (CLI::App *below : command->get_subcommands({})) {
            AppendFooter(*below, inherited, entry.exitStatus);
        }
    }
}

std::string WhereToStart() {
    return kSubcommands[0].group->start;
}

} // namespace zentrav
