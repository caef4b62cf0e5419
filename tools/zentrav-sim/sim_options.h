// The simulator's command line: what it parses into, checked, and ready for the memory
// preparation and the serving loop.
#ifndef ZENTRAV_SIM_OPTIONS_H
#define ZENTRAV_SIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_device.h"
#include "sim_link.h"

namespace sim {

struct Options {
    LinkConfig link;
    DeviceConfig device;

    // The device's memory and what it starts with.
    std::string stateDir;
    std::string recordsPath;
    std::string exportPath;
    // --write-logger-log, --write-course-map: the program writes this file and ends.
    std::string loggerLogPath;
    std::string courseMapPath;
    std::string infoText;
    std::string settings0;
    std::string settings1;
    std::string recordedLength;
    unsigned rounds = 3;
    bool roundsGiven = false;
    unsigned seed = 1;
    // Given on this command line (else a state folder's kept identity and seed hold).
    bool seedGiven = false;
    bool identityGiven = false;
    // Rounds the golfer plays before the host comes: appended to what the area holds.
    unsigned playRounds = 0;

    // The serving loop.
    double exitAfterIdle = 0;
    bool exitWithParent = false;
    bool nmea = false;
    bool nmeaValid = true;
    double nmeaQuietMs = 5000;

    // --dump-memory, written on exit.
    bool dump = false;
    uint32_t dumpAddress = 0;
    uint32_t dumpLength = 0;
    std::string dumpPath;
};

// Parses and checks the command line into `options`. Gives the exit status when the
// program is done (0 after --help, 2 for a usage error, reported on stderr), nothing
// when it goes on.
std::optional<int> ParseOptions(int argc, char **argv, Options &options);

// Reports a failure on stderr, after the program's name.
void Report(const std::string &message);

// Reports a failure to start on stderr; gives the exit status 2.
int StartFailure(const std::string &message);

// Parses a whole unsigned number, decimal or 0x hex.
bool ParseNumber(const std::string &text, unsigned long long &value);

} // namespace sim

#endif
