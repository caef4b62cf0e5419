// Little-endian 32-bit values in byte buffers: the order of every file and wire format of
// the device (update files, boot-loader packets, logger logs), whatever the host's own.
#ifndef ZENTRAV_BYTEORDER_H
#define ZENTRAV_BYTEORDER_H

#include <cstdint>

inline uint32_t LittleEndian32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline void PutLittleEndian32(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

#endif
