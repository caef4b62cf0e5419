#include "platform_test_util.h"

#include <cstdlib>

#include <termios.h>

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = getenv(name)) {
        hadValue_ = true;
        saved_ = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        setenv(name_.c_str(), saved_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool MakeTerminalCooked(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    tio.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | IXON | IXOFF | IXANY;
    tio.c_oflag |= OPOST | ONLCR | OCRNL;
    tio.c_lflag |= ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN;
    // A pseudo-terminal forces CS8, CREAD and no parity bit itself; the rest it keeps.
    tio.c_cflag &= ~CLOCAL;
    tio.c_cflag |= PARODD | CSTOPB | CRTSCTS;
    tio.c_cc[VSTART] = 0x01;
    tio.c_cc[VSTOP] = 0x02;
    cfsetspeed(&tio, B1200);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}
