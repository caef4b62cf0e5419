#include "cli/port_options.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"

namespace zentrav {

namespace {

// Names of the subcommands that take the port options ("info", "settings get").
std::vector<std::string> &PortCommands() {
    static std::vector<std::string> names;
    return names;
}

std::string CommandPath(const CLI::App &command) {
    const CLI::App *parent = command.get_parent();
    if (parent != nullptr && parent->get_parent() != nullptr) {
        return CommandPath(*parent) + " " + command.get_name();
    }
    return command.get_name();
}

// The port options as they can be written: the name and whether a value follows.
struct PortOptionName {
    const char *name;
    bool takesValue;
};
const PortOptionName kPortOptionNames[] = {{"-p", true},        {"--port", true},
                                           {"--baud", true},    {"--sim-state", true},
                                           {"--sim-arg", true}, {"--device", true}};

// Words taken by the port option at args[i]: 0 when it is none, 1 with "=VALUE" or
// "-pVALUE" attached, 2 when the value is the next word.
size_t PortOptionWords(const std::vector<std::string> &args, size_t i) {
    const std::string &word = args[i];
    for (const PortOptionName &option : kPortOptionNames) {
        std::string name = option.name;
        if (word == name) {
            return i + 1 < args.size() ? 2 : 1;
        }
        if (word.rfind(name + "=", 0) == 0 || (name == "-p" && word.size() > 2 && word[1] == 'p' &&
                                               word[0] == '-' && word[2] != '-')) {
            return 1;
        }
    }
    return 0;
}

} // namespace

std::vector<std::string> MoveGlobalPortOptions(const std::vector<std::string> &args,
                                               const CLI::App &app) {
    std::vector<std::string> before, moved;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word == "--") {
            break;
        }
        size_t taken = PortOptionWords(args, i);
        if (taken > 0) {
            moved.insert(moved.end(), args.begin() + static_cast<long>(i),
                         args.begin() + static_cast<long>(i + taken));
            i += taken - 1;
            continue;
        }
        if (word.empty() || word[0] != '-') {
            break;
        }
        before.push_back(word);
    }
    if (moved.empty()) {
        return args;
    }
    // The subcommand's name, and the name below it for "settings get".
    std::vector<std::string> path;
    std::string name;
    const CLI::App *level = &app;
    while (i < args.size() && !args[i].empty() && args[i][0] != '-') {
        const CLI::App *below = nullptr;
        for (const CLI::App *command : level->get_subcommands({})) {
            if (command->get_name() == args[i]) {
                below = command;
            }
        }
        if (below == nullptr) {
            break;
        }
        name += (name.empty() ? "" : " ") + args[i];
        path.push_back(args[i++]);
        level = below;
    }
    if (path.empty()) {
        // No subcommand: CLI11 says what is missing.
        std::vector<std::string> rest = before;
        rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
        return rest;
    }
    const std::vector<std::string> &takes = PortCommands();
    if (std::find(takes.begin(), takes.end(), name) == takes.end()) {
        throw Failure(kExitUsage, name + " talks to no device: " + moved[0] +
                                      " has no use here (see zentrav " + name + " --help)");
    }
    std::vector<std::string> result = before;
    result.insert(result.end(), path.begin(), path.end());
    result.insert(result.end(), moved.begin(), moved.end());
    result.insert(result.end(), args.begin() + static_cast<long>(i), args.end());
    return result;
}

void AddPortOptions(CLI::App &command, PortOptions &options) {
    PortCommands().push_back(CommandPath(command));
    command
        .add_option("-p,--port", options.port,
                    "Device port: a port number as 'zentrav ports' lists it, a device path "
                    "(/dev/ttyUSB0), 'sim' for the simulated device, or 'auto' (the default): "
                    "the one port where a device answers (of the USB serial bridges and the "
                    "ports ZENTRAV_COM<n> names)")
        ->envname("ZENTRAV_PORT")
        ->type_name("PORT")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                return !text.empty() ? ""
                                     : "'' names no port; give a port number as zentrav ports "
                                       "lists it, a device path such as /dev/ttyUSB0, sim, or "
                                       "auto";
            },
            ""))
        ->group("Port");
    command
        .add_option("--device", options.deviceSerial,
                    "With --port auto: the device whose identity text has this serial number")
        ->type_name("SERIAL")
        ->group("Port");
    CLI::Option *baud = command.add_option("--baud", options.baud, "Baud rate, 1 to 4000000")
                            ->default_val(kDefaultBaud)
                            ->type_name("RATE")
                            ->group("Port");
    NumberIn(*baud, 1, 4000000, "give the line rate in baud, 1 to 4000000 (such as 115200)");
    command
        .add_option("--sim-state", options.simState,
                    "With --port sim: folder where the simulated device keeps its memory, "
                    "settings and records between runs")
        ->type_name("DIR")
        ->group("Port");
    command
        .add_option("--sim-arg", options.simArgs,
                    "With --port sim: extra argument for zentrav-sim (repeat for several)")
        ->allow_extra_args(false)
        ->type_name("ARG")
        ->group("Port");
}

} // namespace zentrav
