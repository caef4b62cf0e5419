// The subcommands. Each Add function registers one subcommand with its options; when the
// command line selects it, its callback stores the work in `action`, which main runs.
// subcommands.cpp lists them, each with the exit statuses its --help names.
#ifndef ZENTRAV_COMMANDS_H
#define ZENTRAV_COMMANDS_H

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zentrav {

class PendingOutput;
struct TimeZone;

using Action = std::function<void()>;

// Every subcommand of the table, in its order and under its group's heading, with its exit
// statuses under its --help.
void AddSubcommands(CLI::App &app, Action &action);
// The sentence on where to start that the tool's --help and manual page put before the
// subcommands: that of the first group listed.
std::string WhereToStart();

void AddPortsCommand(CLI::App &app, Action &action);
void AddInfoCommand(CLI::App &app, Action &action);
void AddSettingsCommand(CLI::App &app, Action &action);
void AddDownloadCommand(CLI::App &app, Action &action);
void AddSendCommand(CLI::App &app, Action &action);
void AddConvertCommand(CLI::App &app, Action &action);
void AddSummaryCommand(CLI::App &app, Action &action);
void AddLoggerCommand(CLI::App &app, Action &action);
void AddIniCommand(CLI::App &app, Action &action);
void AddFlashCommand(CLI::App &app, Action &action);
void AddLoadAgentCommand(CLI::App &app, Action &action);
void AddReadMemCommand(CLI::App &app, Action &action);
void AddEraseCommand(CLI::App &app, Action &action);
void AddEraseRoundsCommand(CLI::App &app, Action &action);
#if defined(ZENTRAV_HAVE_STORE)
// The history store (commands_sync.cpp, commands_history.cpp).
void AddSyncCommand(CLI::App &app, Action &action);
void AddImportCommand(CLI::App &app, Action &action);
void AddRoundsCommand(CLI::App &app, Action &action);
void AddStatsCommand(CLI::App &app, Action &action);
void AddCoursesCommand(CLI::App &app, Action &action);
// store copy (commands_store.cpp).
void AddStoreCommand(CLI::App &app, Action &action);
// The golfer's views (commands_report.cpp, commands_serve.cpp).
void AddReportCommand(CLI::App &app, Action &action);
#if defined(ZENTRAV_HAVE_SERVE)
void AddServeCommand(CLI::App &app, Action &action);
#endif
#endif

// Converts a downloaded record file with ConvertBinFile (0 CSV, 1 KML) into the temporary
// file of output, its times in `zone`; the caller commits it once every output is
// complete. Shared by convert and download.
void ConvertRecordFile(const std::string &operation, int outputKind, const std::string &recordPath,
                       PendingOutput &output, const TimeZone &zone);

// Puts complete outputs in place (nullptr entries are left out): those to a stream
// first, the renames last.
void CommitAll(const std::vector<PendingOutput *> &outputs);

// Asks on the terminal before something that cannot be undone: true when the user
// answers yes. Without a terminal on standard input, a usage Failure that names --yes.
bool Confirmed(const std::string &operation, const std::string &question);

} // namespace zentrav

#endif
