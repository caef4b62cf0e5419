// Byte strings for tests: reproducible filler, little-endian fields, sums and hex text.
#ifndef ZENTRAV_TESTS_SUPPORT_BYTES_H
#define ZENTRAV_TESTS_SUPPORT_BYTES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace zentrav_test {

std::string Bytes(std::initializer_list<uint8_t> bytes);
// Reproducible filler: the same count and seed give the same bytes.
std::string RandomBytes(size_t count, unsigned seed);
std::string Le32(uint32_t value);
// The sum of the bytes, as the update file's descriptors check a child file.
uint32_t ByteSum(const std::string &bytes);
// Two upper-case digits a byte, nothing between: "A80014".
std::string HexText(const std::string &bytes);

} // namespace zentrav_test

#endif
