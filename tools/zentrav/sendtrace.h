// What the device sent back during `send`, taken from the simulated device's trace. On a
// real port the reply stays inside the library, and `send` shows the result code only.
#ifndef ZENTRAV_SENDTRACE_H
#define ZENTRAV_SENDTRACE_H

#include <string>
#include <vector>

#include "device.h"

namespace zentrav {

class SendTrace {
  public:
    SendTrace() = default;
    ~SendTrace();
    SendTrace(const SendTrace &) = delete;
    SendTrace &operator=(const SendTrace &) = delete;

    // Simulator options that make it record the exchange; none for other ports, or when
    // the user's --sim-arg already names a trace file (that one is read then).
    std::vector<std::string> SimulatorArgs(const PortOptions &port);
    // The lines the device sent, once the simulator has ended.
    std::vector<std::string> DeviceLines() const;

  private:
    std::string path_;
    bool owned_ = false;
};

} // namespace zentrav

#endif
