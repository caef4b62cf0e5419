// Text and number helpers for the sentences exchanged with the device.
#ifndef ZENTRAV_GETTOKEN_H
#define ZENTRAV_GETTOKEN_H

#include <cstdint>

#include "ZentravComm.h"

// Copies the text up to the first separator found (separators tried in set order) into
// token, NUL-terminated, at most tokenSize - 1 bytes (a longer token is cut). tokenLength
// receives the token's full length in the text. False, token untouched, when none found.
bool GetToken(const char *text, int length, char *token, int tokenSize, int *tokenLength,
              const char *separators);
double safe_atof(const char *text);
int safe_sscanf(const char *text, const char *format, ...);

// What a hexadecimal field held, read as a "%x" scan reads it: blanks, an optional "+",
// an optional "0x", then the digits up to the first other character.
enum class HexField {
    Value,    // *value holds it
    Empty,    // no digit: *value untouched
    TooLarge, // above the bound, or negative: *value untouched
};
// The white space a scan conversion skips (isspace in the C locale), whatever the host's
// locale.
inline bool IsScanfSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(char c);
// Reads the hexadecimal number at the start of text; a value above `bound` is refused
// rather than wrapped, however many digits it has.
HexField ParseHexField(const char *text, uint32_t bound, uint32_t *value);
int GetIndexOf(const void *buffer, int value, int length);
const char *FindChar(const void *buffer, int value, int length);
const char *FindSubstring(const void *buffer, const char *text, unsigned count);

#endif
