// Baud rates as integers. Linux takes any rate through termios2 (BOTHER); its header
// clashes with <termios.h>, so these two calls live apart from the rest of the POSIX
// platform.
#include "platform/platform_posix_baud.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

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
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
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
