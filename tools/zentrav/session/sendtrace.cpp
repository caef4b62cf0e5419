#include "session/sendtrace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os.h"
#include "output/files.h"

namespace zentrav {

namespace {

// A trace row reads "   12.345678 sim>  24 50 5A ...  |$PZ...|": the time, the direction,
// up to sixteen bytes in hexadecimal, the same bytes as text.
void AppendDeviceBytes(const char *row, std::string &bytes) {
    const char *direction = std::strstr(row, " sim> ");
    if (direction == nullptr) {
        return;
    }
    const char *at = direction + 6;
    const char *end = std::strchr(at, '|');
    if (end == nullptr) {
        return;
    }
    while (at + 1 < end) {
        if (*at == ' ') {
            ++at;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(at[0])) ||
            !std::isxdigit(static_cast<unsigned char>(at[1]))) {
            return;
        }
        const char pair[3] = {at[0], at[1], '\0'};
        bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
        at += 2;
    }
}

} // namespace

SendTrace::~SendTrace() {
    if (owned_ && !path_.empty()) {
        std::remove(path_.c_str());
        UnregisterScratchFile(path_);
    }
}

std::vector<std::string> SendTrace::SimulatorArgs(const std::vector<std::string> &userArgs) {
    if (!os::SimulatorUnavailable().empty()) {
        return {}; // no simulated device to trace
    }
    for (size_t i = 0; i < userArgs.size(); ++i) {
        const std::string &arg = userArgs[i];
        if (arg == "--trace" && i + 1 < userArgs.size()) {
            path_ = userArgs[i + 1];
            return {};
        }
        if (arg.rfind("--trace=", 0) == 0) {
            path_ = arg.substr(8);
            return {};
        }
    }
    std::string name = os::CreateUniqueFile(os::ScratchFolder() + "/zentrav-send-", true);
    if (name.empty()) {
        return {};
    }
    path_ = name;
    owned_ = true;
    // Up to 20 MB of a long run: also an interrupt removes it.
    RegisterScratchFile(path_);
    return {"--trace", path_};
}

std::vector<std::string> SendTrace::DeviceLines() const {
    std::vector<std::string> lines;
    if (path_.empty()) {
        return lines;
    }
    FileHandle trace(os::OpenFile(path_, "r"));
    if (!trace) {
        return lines;
    }
    std::string bytes;
    char row[512];
    while (std::fgets(row, sizeof row, trace.get()) != nullptr) {
        AppendDeviceBytes(row, bytes);
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace zentrav
