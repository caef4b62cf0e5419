// Sentence framing and checksums of the device side, written independently of the
// library's own so that a fault there cannot hide behind the same fault here.
#ifndef ZENTRAV_SIM_FRAMING_H
#define ZENTRAV_SIM_FRAMING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// XOR of the bytes of body (the text between "$" and "*").
uint8_t NmeaChecksum(std::string_view body);
// "$" body "*" HH CR LF.
std::string MakeSentence(std::string_view body);

// A received line (up to its line feed, which is not included; a trailing CR is allowed).
// Finds the sentence in it whose checksum holds: the text from a "$" to the last "*",
// followed by exactly two hexadecimal digits. Every "$" of the line is tried in turn, so
// garbage in front of a sentence costs nothing and a "$" inside a settings text still
// works. Gives the offset of the "$" and the body, or false.
bool FindCheckedSentence(std::string_view line, size_t &start, std::string_view &body);

std::vector<std::string_view> SplitFields(std::string_view body);

// Whole field as hexadecimal (1 to 8 digits) or decimal (optional sign, digits).
bool ParseHex32(std::string_view text, uint32_t &value);
bool ParseDecimal(std::string_view text, long &value);

// Eight upper-case hexadecimal digits.
std::string Hex8(uint32_t value);
void AppendHexBytes(std::string &out, const uint8_t *bytes, size_t count);

} // namespace sim

#endif
