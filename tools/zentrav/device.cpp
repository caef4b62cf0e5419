#include "device.h"

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "files.h"
#include "simulator.h"
#include "text.h"

namespace zentrav {

namespace {

bool AllDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

void AddPortOptions(CLI::App &command, PortOptions &options) {
    command
        .add_option("-p,--port", options.port,
                    "Device port: a port number as 'zentrav ports' lists it, a device path "
                    "(/dev/ttyUSB0), or 'sim' for the simulated device")
        ->envname("ZENTRAV_PORT")
        ->required()
        ->group("Port");
    command.add_option("--baud", options.baud, "Baud rate")
        ->default_val(kDefaultBaud)
        ->check(CLI::Range(1, 4000000))
        ->group("Port");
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
        simulator_ = std::make_unique<SimulatorProcess>(args);
        description_ = "the simulated device";
        result = ComportWrapConnectPath(simulator_->terminalPath().c_str(), options.baud, false,
                                        &handle_);
    } else {
        if (!options.simState.empty() || !options.simArgs.empty()) {
            throw Failure(kExitUsage, "--sim-state and --sim-arg need --port sim");
        }
        if (AllDigits(options.port)) {
            std::optional<uint32_t> number = ParseUnsigned32(options.port);
            if (!number || *number > 255) {
                throw Failure(kExitUsage, "--port " + options.port + ": no such port number");
            }
            description_ = "port " + options.port;
            result = ComportWrapConnect(static_cast<int>(*number), options.baud, false, &handle_);
        } else {
            description_ = DisplayPath(options.port);
            result = ComportWrapConnectPath(options.port.c_str(), options.baud, false, &handle_);
        }
    }
    if (result != API_SUCCESS) {
        handle_ = ZENTRAV_INVALID_HANDLE;
        std::string cause;
        if (!simulated() && !AllDigits(options.port) && !PathExists(options.port)) {
            cause = ": no such device";
        }
        throw Failure(kExitPortUnavailable,
                      "cannot open " + description_ + ": " + ResultText(result) + cause);
    }
}

DeviceConnection::~DeviceConnection() {
    if (handle_ != ZENTRAV_INVALID_HANDLE) {
        ComportWrapDisconnect(handle_);
        handle_ = ZENTRAV_INVALID_HANDLE;
    }
    simulator_.reset();
}

} // namespace zentrav
