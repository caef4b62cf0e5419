#include "cli/cli_common.h"

#include <cerrno>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "output/text.h"

namespace zentrav {

namespace {
GlobalOptions g_globals;
int g_standardOutputErrno = 0;
bool g_stdoutTaken = false;
} // namespace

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

bool StandardOutputTaken() {
    return g_stdoutTaken;
}

void TakeStandardOutput() {
    g_stdoutTaken = true;
}

FILE *InformationStream() {
    return g_stdoutTaken ? stderr : stdout;
}

void Note(const std::string &line) {
    if (!g_globals.quiet) {
        std::fprintf(InformationStream(), "%s\n", line.c_str());
        FlushOutput(InformationStream());
    }
}

void NumberIn(CLI::Option &option, long long min, long long max, const std::string &allowed,
              bool zeroAllowed) {
    option.check(CLI::Validator(
        [min, max, allowed, zeroAllowed](std::string &text) -> std::string {
            size_t digits = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
            bool whole = text.size() > digits &&
                         text.find_first_not_of("0123456789", digits) == std::string::npos;
            if (!whole) {
                return Quoted(text) + " is not a whole number; " + allowed;
            }
            // Beyond 18 digits every number is out of range (and beyond what stoll takes).
            long long value = text.size() - digits > 18 ? max : std::stoll(text);
            if (text.size() - digits > 18 || value < min || value > max ||
                (value == 0 && !zeroAllowed)) {
                return text + " is out of range; " + allowed;
            }
            return "";
        },
        ""));
}

void Detail(const std::string &line) {
    if (g_globals.verbose) {
        std::fprintf(stderr, "zentrav: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

void FlushOutput(FILE *stream) {
    // errno is left as it is: when an earlier write took the buffer with it, the reason is
    // still the last one set, and this flush has nothing left to write.
    if ((std::fflush(stream) != 0 || std::ferror(stream)) && stream == stdout &&
        g_standardOutputErrno == 0) {
        g_standardOutputErrno = errno;
    }
}

int StandardOutputErrno() {
    return g_standardOutputErrno;
}

} // namespace zentrav
