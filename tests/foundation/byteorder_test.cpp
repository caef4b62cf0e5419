// The little-endian helper that the update file, the boot-loader packets and the logger
// log share: bytes in file order, whatever the host's own order, high bytes unsigned.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/byteorder.h"

namespace {

TEST(ByteOrder, ReadsAndWritesFileOrder) {
    struct Case {
        uint8_t bytes[4];
        uint32_t value;
    } cases[] = {
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678u},
        {{0x00, 0x10, 0x00, 0x08}, 0x08001000u}, // a flash address of the device
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
        {{0x80, 0x00, 0x00, 0x80}, 0x80000080u}, // no sign carried from any byte
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LittleEndian32(c.bytes), c.value);
        uint8_t written[6] = {0xAA, 0, 0, 0, 0, 0xAA};
        PutLittleEndian32(written + 1, c.value);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(written[1 + i], c.bytes[i]) << "byte " << i << " of " << c.value;
        EXPECT_EQ(written[0], 0xAA);
        EXPECT_EQ(written[5], 0xAA);
    }
}

} // namespace
