// The update file that flash programming takes: a head naming up to ten child files, each
// a descriptor (load address, data length, byte sum) followed by its data. All numbers
// are little-endian 32-bit. The library, which programs the children, and the tool,
// which checks a file before it starts a session, read the format from here only.
#ifndef ZENTRAV_UPDATEFILE_H
#define ZENTRAV_UPDATEFILE_H

#include <cstddef>
#include <cstdint>

#include "support/byteorder.h"

namespace updatefile {

// The head, read in one piece: the number of children at 0, their file offsets (in
// programming order) from 44.
constexpr size_t kHeadSize = 1184;
constexpr size_t kChildCountAt = 0;
constexpr size_t kChildOffsetsAt = 44;
constexpr size_t kDescriptorSize = 16;
// The last 160 bytes of the head are never read from the file: the library keeps the
// descriptors it has read there, one 16-byte place per child, which bounds the count.
constexpr size_t kDescriptorsAt = 1024;
constexpr uint32_t kMaxChildren = (kHeadSize - kDescriptorsAt) / kDescriptorSize;

// A child is read whole into memory before any of it is sent. No flash of the series
// comes near this size (the record area is 4 MiB); a descriptor naming more is not a
// child to write.
constexpr uint32_t kMaxChildSize = 16u << 20;

struct Descriptor {
    uint32_t address;
    uint32_t length;
    uint32_t checksum;
};

inline uint32_t ChildCount(const uint8_t *head) {
    return LittleEndian32(head + kChildCountAt);
}

// The file offset of child `index` (below kMaxChildren).
inline uint32_t ChildOffset(const uint8_t *head, uint32_t index) {
    return LittleEndian32(head + kChildOffsetsAt + 4 * index);
}

inline Descriptor ReadDescriptor(const uint8_t *bytes) {
    return Descriptor{LittleEndian32(bytes), LittleEndian32(bytes + 4), LittleEndian32(bytes + 8)};
}

// Whether the descriptor at `offset`, and then its data, lie inside a file of `fileSize`
// bytes.
inline bool DescriptorFits(uint64_t offset, uint64_t fileSize) {
    return offset + kDescriptorSize <= fileSize;
}
inline bool DataFits(uint64_t offset, uint32_t length, uint64_t fileSize) {
    return offset + kDescriptorSize + length <= fileSize;
}

// The checksum of a child's data: the sum of its bytes, each 0 to 255, modulo 2^32.
// `total` carries the sum of the bytes before these, for data read in pieces.
inline uint32_t ByteSum(const uint8_t *bytes, size_t count, uint32_t total = 0) {
    for (size_t i = 0; i < count; ++i)
        total += bytes[i];
    return total;
}

} // namespace updatefile

#endif
