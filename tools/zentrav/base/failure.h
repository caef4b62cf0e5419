// The tool's ground floor: how a subcommand ends. Every room of the tool (cli/, session/,
// output/) may use it; it uses none of them.
#ifndef ZENTRAV_FAILURE_H
#define ZENTRAV_FAILURE_H

#include <stdexcept>
#include <string>

namespace zentrav {

// Exit statuses; docs/cli.md lists them for scripts.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitPortUnavailable = 3,
};

// Ends a subcommand: main prints the message as one line on stderr and exits with status.
class Failure : public std::runtime_error {
  public:
    Failure(ExitStatus status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

  private:
    ExitStatus status_;
};

// "FILE_NOT_EXIST (32)"; codes without a name (device status numbers) read "status 5".
std::string ResultText(int code);

// "download failed: FILE_NOT_EXIST (32)" plus an optional detail after a colon.
// What a failure says when the library found the port closed under the operation
// (ConnectComPort_ERROR): the device was unplugged or switched off.
constexpr const char *kDeviceWentAway = "the device went away (port closed)";
Failure OperationFailure(const std::string &operation, int code, const std::string &detail = "");

} // namespace zentrav

#endif
