// Numbers as printf's "%0<width>d" and "%0<width>.<precision>f" write them, without printf,
// for the writers that turn out millions of them.
#ifndef ZENTRAV_CONVERSION_NUMBERTEXT_H
#define ZENTRAV_CONVERSION_NUMBERTEXT_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace conversion {

// Room that PutInt and PutFixed need at most.
constexpr size_t kNumberTextRoom = 48;

// Writes the digits of `value` ending at `end`; returns where they start.
inline char *DigitsBefore(char *end, uint64_t value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

// Appends sign, zeros and digits so that at least `width` characters are written.
inline char *PutPadded(char *at, bool negative, const char *digits, size_t length, int width) {
    if (negative)
        *at++ = '-';
    for (int pad = width - static_cast<int>(length) - (negative ? 1 : 0); pad > 0; --pad)
        *at++ = '0';
    // Short runs: a loop costs less than a call.
    for (size_t i = 0; i < length; ++i)
        at[i] = digits[i];
    return at + length;
}

// "%0<width>d"; width at most 20.
inline char *PutInt(char *at, long long value, int width) {
    char digits[24];
    char *end = digits + sizeof digits;
    uint64_t magnitude =
        value < 0 ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char *start = DigitsBefore(end, magnitude);
    return PutPadded(at, value < 0, start, static_cast<size_t>(end - start), width);
}

// "%0<width>.<precision>f" of a finite value below 1e9 in magnitude, with precision 0 to 9
// and width at most 20, as the C library writes it in the C locale, rounding to nearest:
// the exact binary value, ties to even. Returns nullptr (nothing written) for any other
// value, which the caller then gives to printf.
inline char *PutFixed(char *at, double value, int precision, int width) {
#if defined(__SIZEOF_INT128__)
    static const uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
    if (!(std::fabs(value) < 1e9) || precision < 0 || precision > 9 || width > 20)
        return nullptr;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    if (exponent != 0)
        mantissa |= 1ull << 52;
    else
        exponent = 1;
    // value = mantissa * 2^-shift, shift > 0 below 1e9 (< 2^30 < 2^52).
    int shift = 1075 - exponent;
    unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowers[precision];
    uint64_t rounded = 0;
    if (shift < 128) {
        unsigned __int128 whole = scaled >> shift;
        unsigned __int128 rest = scaled - (whole << shift);
        unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        rounded = static_cast<uint64_t>(whole);
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    } // else below 2^-44: rounds to 0 (scaled < 2^83 <= half)
    char digits[32];
    char *end = digits + sizeof digits;
    char *start = end;
    if (precision > 0) {
        uint64_t fraction = rounded % kPowers[precision];
        rounded /= kPowers[precision];
        for (int i = 0; i < precision; ++i) {
            *--start = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        *--start = '.';
    }
    start = DigitsBefore(start, rounded);
    return PutPadded(at, negative, start, static_cast<size_t>(end - start), width);
#else
    (void)at, (void)value, (void)precision, (void)width;
    return nullptr;
#endif
}

} // namespace conversion

#endif
