#include "session/port_names.h"

#include <filesystem>

#include "ZentravComm.h"
#include "os/os.h"
#include "output/text.h"

#if defined(ZENTRAV_HAVE_LIBUDEV)
#include <libudev.h>
#endif

namespace zentrav {

namespace fs = std::filesystem;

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
#else
    std::string vendor, product, name;
    if (os::SysfsUsbDevice(devicePath, vendor, product, name)) {
        identity.vendorProduct = vendor + ":" + product;
        identity.product = Printable(name);
    }
#endif
    return identity;
}

std::string PortOpenCause(const std::string &path) {
    return os::PortOpenCause(path);
}

} // namespace zentrav
