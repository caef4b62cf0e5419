#include "base/failure.h"

#include "ZentravComm.h"

namespace zentrav {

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

} // namespace zentrav
