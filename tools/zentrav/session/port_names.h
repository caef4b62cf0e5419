// What the tool tells about a port beyond the library's number: the device path a number
// stands for (the library's mapping), the USB identity sysfs shows for it, and why a port
// could not be opened. The last two the library does not hand out; the tool finds them
// with checks of its own, after the library's result.
#ifndef ZENTRAV_PORT_NAMES_H
#define ZENTRAV_PORT_NAMES_H

#include <string>

namespace zentrav {

// The device path of port number n (ComportWrapPortPath): ZENTRAV_COM<n>, else the n-th
// serial device; COMn on Windows. Empty when the number stands for nothing.
std::string PortPathOf(int number);

struct UsbIdentity {
    std::string vendorProduct; // "0403:6001", empty when the port is not on USB
    std::string product;       // "FT232R USB UART", may be empty
};
// From udev (Linux with libudev; else /sys/class/tty/NAME/device and its parents); empty
// elsewhere.
UsbIdentity UsbIdentityOf(const std::string &devicePath);

// Why path cannot be a serial port for this user: "permission denied: ...", "in use by
// another program", "no such device", "a regular file, not a serial device", ...; empty
// when the tool sees no cause of its own.
std::string PortOpenCause(const std::string &path);

} // namespace zentrav

#endif
