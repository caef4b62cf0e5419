// What the device sent back during `send`, taken from the simulated device's trace. On a
// real port the reply stays inside the library, and `send` shows the result code only.
#ifndef ZENTRAV_SENDTRACE_H
#define ZENTRAV_SENDTRACE_H

#include <string>
#include <vector>

namespace zentrav {

class SendTrace {
  public:
    SendTrace() = default;
    ~SendTrace();
    SendTrace(const SendTrace &) = delete;
    SendTrace &operator=(const SendTrace &) = delete;

    // Options for the simulated device that make it record the exchange; none when the
    // user's own (--sim-arg) already name a trace file (that one is read then).
    std::vector<std::string> SimulatorArgs(const std::vector<std::string> &userArgs);
    // The lines the device sent, once the simulator has ended.
    std::vector<std::string> DeviceLines() const;

  private:
    std::string path_;
    bool owned_ = false;
};

} // namespace zentrav

#endif
