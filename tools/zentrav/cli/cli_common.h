// Shared pieces of the zentrav subcommands: exit statuses, failures, result names.
#ifndef ZENTRAV_CLI_COMMON_H
#define ZENTRAV_CLI_COMMON_H

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace CLI {
class Option;
}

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

// Options every subcommand can see.
struct GlobalOptions {
    bool quiet = false;
    bool verbose = false;
};
const GlobalOptions &Globals();
GlobalOptions &MutableGlobals();

// "FILE_NOT_EXIST (32)"; codes without a name (device status numbers) read "status 5".
std::string ResultText(int code);

// "download failed: FILE_NOT_EXIST (32)" plus an optional detail after a colon.
// What a failure says when the library found the port closed under the operation
// (ConnectComPort_ERROR): the device was unplugged or switched off.
constexpr const char *kDeviceWentAway = "the device went away (port closed)";
Failure OperationFailure(const std::string &operation, int code, const std::string &detail = "");

// True once an output writes to standard output: informational lines then go to
// standard error, so that the output stays clean.
bool StandardOutputTaken();
// An output (or a result such as --json) takes standard output for itself.
void TakeStandardOutput();
// stdout, or stderr when StandardOutputTaken.
FILE *InformationStream();

// Informational line on InformationStream, left out with --quiet.
void Note(const std::string &line);

// Makes a number option refuse, before it is converted, what is not a whole number from
// min to max (nor 0, unless zeroAllowed), with the option's name, the value and `allowed`:
// "--baud: 'abc' is not a whole number; give the line rate in baud, 1 to 4000000".
void NumberIn(CLI::Option &option, long long min, long long max, const std::string &allowed,
              bool zeroAllowed = true);

// With --verbose: a line of detail on stderr, "zentrav: " first.
void Detail(const std::string &line);

// fflush, remembering the reason (errno) of the first failure on standard output, which
// a later flush with nothing left to write no longer tells.
void FlushOutput(FILE *stream);
// That reason, 0 when no flush of standard output has failed.
int StandardOutputErrno();

} // namespace zentrav

#endif
