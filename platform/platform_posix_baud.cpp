// Baud rates as integers. Linux takes any rate through termios2 (BOTHER); its header
// clashes with <termios.h>, so these two calls live apart from the rest of the POSIX
// platform.
#include "platform/platform_posix_baud.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace {

struct StandardRate {
    uint32_t rate;
    unsigned code;
};

// Rates that have a code of their own are set with it, so that programs reading the
// terminal with plain termios (cfgetospeed) see the rate too; the rest go as BOTHER.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

unsigned RateCode(uint32_t rate) {
    for (const StandardRate &standard : kStandardRates)
        if (standard.rate == rate)
            return standard.code;
    return BOTHER;
}

} // namespace

bool PosixGetBaudRate(int fd, uint32_t *rate) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    *rate = tio.c_ospeed;
    return true;
}

bool PosixSetBaudRate(int fd, uint32_t rate) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Input rate code 0: the input runs at the output rate.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= RateCode(rate);
    tio.c_ospeed = rate;
    tio.c_ispeed = rate;
    int result;
    do {
        result = ioctl(fd, TCSETS2, &tio);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

#else
// The BSDs and macOS keep the rate itself in speed_t.
#include <cerrno>
#include <termios.h>

bool PosixGetBaudRate(int fd, uint32_t *rate) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    *rate = static_cast<uint32_t>(cfgetospeed(&tio));
    return true;
}

bool PosixSetBaudRate(int fd, uint32_t rate) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    if (cfsetspeed(&tio, static_cast<speed_t>(rate)) != 0)
        return false;
    int result;
    do {
        result = tcsetattr(fd, TCSANOW, &tio);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
#endif
