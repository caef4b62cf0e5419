#include "session/port_discovery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ZentravComm.h"
#include "base/failure.h"
#include "os/os.h"
#include "output/text.h"
#include "session/port_names.h"
#include "session/port_slot.h"

#if defined(ZENTRAV_HAVE_LIBUDEV)
#include <libudev.h>
#include <sys/stat.h>
#endif

namespace zentrav {

namespace {

// The identity query, answered at once by a device: a port that stays silent this long
// holds none.
constexpr unsigned kProbeMs = 300;

// USB serial bridges (udev's idVendor:idProduct) the device is reached through: its own
// FTDI FT232R, and the common bridges of serial cables. Anything else (a modem's ACM
// port, a console's ttyS) is asked only when ZENTRAV_COM<n> names it.
const char *const kSerialBridges[] = {
    "0403:6001", // FTDI FT232R, FT232BM: the device's own
    "0403:6010", // FTDI FT2232
    "0403:6011", // FTDI FT4232
    "0403:6014", // FTDI FT232H
    "0403:6015", // FTDI FT-X
    "067b:2303", // Prolific PL2303
    "067b:23a3", // Prolific PL2303GC
    "10c4:ea60", // Silicon Labs CP210x
    "10c4:ea70", // Silicon Labs CP2105
    "1a86:7523", // WCH CH340
    "1a86:55d4", // WCH CH9102
};

// Why a port is not asked at all, "" when it may be.
std::string NotProbed(const FoundPort &port) {
    if (port.named) {
        return "";
    }
    for (const char *bridge : kSerialBridges) {
        if (port.vendorProduct == bridge) {
            return "";
        }
    }
    std::string name = port.path.substr(port.path.find_last_of('/') + 1);
    std::string what = port.vendorProduct.empty()
                           ? (name.compare(0, 4, "ttyS") == 0 ? "a built-in serial port"
                                                              : "not a USB serial bridge")
                           : "USB " + port.vendorProduct +
                                 " is not a serial bridge the device "
                                 "is reached through";
    return "not probed: " + what + " (ZENTRAV_COM<n> names a port to probe)";
}

// A port taken for a probe as serial programs take one: exclusively (flock, and
// TIOCEXCL, which the library sets), after checking that nobody holds it, and with its
// settings and modem lines as they were given back afterwards.
class ProbeHold {
  public:
    explicit ProbeHold(const std::string &path) {
        if (!os::HoldPortToProbe(path, held_, busy_) && !busy_.empty()) {
            busy_ += "; not probed";
        }
    }
    ~ProbeHold() { os::ReleaseProbedPort(held_, restore_); }
    ProbeHold(const ProbeHold &) = delete;
    ProbeHold &operator=(const ProbeHold &) = delete;

    // Why it must not be probed, "" when it may (an open that fails here is the
    // library's to explain).
    const std::string &held() const { return busy_; }
    // Once the library is done with the port: its settings go back as they were.
    void Restore() {
        restore_ = true;
        os::ReleaseProbedPort(held_, true);
    }

  private:
    os::HeldPort held_;
    std::string busy_;
    bool restore_ = false;
};

#if defined(ZENTRAV_HAVE_LIBUDEV)
struct Known {
    std::string prefix;
    unsigned long index;
    FoundPort port;
};

std::string Attribute(struct udev_device *device, const char *name) {
    const char *value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? Printable(value) : "";
}

// The serial devices udev knows, in the library's order (name prefix, then number), with
// their USB bridge where there is one. A ttyS device counts only with a UART behind it.
std::vector<FoundPort> UdevPorts() {
    std::vector<Known> known;
    struct udev *udev = udev_new();
    if (udev == nullptr) {
        return {};
    }
    struct udev_enumerate *listing = udev_enumerate_new(udev);
    udev_enumerate_add_match_subsystem(listing, "tty");
    udev_enumerate_scan_devices(listing);
    struct udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing)) {
        struct udev_device *device =
            udev_device_new_from_syspath(udev, udev_list_entry_get_name(entry));
        if (device == nullptr) {
            continue;
        }
        std::string name = udev_device_get_sysname(device);
        const char *node = udev_device_get_devnode(device);
        std::string prefix;
        for (const char *candidate : {"ttyUSB", "ttyACM", "ttyS"}) {
            size_t length = std::strlen(candidate);
            if (name.compare(0, length, candidate) == 0 && name.size() > length &&
                name.find_first_not_of("0123456789", length) == std::string::npos) {
                prefix = candidate;
            }
        }
        struct udev_device *parent = udev_device_get_parent(device);
        bool uart = prefix != "ttyS" || (parent != nullptr && udev_device_get_driver(parent) &&
                                         Attribute(device, "type") != "0");
        if (!prefix.empty() && node != nullptr && uart) {
            Known item{prefix, std::strtoul(name.c_str() + prefix.size(), nullptr, 10), {}};
            item.port.path = node;
            struct udev_device *usb =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            if (usb != nullptr) {
                item.port.vendorProduct =
                    Attribute(usb, "idVendor") + ":" + Attribute(usb, "idProduct");
                item.port.product = Attribute(usb, "product");
                item.port.usbSerial = Attribute(usb, "serial");
            }
            known.push_back(item);
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(listing);
    udev_unref(udev);
    std::sort(known.begin(), known.end(), [](const Known &a, const Known &b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.index < b.index;
    });
    std::vector<FoundPort> ports;
    for (const Known &item : known) {
        ports.push_back(item.port);
    }
    return ports;
}
#endif

#if defined(ZENTRAV_HAVE_LIBUDEV)
bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
#endif

std::string Describe(const FoundPort &port) {
    std::string text = port.number > 0 ? std::to_string(port.number) + "  " : "-  ";
    text += DisplayPath(port.path);
    if (!port.vendorProduct.empty()) {
        text += "  " + port.vendorProduct;
        if (!port.product.empty()) {
            text += "  " + port.product;
        }
        if (!port.usbSerial.empty()) {
            text += "  serial " + port.usbSerial;
        }
    }
    return text;
}

std::string Listing(const std::vector<ProbeResult> &results) {
    std::string text;
    for (const ProbeResult &result : results) {
        text += "\n  " + Describe(result.port) + ": " +
                (result.answered
                     ? Printable(result.infoText) + ", serial " + Printable(result.serialNumber)
                     : result.problem);
    }
    return text;
}

} // namespace

std::vector<FoundPort> PortsPresent() {
    std::vector<FoundPort> ports;
#if defined(ZENTRAV_HAVE_LIBUDEV)
    std::vector<FoundPort> present = UdevPorts();
    // The library numbers the default ports from 1, unless ZENTRAV_COM<n> takes n.
    for (size_t i = 0; i < present.size(); ++i) {
        FoundPort port = present[i];
        int number = static_cast<int>(i) + 1;
        const char *taken = std::getenv(("ZENTRAV_COM" + std::to_string(number)).c_str());
        port.number = number <= 255 && (taken == nullptr || *taken == '\0') ? number : 0;
        ports.push_back(port);
    }
    for (int number = 1; number <= 255; ++number) {
        const char *named = std::getenv(("ZENTRAV_COM" + std::to_string(number)).c_str());
        if (named == nullptr || *named == '\0' || !Exists(named)) {
            continue;
        }
        auto same = std::find_if(ports.begin(), ports.end(),
                                 [named](const FoundPort &found) { return found.path == named; });
        if (same != ports.end()) {
            same->number = same->number == 0 ? number : same->number;
            same->named = true;
            continue;
        }
        FoundPort port;
        port.number = number;
        port.path = named;
        port.named = true;
        UsbIdentity usb = UsbIdentityOf(named);
        port.vendorProduct = usb.vendorProduct;
        port.product = usb.product;
        ports.push_back(port);
    }
#else
    unsigned short list[256] = {0};
    unsigned short count = 0;
    if (ComportWrapEnumComList(list, &count) == API_SUCCESS) {
        for (unsigned i = 0; i < count && i < 256; ++i) {
            FoundPort port;
            port.number = list[i];
            port.path = PortPathOf(list[i]);
            const char *named = std::getenv(("ZENTRAV_COM" + std::to_string(list[i])).c_str());
            port.named = named != nullptr && *named != '\0';
            UsbIdentity usb = UsbIdentityOf(port.path);
            port.vendorProduct = usb.vendorProduct;
            port.product = usb.product;
            ports.push_back(port);
        }
    }
#endif
    std::stable_sort(ports.begin(), ports.end(), [](const FoundPort &a, const FoundPort &b) {
        if ((a.number == 0) != (b.number == 0)) {
            return b.number == 0;
        }
        return a.number != b.number ? a.number < b.number : a.path < b.path;
    });
    return ports;
}

std::vector<ProbeResult> ProbePorts(int baud) {
    std::vector<ProbeResult> results;
    for (const FoundPort &port : PortsPresent()) {
        ProbeResult result;
        result.port = port;
        result.problem = NotProbed(port);
        if (!result.problem.empty()) {
            results.push_back(result);
            continue;
        }
        ProbeHold hold(port.path);
        if (!hold.held().empty()) {
            result.problem = hold.held();
            results.push_back(result);
            continue;
        }
        ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
        int opened = ComportWrapConnectPath(port.path.c_str(), baud, false, &handle);
        if (opened != API_SUCCESS) {
            std::string cause = PortOpenCause(port.path);
            result.problem = "cannot open: " + (cause.empty() ? ResultText(opened) : cause);
            results.push_back(result);
            continue;
        }
        result.probed = true;
        CreateNMEAPkt(kSlot, "$PZRV997*");
        int asked = WriteToCom(ZentravPortAndFamily(kSlot, kFamily), ZentravAttempts(1),
                               ZENTRAV_KIND_CHECKED, kProbeMs, kProbeMs, handle);
        if (asked == API_SUCCESS) {
            auto info = std::make_unique<DeviceInfoRecord>();
            if (AskDeviceInfo(kSlot, handle, kFamily, info.get()) == API_SUCCESS) {
                result.answered = true;
                result.infoText = FieldText(info->infoText, sizeof info->infoText);
                result.serialNumber = FieldText(info->identityText2, sizeof info->identityText2);
            }
        }
        if (!result.answered) {
            result.problem = "no answer";
        }
        ComportWrapDisconnect(handle);
        hold.Restore();
        results.push_back(result);
    }
    return results;
}

std::string ChooseAutoPort(int baud, const std::string &serialNumber) {
    std::vector<ProbeResult> results = ProbePorts(baud);
    std::vector<const ProbeResult *> answering;
    for (const ProbeResult &result : results) {
        if (result.answered && (serialNumber.empty() || result.serialNumber == serialNumber)) {
            answering.push_back(&result);
        }
    }
    if (answering.size() == 1) {
        return answering.front()->port.path;
    }
    std::string what = serialNumber.empty()
                           ? "a device"
                           : "the device with serial number '" + Printable(serialNumber) + "'";
    if (results.empty()) {
        throw Failure(kExitPortUnavailable, "cannot find " + what +
                                                ": no serial ports are present (ZENTRAV_COM<n> "
                                                "names one, --port sim is the simulated device)");
    }
    bool anyAnswered = std::any_of(results.begin(), results.end(),
                                   [](const ProbeResult &result) { return result.answered; });
    if (answering.empty() && anyAnswered) {
        throw Failure(kExitPortUnavailable, "cannot find " + what +
                                                ": the devices that answered have other serial "
                                                "numbers:" +
                                                Listing(results));
    }
    bool anyProbed = std::any_of(results.begin(), results.end(),
                                 [](const ProbeResult &result) { return result.probed; });
    if (answering.empty() && !anyProbed) {
        throw Failure(kExitPortUnavailable,
                      "cannot find " + what +
                          ": no port present can be the device (a USB serial bridge, or a port "
                          "ZENTRAV_COM<n> names; --port names one):" +
                          Listing(results));
    }
    if (answering.empty()) {
        throw Failure(kExitPortUnavailable,
                      "cannot find " + what +
                          ": no device answered on the ports present:" + Listing(results));
    }
    throw Failure(
        kExitPortUnavailable,
        "cannot choose a port: " + std::to_string(answering.size()) +
            " devices answered; pick one with --port or with --device SERIAL:" + Listing(results));
}

void PrintProbedPorts(int baud, bool asJson) {
    std::vector<ProbeResult> results = ProbePorts(baud);
    if (asJson) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ProbeResult &result : results) {
            nlohmann::ordered_json item;
            item["number"] = result.port.number > 0 ? nlohmann::ordered_json(result.port.number)
                                                    : nlohmann::ordered_json();
            item["path"] = result.port.path;
            item["usb"] = result.port.vendorProduct.empty()
                              ? nlohmann::ordered_json()
                              : nlohmann::ordered_json(result.port.vendorProduct);
            item["product"] = result.port.product;
            item["usbSerial"] = result.port.usbSerial;
            item["probed"] = result.probed;
            item["answered"] = result.answered;
            item["infoText"] = result.answered ? nlohmann::ordered_json(result.infoText)
                                               : nlohmann::ordered_json();
            item["serialNumber"] = result.answered ? nlohmann::ordered_json(result.serialNumber)
                                                   : nlohmann::ordered_json();
            if (!result.answered) {
                item["problem"] = result.problem;
            }
            list.push_back(item);
        }
        std::printf("%s\n",
                    nlohmann::ordered_json({{"ports", list}})
                        .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                        .c_str());
        std::fflush(stdout);
        return;
    }
    if (results.empty()) {
        std::fprintf(stderr, "no serial ports found\n");
        return;
    }
    for (const ProbeResult &result : results) {
        std::printf("%s  %s\n", Describe(result.port).c_str(),
                    result.answered ? ("device: " + Printable(result.infoText) + ", serial " +
                                       Printable(result.serialNumber))
                                          .c_str()
                                    : result.problem.c_str());
    }
    std::fflush(stdout);
}

} // namespace zentrav
