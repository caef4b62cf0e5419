// zentrav: the command-line tool for M22-series devices.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "commands.h"
#include "device.h"
#include "interrupt.h"
#include "manual.h"
#include "text.h"
#if defined(ZENTRAV_HAVE_STORE)
#include "store/store_postgres.h"
#endif

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace {

using namespace zentrav;

size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of names to word, when it is near enough to be a slip of the keyboard.
std::string Nearest(const std::string &word, const std::vector<std::string> &names) {
    std::string best;
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string &name : names) {
        size_t distance = EditDistance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

void AddOptionNames(const CLI::App &command, std::vector<std::string> &names) {
    for (const CLI::Option *option : command.get_options()) {
        for (const std::string &name : option->get_lnames()) {
            names.push_back("--" + name);
        }
    }
}

// Option names of the top level and of every subcommand named on the command line.
std::vector<std::string> OptionNamesFor(const CLI::App &app, const std::vector<std::string> &args) {
    std::vector<std::string> names;
    AddOptionNames(app, names);
    const CLI::App *level = &app;
    for (const std::string &word : args) {
        for (const CLI::App *command : level->get_subcommands({})) {
            if (command->get_name() == word) {
                AddOptionNames(*command, names);
                level = command;
            }
        }
    }
    return names;
}

std::vector<std::string> SubcommandNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::App *command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// The first words of a CLI11 message that are unknown options: "... not expected: --bogs".
std::string SuggestionFor(const std::string &message, const std::vector<std::string> &names) {
    size_t colon = message.rfind(": ");
    if (colon == std::string::npos) {
        return "";
    }
    std::string rest = message.substr(colon + 2);
    std::string word = rest.substr(0, rest.find(' '));
    word = word.substr(0, word.find('='));
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
        return "";
    }
    std::string near = Nearest(word, names);
    // A name that is there already was rightly written: its value is what was wrong.
    return near.empty() || near == word ? "" : " (did you mean '" + near + "'?)";
}

// The deepest subcommand the words name: "settings" for "settings --port sim".
const CLI::App &NamedLevel(const CLI::App &app, const std::vector<std::string> &args) {
    const CLI::App *level = &app;
    for (const std::string &word : args) {
        for (const CLI::App *command : level->get_subcommands({})) {
            if (command->get_name() == word) {
                level = command;
            }
        }
    }
    return *level;
}

// CLI11's texts that would not read as the tool's own.
std::string InOwnWords(const CLI::App &app, const std::vector<std::string> &args,
                       const CLI::Error &error) {
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        // CLI11 took the words last to first, and lists them in that order.
        std::vector<std::string> words;
        std::string listed = message.substr(message.rfind(": ") + 2);
        for (size_t at = 0; at <= listed.size();) {
            size_t end = std::min(listed.find(' ', at), listed.size());
            words.insert(words.begin(), listed.substr(at, end - at));
            at = end + 1;
        }
        std::string text = words.size() == 1 ? "unexpected argument" : "unexpected arguments";
        for (const std::string &word : words) {
            text += " " + Quoted(word);
        }
        return text;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr &&
        message.rfind("A subcommand is required", 0) == 0) {
        const CLI::App &level = NamedLevel(app, args);
        std::string names;
        for (const std::string &below : SubcommandNames(level)) {
            names += (names.empty() ? "" : ", ") + below;
        }
        return (&level != &app ? level.get_name() + ": " : std::string()) +
               "give a subcommand: " + names;
    }
    const std::string convert = "Could not convert: ";
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr &&
        message.rfind(convert, 0) == 0) {
        std::string rest = message.substr(convert.size());
        size_t equals = rest.find(" = ");
        if (equals != std::string::npos) {
            return rest.substr(0, equals) + ": " + Quoted(rest.substr(equals + 3)) +
                   " is not a value it takes";
        }
    }
    return message;
}

struct ExitFooter {
    const char *command;
    const char *text;
};
const char kFiles[] = "Exit status: 0 success, 1 the operation failed (a file could not be read "
                      "or written, or is not what this subcommand reads), 2 usage error.";
const char kDevice[] = "Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
                       "could not be opened.";
const char kLong[] = "Exit status: 0 success, 1 the operation failed, 2 usage error, 3 the port "
                     "could not be opened, 130 interrupted by Ctrl-C (SIGINT), 143 by SIGTERM.";
const ExitFooter kFooters[] = {
    {"ports", "Exit status: 0 success, 1 the ports could not be listed, 2 usage error."},
    {"info", kDevice},
    {"settings", kDevice},
    {"download", kLong},
    {"convert", kFiles},
    {"summary", kFiles},
    {"logger", kFiles},
    {"flash", kLong},
    {"load-agent", kLong},
    {"read-mem", kLong},
    {"erase", kDevice},
    {"erase-rounds", kDevice},
    {"ini", kFiles},
    {"send", kDevice},
    {"sync", kLong},
    {"import", kFiles},
    {"rounds", kFiles},
    {"stats", kFiles},
    {"courses", kFiles},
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

void SetFooters(CLI::App &app) {
    const std::string inherited = app.get_footer();
    for (CLI::App *command : app.get_subcommands({})) {
        for (const ExitFooter &footer : kFooters) {
            if (command->get_name() == footer.command) {
                AppendFooter(*command, inherited, footer.text);
                for (CLI::App *below : command->get_subcommands({})) {
                    AppendFooter(*below, inherited, footer.text);
                }
            }
        }
    }
}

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

int RunTool(int argc, char **argv) {
    InstallSignalHandling();
    CLI::App app("zentrav: talk to an M22-series GPS golf device and convert what it recorded",
                 "zentrav");
    std::vector<std::string> args(argv + 1, argv + argc);
    app.failure_message([&app, &args](const CLI::App *failed, const CLI::Error &error) {
        std::string message = InOwnWords(app, args, error);
        std::string suggestion = SuggestionFor(error.what(), OptionNamesFor(*failed, args));
        std::string help = "zentrav";
        for (const CLI::App *level = &NamedLevel(app, args); level != &app;
             level = level->get_parent()) {
            help.insert(7, " " + level->get_name());
        }
        return "zentrav: " + message + suggestion + " (see " + help + " --help)\n";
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
    AddEraseRoundsCommand(app, action);
    AddIniCommand(app, action);
    AddSendCommand(app, action);
#if defined(ZENTRAV_HAVE_STORE)
    AddSyncCommand(app, action);
    AddImportCommand(app, action);
    AddRoundsCommand(app, action);
    AddStatsCommand(app, action);
    AddCoursesCommand(app, action);
    AddStoreCommand(app, action);
    if (!store::PostgresAvailable()) {
        app.footer(app.get_footer() + "\nThis build keeps its history in SQLite files only: no "
                                      "PostgreSQL client (libpqxx) was available to its compiler.");
    }
    AddReportCommand(app, action);
#if defined(ZENTRAV_HAVE_SERVE)
    AddServeCommand(app, action);
#endif
#else
    app.footer(app.get_footer() + "\nThis build has no history store: sync, import, rounds, stats, "
                                  "courses, store copy and erase-rounds --synced are left out "
                                  "(SQLite was not available to its compiler; nor is there a "
                                  "PostgreSQL client, libpqxx, for it).");
#endif
    SetFooters(app);
    if (std::optional<int> status = AnswerSelfDescription(app, args, ZENTRAV_VERSION)) {
        return *status;
    }

    try {
        args = MoveGlobalPortOptions(args, app);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "zentrav: %s\n", failure.what());
        return failure.status();
    }
    // CLI11 would only say that a subcommand is required.
    for (const std::string &word : args) {
        if (word.empty() || word[0] == '-') {
            continue;
        }
        std::vector<std::string> names = SubcommandNames(app);
        if (std::find(names.begin(), names.end(), word) == names.end()) {
            std::string near = Nearest(word, names);
            std::fprintf(stderr, "zentrav: unknown subcommand '%s'%s; see zentrav --help\n",
                         DisplayPath(word).c_str(),
                         near.empty() ? "" : (" (did you mean '" + near + "'?)").c_str());
            return kExitUsage;
        }
        break;
    }
    // An unknown option is named before CLI11 would complain about a missing one.
    std::vector<std::string> known = OptionNamesFor(app, args);
    // Port options before any subcommand are left for CLI11 to place.
    known.insert(known.end(), {"--port", "--baud", "--sim-state", "--sim-arg"});
    for (const std::string &word : args) {
        if (word == "--") {
            break;
        }
        std::string name = word.substr(0, word.find('='));
        if (name.size() > 2 && name.compare(0, 2, "--") == 0 && name != "--help" &&
            std::find(known.begin(), known.end(), name) == known.end()) {
            std::string near = Nearest(name, known);
            std::fprintf(stderr, "zentrav: unknown option '%s'%s; see zentrav --help\n",
                         DisplayPath(name).c_str(),
                         near.empty() ? "" : (" (did you mean '" + near + "'?)").c_str());
            return kExitUsage;
        }
    }
    try {
        // CLI11 takes the words last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError &error) {
        int status = app.exit(error);
        return status == 0 ? kExitSuccess : kExitUsage;
    }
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

} // namespace
