#include "device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "files.h"
#include "port_names.h"
#include "sendtrace.h"
#include "simulator.h"
#include "text.h"

namespace zentrav {

namespace {

bool AllDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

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
const PortOptionName kPortOptionNames[] = {
    {"-p", true}, {"--port", true}, {"--baud", true}, {"--sim-state", true}, {"--sim-arg", true}};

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

bool NumberIsPortDoesNotExist(const std::string &port) {
    std::optional<uint32_t> number = ParseUnsigned32(port);
    return number &&
           (*number == 0 || *number > 255 || PortPathOf(static_cast<int>(*number)).empty());
}

// "0xA5" in "$PZRV997,...*A5": true when the two digits after the last "*" are not the
// XOR of the bytes between "$" and "*".
bool ChecksumFails(const std::string &line) {
    size_t star = line.rfind('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size()) {
        return false;
    }
    int sum = 0;
    for (size_t i = 1; i < star; ++i) {
        sum ^= static_cast<unsigned char>(line[i]);
    }
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", sum);
    std::string given = line.substr(star + 1, 2);
    for (char &c : given) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return given != expected;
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
                    "(/dev/ttyUSB0), or 'sim' for the simulated device")
        ->envname("ZENTRAV_PORT")
        ->required()
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                return !text.empty() ? ""
                                     : "'' names no port; give a port number as zentrav ports "
                                       "lists it, a device path such as /dev/ttyUSB0, or sim";
            },
            ""))
        ->group("Port");
    CLI::Option *baud = command.add_option("--baud", options.baud, "Baud rate, 1 to 4000000")
                            ->default_val(kDefaultBaud)
                            ->group("Port");
    NumberIn(*baud, 1, 4000000, "give the line rate in baud, 1 to 4000000 (such as 115200)");
    command
        .add_option("--sim-state", options.simState,
                    "With --port sim: folder where the simulated device keeps its memory, "
                    "settings and records between runs")
        ->group("Port");
    command
        .add_option("--sim-arg", options.simArgs,
                    "With --port sim: extra argument for zentrav-sim (repeat for several)")
        ->allow_extra_args(false)
        ->group("Port");
}

DeviceConnection::DeviceConnection(const PortOptions &options,
                                   const std::vector<std::string> &extraSimArgs) {
    int result = API_FAIL;
    if (options.port == "sim") {
        std::vector<std::string> args{"--baud", std::to_string(options.baud)};
        if (!options.simState.empty()) {
            args.push_back("--state");
            args.push_back(options.simState);
        }
        args.insert(args.end(), options.simArgs.begin(), options.simArgs.end());
        args.insert(args.end(), extraSimArgs.begin(), extraSimArgs.end());
        trace_ = std::make_shared<SendTrace>();
        std::vector<std::string> traced = trace_->SimulatorArgs(options);
        args.insert(args.end(), traced.begin(), traced.end());
        std::string command = FindSimulator();
        for (const std::string &arg : args) {
            command += " " + arg;
        }
        Detail("starting the simulated device: " + DisplayPath(command));
        simulator_ = std::make_unique<SimulatorProcess>(args);
        description_ = "the simulated device";
        Detail("the simulated device is on " + DisplayPath(simulator_->terminalPath()));
        result = ComportWrapConnectPath(simulator_->terminalPath().c_str(), options.baud, false,
                                        &handle_);
    } else {
        if (!options.simState.empty() || !options.simArgs.empty()) {
            throw Failure(kExitUsage, "--sim-state and --sim-arg need --port sim");
        }
        if (AllDigits(options.port)) {
            std::optional<uint32_t> number = ParseUnsigned32(options.port);
            if (!number || *number == 0 || *number > 255) {
                throw Failure(kExitPortUnavailable,
                              "cannot open port " + options.port +
                                  ": no such port number (1 to 255; zentrav ports lists the "
                                  "numbers present)");
            }
            description_ = "port " + options.port;
            result = ComportWrapConnect(static_cast<int>(*number), options.baud, false, &handle_);
        } else {
            description_ = DisplayPath(options.port);
            result = ComportWrapConnectPath(options.port.c_str(), options.baud, false, &handle_);
        }
    }
    Detail((result == API_SUCCESS ? "opened " : "could not open ") + description_ + " at " +
           std::to_string(options.baud) + " baud: " + ResultText(result));
    if (result != API_SUCCESS) {
        handle_ = ZENTRAV_INVALID_HANDLE;
        std::string cause;
        if (!simulated() && AllDigits(options.port)) {
            std::string path = PortPathOf(std::atoi(options.port.c_str()));
            if (NumberIsPortDoesNotExist(options.port)) {
                cause = "no such port number (zentrav ports lists the numbers present)";
            } else {
                cause = PortOpenCause(path);
                cause = DisplayPath(path) + (cause.empty() ? "" : ": " + cause);
            }
        } else if (!simulated()) {
            cause = PortOpenCause(options.port);
        }
        if (!cause.empty()) {
            cause = ": " + cause;
        }
        throw Failure(kExitPortUnavailable,
                      "cannot open " + description_ + ": " + ResultText(result) + cause);
    }
}

std::string DeviceConnection::NoAnswer(const std::string &to) const {
    std::string asked = to.empty() ? "" : to + " ";
    if (!simulated()) {
        return "no valid answer " + asked + "from " + description_;
    }
    if (trace_ != nullptr) {
        for (const std::string &line : trace_->DeviceLines()) {
            if (ChecksumFails(line)) {
                return "a reply " + asked + "from " + description_ +
                       " arrived but failed its checksum";
            }
        }
    }
    return "no answer " + asked + "from " + description_;
}

DeviceConnection::~DeviceConnection() {
    if (handle_ != ZENTRAV_INVALID_HANDLE) {
        Detail("closing " + description_);
        ComportWrapDisconnect(handle_);
        handle_ = ZENTRAV_INVALID_HANDLE;
    }
    simulator_.reset();
}

} // namespace zentrav
