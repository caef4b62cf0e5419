#include "session/device.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/failure.h"
#include "base/notes.h"
#include "output/text.h"
#include "session/port_discovery.h"
#include "session/port_names.h"
#include "session/sendtrace.h"
#include "session/simulator.h"

namespace zentrav {

namespace {

bool AllDigits(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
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

DeviceConnection::DeviceConnection(const PortOptions &options,
                                   const std::vector<std::string> &extraSimArgs) {
    int result = API_FAIL;
    bool automatic = options.port.empty() || options.port == "auto";
    std::string autoPath;
    if (!options.deviceSerial.empty() && !automatic) {
        throw Failure(kExitUsage, "--device picks among the ports found: it goes with --port "
                                  "auto (or no --port), not with --port " +
                                      DisplayPath(options.port));
    }
    if (automatic) {
        if (!options.simState.empty() || !options.simArgs.empty()) {
            throw Failure(kExitUsage, "--sim-state and --sim-arg need --port sim");
        }
        autoPath = ChooseAutoPort(options.baud, options.deviceSerial);
        description_ = DisplayPath(autoPath);
        result = ComportWrapConnectPath(autoPath.c_str(), options.baud, false, &handle_);
    } else if (options.port == "sim") {
        std::vector<std::string> args{"--baud", std::to_string(options.baud)};
        if (!options.simState.empty()) {
            args.push_back("--state");
            args.push_back(options.simState);
        }
        args.insert(args.end(), options.simArgs.begin(), options.simArgs.end());
        args.insert(args.end(), extraSimArgs.begin(), extraSimArgs.end());
        trace_ = std::make_shared<SendTrace>();
        std::vector<std::string> traced = trace_->SimulatorArgs(options.simArgs);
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
        if (automatic) {
            cause = PortOpenCause(autoPath);
        } else if (!simulated() && AllDigits(options.port)) {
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
