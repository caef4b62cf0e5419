// Bounded reading of the hexadecimal numbers in device replies.
#include "support/gettoken.h"

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

HexField ParseHexField(const char *text, uint32_t bound, uint32_t *value) {
    if (text == nullptr || value == nullptr)
        return HexField::Empty;
    const char *at = text;
    while (IsScanfSpace(*at))
        ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    // "0x" is a prefix only when a digit follows; "0xZ" reads as the 0 in front.
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && HexDigitValue(at[2]) >= 0)
        at += 2;
    if (HexDigitValue(*at) < 0)
        return HexField::Empty;
    // Each digit is checked against the bound before it is added, so no number of
    // digits can wrap the value; leading zeros cost nothing.
    uint32_t result = 0;
    for (int digit; (digit = HexDigitValue(*at)) >= 0; ++at) {
        if (static_cast<uint32_t>(digit) > bound ||
            result > (bound - static_cast<uint32_t>(digit)) / 16)
            return HexField::TooLarge;
        result = result * 16 + static_cast<uint32_t>(digit);
    }
    // A scan would wrap a negative number into a huge unsigned one; only -0 fits.
    if (negative && result != 0)
        return HexField::TooLarge;
    *value = result;
    return HexField::Value;
}
