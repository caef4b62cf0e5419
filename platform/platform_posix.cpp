// POSIX serial platform: a terminal device opened non-blocking, configured with termios,
// waited on with poll(). Port numbers map to device paths through ZENTRAV_COM<n> or the
// default list of serial devices (docs/ports.md).
#include "platform/platform.h"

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

#include "link/portchannel.h"
#include "platform/platform_posix_baud.h"

namespace {

// The termios block as read, so that fields the settings do not name keep their values.
struct PosixNativeSettings {
    termios tio;
};
static_assert(sizeof(PosixNativeSettings) <= sizeof(PortSettings::native),
              "termios must fit the native settings block");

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

uint32_t QueuedInput(int fd) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<uint32_t>(queued);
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

bool CharacterSize(uint8_t byteSize, tcflag_t *flag) {
    switch (byteSize) {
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

// Windows parity numbers: 0 none, 1 odd, 2 even, 3 mark, 4 space.
bool ParityFlags(uint8_t parity, tcflag_t *flags) {
    switch (parity) {
    case 0:
        *flags = 0;
        return true;
    case 1:
        *flags = PARENB | PARODD;
        return true;
    case 2:
        *flags = PARENB;
        return true;
#if defined(CMSPAR)
    case 3:
        *flags = PARENB | PARODD | CMSPAR;
        return true;
    case 4:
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

// Line rates further off than this are a different rate, not an approximation a UART at
// the other end still samples correctly.
bool RateIsClose(uint32_t requested, uint32_t actual) {
    uint64_t difference = requested > actual ? requested - actual : actual - requested;
    return difference * 100u <= static_cast<uint64_t>(requested) * 3u;
}

void SetModemLine(int fd, int line, bool on) {
    // A pseudo-terminal has no modem lines; the request fails there and that is fine.
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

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
    if (name == nullptr || name[0] == '\0')
        return false;
    // O_NONBLOCK: neither a missing carrier nor a FIFO named by mistake can block the open.
    int fd;
    do {
        fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (!isatty(fd)) {
        close(fd);
        return false;
    }
    // No sharing, as on Windows: later opens by others fail with EBUSY.
    ioctl(fd, TIOCEXCL);
    *handle = fd;
    return true;
}

// Reads never block (O_NONBLOCK) and the write bound is in PlatformWrite.
void PlatformSetTimeouts(ZentravPortHandle) {}

// The kernel's tty buffers have fixed sizes, larger than the requested ones.
bool PlatformSetupQueues(ZentravPortHandle handle, uint32_t, uint32_t) {
    return handle >= 0;
}

bool PlatformGetState(ZentravPortHandle handle, PortSettings *settings) {
    termios tio{};
    uint32_t rate = 0;
    if (settings == nullptr || tcgetattr(handle, &tio) != 0 || !PosixGetBaudRate(handle, &rate))
        return false;
    memset(settings, 0, sizeof *settings);
    PosixNativeSettings native{tio};
    memcpy(settings->native, &native, sizeof native);

    settings->baudRate = rate;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        settings->byteSize = 5;
        break;
    case CS6:
        settings->byteSize = 6;
        break;
    case CS7:
        settings->byteSize = 7;
        break;
    default:
        settings->byteSize = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB))
        settings->parity = 0;
#if defined(CMSPAR)
    else if (tio.c_cflag & CMSPAR)
        settings->parity = (tio.c_cflag & PARODD) ? 3 : 4;
#endif
    else
        settings->parity = (tio.c_cflag & PARODD) ? 1 : 2;
    settings->stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    settings->binary = true;
    settings->outxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    settings->outX = (tio.c_iflag & IXON) != 0;
    settings->inX = (tio.c_iflag & IXOFF) != 0;
    settings->xonChar = static_cast<char>(tio.c_cc[VSTART]);
    settings->xoffChar = static_cast<char>(tio.c_cc[VSTOP]);

    int lines = 0;
    if (ioctl(handle, TIOCMGET, &lines) == 0) {
        settings->dtrControl = (lines & TIOCM_DTR) ? 1 : 0;
        settings->rtsControl = (lines & TIOCM_RTS) ? 1 : 0;
    } else {
        settings->dtrControl = 1; // no modem lines: what Connect would ask for
        settings->rtsControl = 0;
    }
    if (settings->outxCtsFlow)
        settings->rtsControl = 2; // handshake
    return true;
}

bool PlatformSetState(ZentravPortHandle handle, const PortSettings *settings) {
    if (settings == nullptr || handle < 0)
        return false;
    // Rate 0 would mean "hang up" to termios; Windows refuses it, and so do we.
    if (settings->baudRate == 0 || settings->baudRate > static_cast<uint32_t>(INT_MAX))
        return false;
    tcflag_t characterSize = 0;
    tcflag_t parity = 0;
    if (!CharacterSize(settings->byteSize, &characterSize) ||
        !ParityFlags(settings->parity, &parity) || settings->stopBits > 2)
        return false;

    PosixNativeSettings native{};
    memcpy(&native, settings->native, sizeof native);
    termios &tio = native.tio;

    // Raw binary: bytes pass unchanged in both directions.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK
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
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | kParityMask | CSTOPB | CRTSCTS);
    tio.c_cflag |= characterSize | parity | CREAD | CLOCAL;
    if (settings->stopBits != 0)
        tio.c_cflag |= CSTOPB;
    if (settings->outxCtsFlow || settings->rtsControl == 2)
        tio.c_cflag |= CRTSCTS;
    if (settings->outX)
        tio.c_iflag |= IXON;
    if (settings->inX)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(settings->xonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(settings->xoffChar);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    int result;
    do {
        result = tcsetattr(handle, TCSANOW, &tio);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;

    // Drivers do not refuse a rate: they pick the nearest they can make and report that
    // back, some fall back to 9600. Only the read-back tells whether the line runs at the
    // rate asked for.
    uint32_t actual = 0;
    if (!PosixSetBaudRate(handle, settings->baudRate) || !PosixGetBaudRate(handle, &actual) ||
        !RateIsClose(settings->baudRate, actual))
        return false;

    SetModemLine(handle, TIOCM_DTR, settings->dtrControl != 0);
    SetModemLine(handle, TIOCM_RTS, settings->rtsControl == 1 || settings->rtsControl == 2);
    return true;
}

bool PlatformPurge(ZentravPortHandle handle) {
    return tcflush(handle, TCIOFLUSH) == 0;
}

bool PlatformClose(ZentravPortHandle handle) {
    if (handle < 0)
        return false;
    // The exclusive flag belongs to the terminal, not to this descriptor: left set, it
    // would lock out the next open while another descriptor (a simulator's) keeps the
    // terminal alive.
    ioctl(handle, TIOCNXCL);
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

void PlatformWrite(ZentravPortHandle handle, PortChannel *channel, const void *data,
                   uint32_t length) {
    const char *bytes = static_cast<const char *>(data);
    uint32_t written = 0;
    uint64_t deadline = MonotonicMs() + kWriteTimeoutMs;
    while (bytes != nullptr && written < length) {
        ssize_t result = write(handle, bytes + written, length - written);
        if (result > 0) {
            written += static_cast<uint32_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int timeout = PollTimeout(deadline);
            if (timeout == 0)
                break;
            pollfd port{handle, POLLOUT, 0};
            int ready = poll(&port, 1, timeout);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0 && (port.revents & (POLLERR | POLLHUP | POLLNVAL)))
                break;
            continue;
        }
        break;
    }
    if (channel != nullptr)
        channel->bytesTransferred = written;
}

void PlatformFlush(ZentravPortHandle handle) {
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

void PlatformArmReceive(ZentravPortHandle, PortChannel *channel) {
    if (channel != nullptr)
        channel->eventMask = 0;
}

bool PlatformWaitReceive(ZentravPortHandle handle, PortChannel *channel, uint32_t timeoutMs) {
    uint64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        if (handle >= 0 && QueuedInput(handle) > 0) {
            if (channel != nullptr)
                channel->eventMask |= kEventRxChar;
            return true;
        }
        int timeout = PollTimeout(deadline);
        if (timeout == 0)
            return false;
        pollfd port{handle, POLLIN, 0};
        int ready = poll(&port, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue; // the deadline has passed; one last look at the queue
        if (ready < 0 || (port.revents & (POLLERR | POLLHUP | POLLNVAL)) ||
            QueuedInput(handle) == 0) {
            // A hung-up terminal is readable for ever with nothing to read: wait out the
            // time like a quiet line, so the caller's loop does not spin.
            if (QueuedInput(handle) > 0)
                continue;
            SleepUntil(deadline);
            return false;
        }
    }
}

uint32_t PlatformQueuedBytes(ZentravPortHandle handle, PortChannel *channel) {
    uint32_t queued = handle >= 0 ? QueuedInput(handle) : 0;
    if (channel != nullptr) {
        channel->commStatus.flags = 0;
        channel->commStatus.inQueue = queued;
        channel->commStatus.outQueue = handle >= 0 ? QueuedOutput(handle) : 0;
        channel->commErrors = 0;
    }
    return queued;
}

uint32_t PlatformRead(ZentravPortHandle handle, PortChannel *channel, void *buffer,
                      uint32_t count) {
    ssize_t result = 0;
    if (buffer != nullptr && count > 0) {
        do {
            result = read(handle, buffer, count);
        } while (result < 0 && errno == EINTR);
    }
    uint32_t got = result > 0 ? static_cast<uint32_t>(result) : 0;
    if (channel != nullptr)
        channel->bytesTransferred = got;
    return got;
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
