// Integer baud rates on a terminal descriptor (platform_posix_baud.cpp).
#ifndef ZENTRAV_PLATFORM_POSIX_BAUD_H
#define ZENTRAV_PLATFORM_POSIX_BAUD_H

#include <cstdint>

// The output rate the driver reports.
bool PosixGetBaudRate(int fd, uint32_t *rate);
// Asks the driver for `rate` in both directions. True when the driver took the request;
// the caller reads the rate back to see what it made of it.
bool PosixSetBaudRate(int fd, uint32_t rate);

#endif
