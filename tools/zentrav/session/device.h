// Opening the device port: a port number, a device path, or the simulated device started
// for the length of one command.
#ifndef ZENTRAV_DEVICE_H
#define ZENTRAV_DEVICE_H

#include <memory>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "session/port_slot.h"

namespace zentrav {

// The port options of a subcommand (port_options.h puts them on its command line).
struct PortOptions {
    std::string port;         // empty: as "auto"
    std::string deviceSerial; // --device: the serial number that auto looks for
    int baud = kDefaultBaud;
    std::string simState;
    std::vector<std::string> simArgs;
};

class SimulatorProcess;
class SendTrace;

// An open device port; closes it (and stops a simulated device) when it goes.
class DeviceConnection {
  public:
    // Fails with exit status 3 when the port cannot be opened.
    explicit DeviceConnection(const PortOptions &options,
                              const std::vector<std::string> &extraSimArgs = {});
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection &) = delete;
    DeviceConnection &operator=(const DeviceConnection &) = delete;

    // The handle variable; operations that take it by pointer may close the port.
    ZentravPortHandle &handle() { return handle_; }
    // "port 3", "/dev/ttyUSB0" or "the simulated device".
    const std::string &description() const { return description_; }
    bool simulated() const { return simulator_ != nullptr; }
    // The detail of a failure with no usable reply: "no answer from the simulated
    // device", or, when the simulator's trace shows a sentence with a wrong checksum, "a
    // reply from ... arrived but failed its checksum". A real port cannot tell the two
    // apart after the library: "no valid answer from /dev/ttyUSB0".
    // `to` names what was asked: "to the length query".
    std::string NoAnswer(const std::string &to = "") const;
    // The trace of the simulated device (null for other ports); it outlives the connection.
    std::shared_ptr<SendTrace> trace() const { return trace_; }

  private:
    std::shared_ptr<SendTrace> trace_;
    std::unique_ptr<SimulatorProcess> simulator_;
    ZentravPortHandle handle_ = ZENTRAV_INVALID_HANDLE;
    std::string description_;
};

} // namespace zentrav

#endif
