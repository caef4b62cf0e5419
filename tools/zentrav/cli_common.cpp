#include "cli_common.h"

#include <cstdio>

#include "ZentravComm.h"
#include "files.h"

namespace zentrav {

namespace {
GlobalOptions g_globals;
}

const GlobalOptions &Globals() {
    return g_globals;
}
GlobalOptions &MutableGlobals() {
    return g_globals;
}

std::string ResultText(int code) {
    if (code >= 0 && code < ZENTRAV_MESSAGE_COUNT && mMessageStr[code] != nullptr &&
        mMessageStr[code][0] != '\0') {
        return std::string(mMessageStr[code]) + " (" + std::to_string(code) + ")";
    }
    return "status " + std::to_string(code);
}

Failure OperationFailure(const std::string &operation, int code, const std::string &detail) {
    std::string message = operation + " failed: " + ResultText(code);
    // Whatever the step was waiting for, a port that closed under it is the news.
    if (code == ConnectComPort_ERROR && detail.rfind(kDeviceWentAway, 0) != 0) {
        message += ": " + std::string(kDeviceWentAway);
    } else if (!detail.empty()) {
        message += ": " + detail;
    }
    return Failure(kExitFailed, message);
}

void Note(const std::string &line) {
    if (!g_globals.quiet) {
        std::fprintf(InformationStream(), "%s\n", line.c_str());
        std::fflush(InformationStream());
    }
}

} // namespace zentrav
