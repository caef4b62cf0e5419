// POSIX serial platform: a terminal device opened non-blocking, configured with termios,
// waited on with poll(). Port numbers map to device paths through ZENTRAV_COM<n> or the
// default list of serial devices (docs/ports.md).
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include "platform/platform_posix_baud.h"

namespace {

// Matches the Windows write time limit (WriteTotalTimeoutConstant).
constexpr uint32_t kWriteTimeoutMs = 1000;
// A drain may take as long as the queued bytes need at the line rate, plus this margin.
// Without a bound, a peer that sent XOFF and never XON would block the caller for ever.
constexpr uint32_t kDrainMarginMs = 1000;
// Port numbers 1 to this are listed (MAX_COM_NUMBER).
constexpr int kMaxPortNumber = 256;
// Longest device name of the default list ("ttyUSB12345").
constexpr size_t kDeviceNameSize = 32;

uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void SleepMs(uint64_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>((milliseconds % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Sleeps until `deadline` (monotonic ms), if it is still ahead.
void SleepUntil(uint64_t deadline) {
    uint64_t now = MonotonicMs();
    if (deadline > now)
        SleepMs(deadline - now);
}

int PollTimeout(uint64_t deadline) {
    uint64_t now = MonotonicMs();
    if (deadline <= now)
        return 0;
    uint64_t left = deadline - now;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The longest a write waits for room in one go: a cancelled exchange must not sit out a
// line held by flow control.
constexpr int kWriteSliceMs = 20;

// What the platform keeps of a slot's port between calls. Zero at load.
struct PosixPortState {
    bool readFoundGone; // a read saw end of file, EIO or ENXIO; reported once
    int systemError;    // errno of the last failed call on the state, until taken
    // Set by any thread to end the slot's waits early; cleared by the slot's own.
    std::atomic<bool> interrupted;
    // Whether flow control may hold the output of the port last flushed on this slot
    // (its descriptor + 1, 0 for none), as its settings said at the count of line set-ups
    // noted: a drain asks the settings again only when they may have changed, and after a
    // number of drains in case the host changed them itself.
    int drainDescriptor;
    uint32_t drainSetups;
    uint32_t drainsNoted;
    bool outputMayStop;
};
static_assert(sizeof(PosixPortState) <= sizeof(PlatformPortState::storage),
              "the POSIX port state must fit the slot's platform state");

PosixPortState *PosixStateOf(PlatformPortState *state) {
    return state != nullptr ? reinterpret_cast<PosixPortState *>(state->storage) : nullptr;
}

uint32_t QueuedInput(int fd) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<uint32_t>(queued);
}

// Counts the opens, closes and configurations of ports in this process: a slot's note of a
// port's settings holds while the count stands, for this many drains (other programs
// cannot open the terminal while it is held exclusively; its host can change it).
std::atomic<uint32_t> g_lineSetups{1};
constexpr uint32_t kDrainsPerSettingsNote = 256;

void NoteLineSetup() {
    g_lineSetups.fetch_add(1, std::memory_order_acq_rel);
}

// Whether the port's output can be held back by its peer: XON/XOFF on output, or RTS/CTS.
// True when the settings cannot be read, so that the drain stays bounded.
bool OutputMayStop(int fd, PosixPortState *port) {
    uint32_t setups = g_lineSetups.load(std::memory_order_acquire);
    if (port != nullptr && port->drainDescriptor == fd + 1 && port->drainSetups == setups &&
        ++port->drainsNoted < kDrainsPerSettingsNote)
        return port->outputMayStop;
    termios tio{};
    bool mayStop = tcgetattr(fd, &tio) != 0 || (tio.c_iflag & IXON) || (tio.c_cflag & CRTSCTS);
    if (port != nullptr) {
        port->drainDescriptor = fd + 1;
        port->drainSetups = setups;
        port->drainsNoted = 0;
        port->outputMayStop = mayStop;
    }
    return mayStop;
}

uint32_t QueuedOutput(int fd) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<uint32_t>(queued);
}

// --- Default port list -------------------------------------------------------------------

struct DeviceList {
    char names[kMaxPortNumber][kDeviceNameSize];
    int count;
};

// "ttyUSB12" -> prefix length 6; false unless the name is a known prefix and digits.
bool SplitDeviceName(const char *name, size_t *prefixLength) {
    static const char *const kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    for (const char *prefix : kPrefixes) {
        size_t length = strlen(prefix);
        if (strncmp(name, prefix, length) != 0 || name[length] == '\0')
            continue;
        const char *digit = name + length;
        while (*digit >= '0' && *digit <= '9')
            ++digit;
        if (*digit != '\0' || digit - name >= static_cast<ptrdiff_t>(kDeviceNameSize))
            return false;
        *prefixLength = length;
        return true;
    }
    return false;
}

// /dev/ttyS<n> exists for every UART slot the kernel reserved, wired or not; only the ones
// with a driver bound and a detected UART type are ports.
bool IsPresentUart(const char *name) {
    char path[128];
    struct stat info {};
    snprintf(path, sizeof path, "/sys/class/tty/%s/device/driver", name);
    if (stat(path, &info) != 0)
        return false;
    snprintf(path, sizeof path, "/sys/class/tty/%s/type", name);
    if (FILE *typeFile = fopen(path, "re")) {
        int type = -1;
        bool read = fscanf(typeFile, "%d", &type) == 1;
        fclose(typeFile);
        if (read)
            return type != 0; // PORT_UNKNOWN
    }
#if defined(__linux__)
    snprintf(path, sizeof path, "/dev/%s", name);
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct serial{};
    bool known = ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    close(fd);
    return known;
#else
    return false;
#endif
}

bool IsCharacterDevice(const char *path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

// Text order of the prefixes, then the numbers as numbers: ttyACM0, ttyACM1, ttyS0, ttyUSB2,
// ttyUSB10.
int CompareDeviceNames(const void *left, const void *right) {
    const char *a = static_cast<const char *>(left);
    const char *b = static_cast<const char *>(right);
    size_t prefixA = 0;
    size_t prefixB = 0;
    SplitDeviceName(a, &prefixA);
    SplitDeviceName(b, &prefixB);
    size_t common = prefixA < prefixB ? prefixA : prefixB;
    int byPrefix = strncmp(a, b, common);
    if (byPrefix != 0)
        return byPrefix;
    if (prefixA != prefixB)
        return prefixA < prefixB ? -1 : 1;
    size_t digitsA = strlen(a + prefixA);
    size_t digitsB = strlen(b + prefixB);
    // Leading zeros do not occur in kernel device names; length orders the numbers.
    if (digitsA != digitsB)
        return digitsA < digitsB ? -1 : 1;
    return strcmp(a + prefixA, b + prefixB);
}

void CollectDefaultPorts(DeviceList *list) {
    list->count = 0;
    DIR *dev = opendir("/dev");
    if (dev == nullptr)
        return;
    while (dirent *entry = readdir(dev)) {
        size_t prefixLength = 0;
        if (!SplitDeviceName(entry->d_name, &prefixLength))
            continue;
        // SplitDeviceName has bounded the length.
        size_t length = strlen(entry->d_name);
        char path[kDeviceNameSize + 8] = "/dev/";
        memcpy(path + 5, entry->d_name, length + 1);
        if (!IsCharacterDevice(path))
            continue;
        if (strncmp(entry->d_name, "ttyS", 4) == 0 && prefixLength == 4 &&
            !IsPresentUart(entry->d_name))
            continue;
        if (list->count >= kMaxPortNumber)
            break;
        memcpy(list->names[list->count], entry->d_name, length + 1);
        ++list->count;
    }
    closedir(dev);
    qsort(list->names, static_cast<size_t>(list->count), kDeviceNameSize, CompareDeviceNames);
}

// The value of ZENTRAV_COM<n>, or null when it is not set (or empty).
const char *ConfiguredPortPath(int portNumber) {
    char variable[32];
    snprintf(variable, sizeof variable, "ZENTRAV_COM%d", portNumber);
    const char *configured = getenv(variable);
    return configured != nullptr && configured[0] != '\0' ? configured : nullptr;
}

// The path of port number n, from the environment or the default list (collected on
// first need: the scan of /dev is not needed for a configured number).
bool PortPath(int portNumber, DeviceList *defaults, bool *collected, char *name, size_t size) {
    if (portNumber <= 0 || name == nullptr || size == 0)
        return false;
    if (const char *configured = ConfiguredPortPath(portNumber)) {
        if (strlen(configured) >= size)
            return false;
        memcpy(name, configured, strlen(configured) + 1);
        return true;
    }
    if (!*collected) {
        CollectDefaultPorts(defaults);
        *collected = true;
    }
    if (portNumber > defaults->count)
        return false;
    int written = snprintf(name, size, "/dev/%s", defaults->names[portNumber - 1]);
    return written > 0 && static_cast<size_t>(written) < size;
}

// --- Settings ----------------------------------------------------------------------------

bool CharacterSize(uint8_t dataBits, tcflag_t *flag) {
    switch (dataBits) {
    case 5:
        *flag = CS5;
        return true;
    case 6:
        *flag = CS6;
        return true;
    case 7:
        *flag = CS7;
        return true;
    case 8:
        *flag = CS8;
        return true;
    default:
        return false;
    }
}

uint8_t DataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

bool ParityFlags(PortParity parity, tcflag_t *flags) {
    switch (parity) {
    case PortParity::None:
        *flags = 0;
        return true;
    case PortParity::Odd:
        *flags = PARENB | PARODD;
        return true;
    case PortParity::Even:
        *flags = PARENB;
        return true;
#if defined(CMSPAR)
    case PortParity::Mark:
        *flags = PARENB | PARODD | CMSPAR;
        return true;
    case PortParity::Space:
        *flags = PARENB | CMSPAR;
        return true;
#endif
    default:
        return false;
    }
}

constexpr tcflag_t kParityMask = PARENB | PARODD
#if defined(CMSPAR)
                                 | CMSPAR
#endif
    ;

PortParity ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB))
        return PortParity::None;
#if defined(CMSPAR)
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? PortParity::Mark : PortParity::Space;
#endif
    return (cflag & PARODD) ? PortParity::Odd : PortParity::Even;
}

// Switches off everything a terminal does to the bytes: they pass unchanged in both
// directions. XON/XOFF is flow control, not processing, and stays as it is.
void SwitchProcessingOff(termios &tio) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXANY | INPCK
#if defined(IUCLC)
                                          | IUCLC
#endif
#if defined(IMAXBEL)
                                          | IMAXBEL
#endif
    );
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN
#if defined(ECHOCTL)
                                          | ECHOCTL
#endif
#if defined(ECHOKE)
                                          | ECHOKE
#endif
    );
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

// Termios has no DTR/DSR handshake.
bool ApplyFlowControl(PortFlowControl flow, termios &tio) {
    switch (flow) {
    case PortFlowControl::Keep:
        return true;
    case PortFlowControl::None:
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        return true;
    case PortFlowControl::XonXoff:
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        tio.c_iflag |= IXON | IXOFF;
        return true;
    case PortFlowControl::RtsCts:
        tio.c_cflag |= CRTSCTS;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        return true;
    default:
        return false;
    }
}

// Line rates further off than this are a different rate, not an approximation a UART at
// the other end still samples correctly.
bool RateIsClose(uint32_t requested, uint32_t actual) {
    uint64_t difference = requested > actual ? requested - actual : actual - requested;
    return difference * 100u <= static_cast<uint64_t>(requested) * 3u;
}

void SetModemLine(int fd, int line, PortLine state) {
    if (state == PortLine::Keep)
        return;
    // A pseudo-terminal has no modem lines; the request fails there and that is fine.
    ioctl(fd, state == PortLine::On ? TIOCMBIS : TIOCMBIC, &line);
}

// --- Low latency -------------------------------------------------------------------------
// USB serial bridges hold short replies in their latency timer (16 ms on FTDI parts)
// unless the port asks for low latency, and the device's protocol is one short round
// trip after another (a 128-byte flash chunk, a boot-ROM byte). Open asks for it where
// the driver supports it; close gives the flag back as it was. Ports whose flag this
// library turned on are noted here, by descriptor and device, so that close clears only
// what open set, and never on a device that a reused descriptor number now names.

#if defined(__linux__)
struct LatencyNote {
    std::atomic<int> descriptor; // descriptor + 1; 0 when the note is free
    dev_t device;
};
// More ports than this open at once keep their drivers' latency.
constexpr int kLatencyNotes = 64;
LatencyNote g_latencyNotes[kLatencyNotes];

bool DeviceOf(int fd, dev_t *device) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    *device = info.st_rdev;
    return true;
}

// A descriptor that is being opened is not the one a note was taken for: the host
// closed that one itself.
void ForgetLatency(int fd) {
    for (LatencyNote &note : g_latencyNotes) {
        int expected = fd + 1;
        note.descriptor.compare_exchange_strong(expected, 0);
    }
}

void RequestLowLatency(int fd) {
    ForgetLatency(fd);
    dev_t device{};
    serial_struct serial{};
    // Pseudo-terminals refuse the request; USB ACM devices take it and ignore the flag.
    if (!DeviceOf(fd, &device) || ioctl(fd, TIOCGSERIAL, &serial) != 0 ||
        (serial.flags & ASYNC_LOW_LATENCY))
        return;
    for (LatencyNote &note : g_latencyNotes) {
        int unused = 0;
        if (!note.descriptor.compare_exchange_strong(unused, fd + 1))
            continue;
        note.device = device;
        serial.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(fd, TIOCSSERIAL, &serial) != 0)
            note.descriptor.store(0);
        return;
    }
}

void RestoreLatency(int fd) {
    dev_t device{};
    if (!DeviceOf(fd, &device))
        device = 0;
    for (LatencyNote &note : g_latencyNotes) {
        if (note.descriptor.load() != fd + 1)
            continue;
        serial_struct serial{};
        // Only the flag open set goes back; whatever else changed meanwhile stays.
        if (note.device == device && ioctl(fd, TIOCGSERIAL, &serial) == 0 &&
            (serial.flags & ASYNC_LOW_LATENCY)) {
            serial.flags &= ~ASYNC_LOW_LATENCY;
            ioctl(fd, TIOCSSERIAL, &serial);
        }
        note.descriptor.store(0);
    }
}
#else
void RequestLowLatency(int) {}
void RestoreLatency(int) {}
#endif

// --- Text --------------------------------------------------------------------------------

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char *kUtf16Native = "UTF-16BE";
#else
constexpr const char *kUtf16Native = "UTF-16LE";
#endif

// Converts `length` bytes with iconv into a malloc'ed buffer ended by `unitSize` zero
// bytes. Null on failure or when nothing came out.
void *Convert(const char *to, const char *from, const char *input, size_t length, size_t unitSize) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    size_t capacity = length * 4 + 16;
    char *output = static_cast<char *>(malloc(capacity));
    char *in = const_cast<char *>(input);
    size_t inLeft = length;
    size_t used = 0;
    bool ok = output != nullptr;
    while (ok) {
        char *out = output + used;
        size_t outLeft = capacity - used - unitSize;
        size_t result = inLeft > 0 ? iconv(converter, &in, &inLeft, &out, &outLeft)
                                   : iconv(converter, nullptr, nullptr, &out, &outLeft);
        used = static_cast<size_t>(out - output);
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0 && in != nullptr) {
                in = nullptr; // one more round to write the shift-back sequence
                continue;
            }
            break;
        }
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        char *larger = static_cast<char *>(realloc(output, capacity * 2));
        if (larger == nullptr) {
            ok = false;
            break;
        }
        output = larger;
        capacity *= 2;
    }
    iconv_close(converter);
    if (!ok || used == 0) {
        free(output);
        return nullptr;
    }
    memset(output + used, 0, unitSize);
    return output;
}

// --- Paths -------------------------------------------------------------------------------

bool JoinPath(char *path, size_t size, const char *base, const char *rest) {
    int written = snprintf(path, size, "%s%s", base, rest);
    return written > 0 && static_cast<size_t>(written) < size;
}

} // namespace

// --- Ports -------------------------------------------------------------------------------

bool PlatformPortName(int portNumber, char *name, size_t size) {
    DeviceList defaults;
    bool collected = false;
    return PortPath(portNumber, &defaults, &collected, name, size);
}

bool PlatformOpen(const char *name, ZentravPortHandle *handle) {
    *handle = ZENTRAV_INVALID_HANDLE;
    if (name == nullptr || name[0] == '\0') {
        errno = ENOENT;
        return false;
    }
    // O_NONBLOCK: neither a missing carrier nor a FIFO named by mistake can block the open.
    int fd;
    do {
        fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (!isatty(fd)) {
        close(fd);
        errno = ENOTTY; // what the host needs to hear, not what the close said
        return false;
    }
    // No sharing, as on Windows: later opens by others fail with EBUSY.
    ioctl(fd, TIOCEXCL);
    RequestLowLatency(fd);
    NoteLineSetup(); // the number may have named another terminal before
    *handle = fd;
    return true;
}

// Reads never block (O_NONBLOCK) and the write bound is in PlatformWrite.
void PlatformSetTimeouts(ZentravPortHandle) {}

// The kernel's tty buffers have fixed sizes, larger than the requested ones.
bool PlatformSetupQueues(ZentravPortHandle handle, uint32_t, uint32_t) {
    return handle >= 0;
}

PortConfigResult PlatformConfigure(ZentravPortHandle handle, const PortConfig &config) {
    termios tio{};
    uint32_t current = 0;
    if (tcgetattr(handle, &tio) != 0 || !PosixGetBaudRate(handle, &current))
        return PortConfigResult::ReadFailed;
    // Settings the terminal cannot take fail as the system would refuse them.
    errno = EINVAL;
    // Rate 0 would mean "hang up" to termios; Windows refuses it, and so do we.
    if (config.baudRate == 0 || config.baudRate > static_cast<uint32_t>(INT_MAX))
        return PortConfigResult::WriteFailed;

    SwitchProcessingOff(tio);
    if (config.dataBits != 0) {
        tcflag_t characterSize = 0;
        if (!CharacterSize(config.dataBits, &characterSize))
            return PortConfigResult::WriteFailed;
        tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | characterSize;
    }
    if (config.parity != PortParity::Keep) {
        tcflag_t parity = 0;
        if (!ParityFlags(config.parity, &parity))
            return PortConfigResult::WriteFailed;
        tio.c_cflag = (tio.c_cflag & ~kParityMask) | parity;
    }
    switch (config.stopBits) {
    case PortStopBits::Keep:
        break;
    case PortStopBits::One:
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        break;
    case PortStopBits::OneAndHalf: // termios has none; two is the nearer safe choice
    case PortStopBits::Two:
        tio.c_cflag |= CSTOPB;
        break;
    default:
        return PortConfigResult::WriteFailed;
    }
    if (!ApplyFlowControl(config.flowControl, tio))
        return PortConfigResult::WriteFailed;
    if (config.rawBinary) {
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    }

    int result;
    do {
        result = tcsetattr(handle, TCSANOW, &tio);
    } while (result != 0 && errno == EINTR);
    NoteLineSetup();
    if (result != 0)
        return PortConfigResult::WriteFailed;

    // Drivers do not refuse a rate: they pick the nearest they can make and report that
    // back, some fall back to 9600. Only the read-back tells whether the line runs at the
    // rate asked for.
    uint32_t actual = 0;
    if (!PosixSetBaudRate(handle, config.baudRate) || !PosixGetBaudRate(handle, &actual))
        return PortConfigResult::WriteFailed;
    if (!RateIsClose(config.baudRate, actual)) {
        errno = EINVAL;
        return PortConfigResult::WriteFailed;
    }

    SetModemLine(handle, TIOCM_DTR, config.dtr);
    if (!(tio.c_cflag & CRTSCTS))
        SetModemLine(handle, TIOCM_RTS, config.rts);
    return PortConfigResult::Applied;
}

bool PlatformReadConfig(ZentravPortHandle handle, PortConfig *config) {
    termios tio{};
    uint32_t rate = 0;
    if (config == nullptr || tcgetattr(handle, &tio) != 0 || !PosixGetBaudRate(handle, &rate))
        return false;
    *config = PortConfig{};
    config->baudRate = rate;
    config->dataBits = DataBitsOf(tio.c_cflag);
    config->parity = ParityOf(tio.c_cflag);
    config->stopBits = (tio.c_cflag & CSTOPB) ? PortStopBits::Two : PortStopBits::One;
    if (tio.c_cflag & CRTSCTS)
        config->flowControl = PortFlowControl::RtsCts;
    else if (tio.c_iflag & (IXON | IXOFF))
        config->flowControl = PortFlowControl::XonXoff;
    else
        config->flowControl = PortFlowControl::None;
    int lines = 0;
    if (ioctl(handle, TIOCMGET, &lines) == 0) {
        config->dtr = (lines & TIOCM_DTR) ? PortLine::On : PortLine::Off;
        config->rts = (lines & TIOCM_RTS) ? PortLine::On : PortLine::Off;
    } else {
        // No modem lines: what Connect would ask for.
        config->dtr = PortLine::On;
        config->rts = PortLine::Off;
    }
    return true;
}

bool PlatformPurge(ZentravPortHandle handle) {
    return tcflush(handle, TCIOFLUSH) == 0;
}

bool PlatformPurgeInput(ZentravPortHandle handle) {
    return tcflush(handle, TCIFLUSH) == 0;
}

bool PlatformClose(ZentravPortHandle handle) {
    if (handle < 0) {
        errno = EBADF;
        return false;
    }
    // The exclusive flag belongs to the terminal, not to this descriptor: left set, it
    // would lock out the next open while another descriptor (a simulator's) keeps the
    // terminal alive.
    ioctl(handle, TIOCNXCL);
    RestoreLatency(handle);
    NoteLineSetup();
    // Linux releases the descriptor even when close is interrupted.
    return close(handle) == 0 || errno == EINTR;
}

int PlatformEnumPorts(unsigned short *list, unsigned short *count) {
    if (list == nullptr || count == nullptr)
        return -1;
    DeviceList defaults;
    bool collected = false;
    unsigned short capacity = *count;
    unsigned short written = 0;
    for (int number = 1; number <= kMaxPortNumber && written < capacity; ++number) {
        char path[PATH_MAX];
        if (PortPath(number, &defaults, &collected, path, sizeof path) && IsCharacterDevice(path))
            list[written++] = static_cast<unsigned short>(number);
    }
    *count = written;
    return 0;
}

// --- Exchange ----------------------------------------------------------------------------

uint32_t PlatformWrite(ZentravPortHandle handle, PlatformPortState *state, const void *data,
                       uint32_t length) {
    PosixPortState *port = PosixStateOf(state);
    auto fail = [port](int error) {
        if (port != nullptr)
            port->systemError = error;
    };
    const char *bytes = static_cast<const char *>(data);
    uint32_t written = 0;
    // The time limit starts when the line first has no room (a write that goes through at
    // once needs no clock): the time before it is one write's.
    uint64_t deadline = 0;
    while (bytes != nullptr && written < length) {
        ssize_t result = write(handle, bytes + written, length - written);
        if (result > 0) {
            written += static_cast<uint32_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline == 0) {
                deadline = MonotonicMs() + kWriteTimeoutMs;
                // The limit was set for 115 200 baud; a slower line drains the queue at its
                // own pace, ten bit times a byte.
                uint32_t rate = 0;
                if (PosixGetBaudRate(handle, &rate) && rate > 0 && rate < 115200)
                    deadline += static_cast<uint64_t>(length - written) * 10u * 1000u / rate;
            }
            int timeout = PollTimeout(deadline);
            if (timeout == 0) {
                fail(ETIMEDOUT);
                break;
            }
            if (port != nullptr && port->interrupted.load(std::memory_order_acquire)) {
                fail(ECANCELED);
                break;
            }
            pollfd waiting{handle, POLLOUT, 0};
            int ready = poll(&waiting, 1, timeout < kWriteSliceMs ? timeout : kWriteSliceMs);
            if (ready < 0 && errno != EINTR) {
                fail(errno);
                break;
            }
            if (ready > 0 && (waiting.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                fail(EIO);
                break;
            }
            continue;
        }
        fail(result < 0 ? errno : EIO);
        break;
    }
    return written;
}

void PlatformFlush(ZentravPortHandle handle, PlatformPortState *state) {
    // Without flow control the line sends what is queued at its rate, and tcdrain alone
    // waits exactly for that.
    if (!OutputMayStop(handle, PosixStateOf(state))) {
        tcdrain(handle);
        return;
    }
    uint32_t queued = QueuedOutput(handle);
    if (queued > 0) {
        uint32_t rate = 0;
        if (!PosixGetBaudRate(handle, &rate) || rate == 0)
            rate = 9600;
        // Ten bit times per byte with 8N1.
        uint64_t needed = static_cast<uint64_t>(queued) * 10u * 1000u / rate;
        uint64_t deadline = MonotonicMs() + needed + kDrainMarginMs;
        while (QueuedOutput(handle) > 0) {
            if (MonotonicMs() >= deadline)
                return; // stalled (XOFF, lost carrier): give up rather than block
            SleepMs(1);
        }
    }
    // The driver's queue is empty; this waits for the last character to leave the UART.
    tcdrain(handle);
}

// poll() needs nothing armed: the wait looks at the queue itself.
bool PlatformArmReceive(ZentravPortHandle, PlatformPortState *) {
    return false;
}

bool PlatformWaitReceive(ZentravPortHandle handle, PlatformPortState *, uint32_t timeoutMs) {
    // The clock is read only once the wait has to go on after an interruption or a
    // hang-up, both of which end a poll early: a wait that a byte ends needs none, and
    // the time limit then runs from there (once, so signals cannot stretch it further).
    uint64_t deadline = 0;
    auto deadlineNow = [&] {
        if (deadline == 0)
            deadline = MonotonicMs() + timeoutMs;
        return deadline;
    };
    int timeout =
        timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    for (;;) {
        // poll() alone tells whether bytes wait: the caller reads what waits, so asking how
        // many here would cost a system call per turn of every exchange.
        pollfd port{handle, POLLIN, 0};
        int ready = poll(&port, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            timeout = PollTimeout(deadlineNow());
            continue;
        }
        if (ready == 0)
            return false;
        if (ready > 0 && (port.revents & POLLIN) &&
            !(port.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return true;
        // A hung-up terminal is readable for ever with nothing to read: what it still
        // holds is read, then the time is waited out like a quiet line, so that the
        // caller's loop does not spin.
        if (handle >= 0 && QueuedInput(handle) > 0)
            return true;
        SleepUntil(deadlineNow());
        return false;
    }
}

bool PlatformPortGone(ZentravPortHandle handle, PlatformPortState *state) {
    PosixPortState *port = PosixStateOf(state);
    if (port != nullptr && port->readFoundGone) {
        port->readFoundGone = false;
        return true;
    }
    if (handle < 0)
        return false;
    pollfd waiting{handle, POLLIN, 0};
    int ready;
    do {
        ready = poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // Bytes that came before the hang-up are still the device's: they are read first.
    bool gone = ready > 0 && (waiting.revents & (POLLHUP | POLLERR)) && QueuedInput(handle) == 0;
    // A read there fails with EIO: what the system says of a terminal that hung up.
    if (gone && port != nullptr && port->systemError == 0)
        port->systemError = EIO;
    return gone;
}

uint32_t PlatformQueuedBytes(ZentravPortHandle handle) {
    return handle >= 0 ? QueuedInput(handle) : 0;
}

uint32_t PlatformRead(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                      uint32_t count) {
    ssize_t result = 0;
    if (buffer != nullptr && count > 0) {
        do {
            result = read(handle, buffer, count);
        } while (result < 0 && errno == EINTR);
        // A terminal opened non-blocking reads 0 only at end of file: its device is gone.
        bool gone = result == 0 || (result < 0 && (errno == EIO || errno == ENXIO));
        PosixPortState *port = PosixStateOf(state);
        if (gone && port != nullptr) {
            port->readFoundGone = true;
            port->systemError = result == 0 ? EIO : errno;
        } else if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && port != nullptr) {
            port->systemError = errno;
        }
    }
    return result > 0 ? static_cast<uint32_t>(result) : 0;
}

uint32_t PlatformReadQueued(ZentravPortHandle handle, PlatformPortState *state, void *buffer,
                            uint32_t room, uint32_t *given) {
    // read() writes only what it returns.
    uint32_t got = PlatformRead(handle, state, buffer, room);
    if (given != nullptr)
        *given = got;
    return got;
}

// --- Interruption and system errors ----------------------------------------------------------

void PlatformInterrupt(PlatformPortState *state) {
    if (PosixPortState *port = PosixStateOf(state))
        port->interrupted.store(true, std::memory_order_release);
}

void PlatformClearInterrupt(PlatformPortState *state) {
    if (PosixPortState *port = PosixStateOf(state))
        port->interrupted.store(false, std::memory_order_release);
}

int PlatformTakeSystemError(PlatformPortState *state) {
    PosixPortState *port = PosixStateOf(state);
    if (port == nullptr)
        return 0;
    int error = port->systemError;
    port->systemError = 0;
    return error;
}

int PlatformLastSystemError() {
    return errno;
}

int PlatformFileError() {
    return errno;
}

int PlatformErrorCode(PlatformError error) {
    switch (error) {
    case PlatformError::NoDevice:
        return ENOENT;
    case PlatformError::InvalidArgument:
        return EINVAL;
    case PlatformError::NotExecutable:
        return ENOEXEC;
    }
    return EINVAL;
}

// --- Time and scheduling -----------------------------------------------------------------

uint32_t PlatformTick() {
    return static_cast<uint32_t>(MonotonicMs());
}
void PlatformYield() {
    sched_yield();
}
void PlatformSleep(uint32_t milliseconds) {
    SleepMs(milliseconds);
}
void PlatformPumpMessages() {}

// --- Text and paths ----------------------------------------------------------------------

ZentravWideChar *PlatformAnsiToUtf16(const char *text) {
    if (text == nullptr)
        return nullptr;
    return static_cast<ZentravWideChar *>(
        Convert(kUtf16Native, nl_langinfo(CODESET), text, strlen(text), sizeof(ZentravWideChar)));
}

char *PlatformUtf16ToAnsi(const ZentravWideChar *text) {
    if (text == nullptr)
        return nullptr;
    size_t units = 0;
    while (text[units] != 0)
        ++units;
    return static_cast<char *>(Convert(nl_langinfo(CODESET), kUtf16Native,
                                       reinterpret_cast<const char *>(text),
                                       units * sizeof(ZentravWideChar), 1));
}

bool PlatformDownloadAgentPath(char *path, size_t size) {
    if (path == nullptr || size == 0)
        return false;
    const char *configured = getenv("ZENTRAV_DLDA");
    if (configured != nullptr && configured[0] != '\0')
        return JoinPath(path, size, configured, "");
    // A data file of the user's own, never a shared folder that others can write to.
    const char *dataHome = getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return JoinPath(path, size, dataHome, "/zentrav/DlDa.bin");
    const char *home = getenv("HOME");
    char buffer[4096];
    passwd entry{};
    passwd *found = nullptr;
    if ((home == nullptr || home[0] != '/') &&
        getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        home = found->pw_dir;
    if (home == nullptr || home[0] != '/')
        return false;
    return JoinPath(path, size, home, "/.local/share/zentrav/DlDa.bin");
}

// --- Files -------------------------------------------------------------------------------

FILE *PlatformCreateOutputFile(const char *path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    struct stat info;
    bool emptied = fstat(descriptor, &info) == 0 &&
                   (!S_ISREG(info.st_mode) || info.st_size == 0 || ftruncate(descriptor, 0) == 0);
    FILE *file = emptied ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        int cause = errno;
        close(descriptor);
        errno = cause;
    }
    return file;
}
