// Finding the device: the serial ports present (on Linux through libudev, with the USB
// bridge's vendor, product and serial number; the ports named through ZENTRAV_COM<n>
// count as present). Of them only what can be the device is probed with the identity
// query under a short time limit: a USB serial bridge of a kind the device is reached
// through, or a port ZENTRAV_COM<n> names (a built-in ttyS port only so). A port another
// program holds (flock, or TIOCEXCL) is left alone, and every port probed gets its
// settings back.
#ifndef ZENTRAV_PORT_DISCOVERY_H
#define ZENTRAV_PORT_DISCOVERY_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentrav {

struct FoundPort {
    int number = 0;            // as the library numbers it; 0 when no number reaches it
    std::string path;          // /dev/ttyUSB0, or what ZENTRAV_COM<n> names
    std::string vendorProduct; // "0403:6001" for a USB bridge, else empty
    std::string product;       // the bridge's product text
    std::string usbSerial;     // the bridge's serial number
    bool named = false;        // ZENTRAV_COM<n> names it
};

// The ports present, by number first (those without one last, by path).
std::vector<FoundPort> PortsPresent();

struct ProbeResult {
    FoundPort port;
    bool probed = false; // the identity query was sent
    bool answered = false;
    std::string infoText;     // the device's information text
    std::string serialNumber; // the serial number in its identity text
    std::string problem;      // why it did not answer: "cannot open ...", "no answer",
                              // "not probed: ..."
};

// Sends the identity query, with a short time limit, to each port that can be the device.
std::vector<ProbeResult> ProbePorts(int baud);

// The port that --port auto (or no --port at all) means: the one device that answers, or
// with a serial number the one whose identity text has it. A Failure (status 3) that lists
// what was found when none or several answer.
std::string ChooseAutoPort(int baud, const std::string &serialNumber);

// `zentrav ports --probe [--json]`.
void PrintProbedPorts(int baud, bool asJson);

} // namespace zentrav

#endif
