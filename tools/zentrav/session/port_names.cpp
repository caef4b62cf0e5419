#include "session/port_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>
#endif

#include "ZentravComm.h"
#include "output/text.h"

#if defined(ZENTRAV_HAVE_LIBUDEV)
#include <libudev.h>
#endif

namespace zentrav {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32) && !defined(ZENTRAV_HAVE_LIBUDEV)
// The sysfs attribute at path, its first line.
std::string FirstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}
#endif

#if !defined(_WIN32)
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
    char path[4096];
    return ComportWrapPortPath(number, path, sizeof path) == 1 ? std::string(path) : "";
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
