#include "sendtrace.h"

#include <cstdio>

namespace zentrav {

SendTrace::~SendTrace() {
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

std::vector<std::string> SendTrace::SimulatorArgs(const PortOptions &) { return {}; }

std::vector<std::string> SendTrace::DeviceLines() const { return {}; }

} // namespace zentrav
