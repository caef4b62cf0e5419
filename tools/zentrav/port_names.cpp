#include "port_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>
#endif

#include "text.h"

#if defined(ZENTRAV_HAVE_LIBUDEV)
#include <libudev.h>
#endif

namespace zentrav {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
// "ttyUSB12" -> prefix "ttyUSB", number 12; false for other names.
bool SplitSerialName(const std::string &name, std::string &prefix, unsigned long &number) {
    for (const char *known : {"ttyUSB", "ttyACM", "ttyS"}) {
        size_t length = std::strlen(known);
        if (name.compare(0, length, known) != 0 || name.size() == length ||
            name.find_first_not_of("0123456789", length) != std::string::npos ||
            name.size() - length > 9) {
            continue;
        }
        prefix = known;
        number = std::strtoul(name.c_str() + length, nullptr, 10);
        return true;
    }
    return false;
}

std::string FirstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel makes ttyS devices for every UART slot; only those with a driver and a
// detected UART type are ports.
bool IsPresentUart(const std::string &name) {
    std::error_code error;
    if (!fs::exists("/sys/class/tty/" + name + "/device/driver", error)) {
        return false;
    }
    std::string type = FirstLine("/sys/class/tty/" + name + "/type");
    return type.empty() || type != "0";
}

bool IsCharacterDevice(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The serial devices in /dev, in the library's order: prefix text, then number.
std::vector<std::string> DefaultPorts() {
    struct Entry {
        std::string prefix;
        unsigned long number;
        std::string name;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/dev", error)) {
        std::string name = entry.path().filename().string();
        std::string prefix;
        unsigned long number = 0;
        if (!SplitSerialName(name, prefix, number) || !IsCharacterDevice("/dev/" + name) ||
            (prefix == "ttyS" && !IsPresentUart(name))) {
            continue;
        }
        entries.push_back({prefix, number, name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<std::string> paths;
    for (const Entry &entry : entries) {
        paths.push_back("/dev/" + entry.name);
    }
    return paths;
}

std::string GroupOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return "";
    }
    struct group *owner = getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
}
#endif

} // namespace

std::string PortPathOf(int number) {
    if (number <= 0) {
        return "";
    }
#if defined(_WIN32)
    return number < 10 ? "COM" + std::to_string(number) : "\\\\.\\COM" + std::to_string(number);
#else
    const char *configured = std::getenv(("ZENTRAV_COM" + std::to_string(number)).c_str());
    if (configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    std::vector<std::string> ports = DefaultPorts();
    return static_cast<size_t>(number) <= ports.size() ? ports[static_cast<size_t>(number) - 1]
                                                       : "";
#endif
}

UsbIdentity UsbIdentityOf(const std::string &devicePath) {
    UsbIdentity identity;
#if defined(ZENTRAV_HAVE_LIBUDEV)
    // udev's view of the tty: its USB device parent holds the bridge's identity.
    std::error_code error;
    fs::path device = fs::canonical(devicePath, error);
    struct udev *udev = error ? nullptr : udev_new();
    if (udev == nullptr) {
        return identity;
    }
    struct udev_device *tty =
        udev_device_new_from_subsystem_sysname(udev, "tty", device.filename().c_str());
    struct udev_device *usb =
        tty != nullptr ? udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")
                       : nullptr;
    if (usb != nullptr) {
        const char *vendor = udev_device_get_sysattr_value(usb, "idVendor");
        const char *product = udev_device_get_sysattr_value(usb, "idProduct");
        const char *name = udev_device_get_sysattr_value(usb, "product");
        identity.vendorProduct = std::string(vendor != nullptr ? vendor : "") + ":" +
                                 (product != nullptr ? product : "");
        identity.product = Printable(name != nullptr ? name : "");
    }
    if (tty != nullptr) {
        udev_device_unref(tty);
    }
    udev_unref(udev);
#elif !defined(_WIN32)
    std::error_code error;
    fs::path device = fs::canonical(devicePath, error);
    if (error) {
        return identity;
    }
    fs::path link = fs::path("/sys/class/tty") / device.filename() / "device";
    fs::path at = fs::canonical(link, error);
    // The tty's device is the USB interface; its parents lead to the USB device, the
    // first folder with idVendor.
    for (int level = 0; !error && level < 8 && at.has_relative_path(); ++level) {
        if (fs::exists(at / "idVendor", error)) {
            identity.vendorProduct = FirstLine((at / "idVendor").string()) + ":" +
                                     FirstLine((at / "idProduct").string());
            identity.product = Printable(FirstLine((at / "product").string()));
            return identity;
        }
        at = at.parent_path();
    }
#else
    (void)devicePath;
#endif
    return identity;
}

std::string PortOpenCause(const std::string &path) {
#if defined(_WIN32)
    (void)path;
    return "";
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? "no such device" : SystemError();
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder, not a serial device";
    }
    if (S_ISREG(info.st_mode)) {
        return "a regular file, not a serial device";
    }
    if (!S_ISCHR(info.st_mode)) {
        return "not a serial device";
    }
    // access first: it tells a permission problem without touching the line.
    int descriptor = access(path.c_str(), R_OK | W_OK) == 0
                         ? open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                         : -1;
    if (descriptor < 0) {
        int cause = errno;
        if (cause == EACCES || cause == EPERM) {
            std::string group = GroupOf(path);
            return "permission denied: the user must be in the group that owns the device (" +
                   (group.empty() ? std::string("usually 'dialout'") : "'" + group + "'") +
                   "), or a udev rule must give access";
        }
        if (cause == EBUSY) {
            return "in use by another program";
        }
        if (cause == ENXIO || cause == ENODEV) {
            return "no such device (unplugged?)";
        }
        errno = cause;
        return SystemError();
    }
    bool terminal = isatty(descriptor) != 0;
    close(descriptor);
    return terminal ? "" : "not a serial device (a character device that is not a terminal)";
#endif
}

} // namespace zentrav
