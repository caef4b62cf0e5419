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

// "00" to "99": two digits per division.
constexpr char kDigitPairs[] = "0001020304050607080910111213141516171819202122232425262728293031323"
                               "3343536373839404142434445464748495051525354555657585960616263646566"
                               "676869707172737475767778798081828384858687888990919293949596979899";

inline void PutPair(char *at, uint64_t value) {
    std::memcpy(at, kDigitPairs + 2 * value, 2);
}

// Writes the digits of `value` ending at `end`; returns where they start.
inline char *DigitsBefore(char *end, uint64_t value) {
    while (value >= 100) {
        end -= 2;
        PutPair(end, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        PutPair(end, value);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// Writes `count` digits of `value` (below 10^count), leading zeros included, ending at
// `end`; returns where they start.
inline __attribute__((always_inline)) char *FixedDigitsBefore(char *end, uint64_t value,
                                                              int count) {
    for (; count >= 2; count -= 2) {
        end -= 2;
        PutPair(end, value % 100);
        value /= 100;
    }
    if (count == 1)
        *--end = static_cast<char>('0' + value);
    return end;
}

// Appends sign, zeros and digits (1 to 32 of them) so that at least `width` characters
// are written.
inline char *PutPadded(char *at, bool negative, const char *digits, size_t length, int width) {
    if (negative)
        *at++ = '-';
    for (int pad = width - static_cast<int>(length) - (negative ? 1 : 0); pad > 0; --pad)
        *at++ = '0';
    // At most 32 bytes, with moves of fixed widths that may overlap: a call to memcpy
    // (which a plain loop becomes) costs more than the number itself.
    if (length >= 16) {
        std::memcpy(at, digits, 16);
        std::memcpy(at + length - 16, digits + length - 16, 16);
    } else if (length >= 8) {
        std::memcpy(at, digits, 8);
        std::memcpy(at + length - 8, digits + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(at, digits, 4);
        std::memcpy(at + length - 4, digits + length - 4, 4);
    } else {
        at[0] = digits[0];
        at[length / 2] = digits[length / 2];
        at[length - 1] = digits[length - 1];
    }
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

// The digits of `value`, which is below 10^20.
inline int DigitCount(uint64_t value) {
    int count = 1;
    for (uint64_t limit = 10; count < 20 && value >= limit; limit *= 10)
        ++count;
    return count;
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
    uint64_t power = kPowers[precision];
    uint64_t rounded = 0;
    // The mantissa's low zero bits dropped (a float's value has 29 of them), the product
    // with the power of ten mostly fits in 64 bits.
    int zeros = mantissa != 0 ? __builtin_ctzll(mantissa) : 0;
    if (zeros > shift)
        zeros = shift;
    uint64_t significant = mantissa >> zeros;
    int bitsBelow = shift - zeros;
    if (bitsBelow < 64 && significant <= UINT64_MAX / power) {
        uint64_t scaled = significant * power;
        if (bitsBelow == 0) {
            rounded = scaled;
        } else {
            rounded = scaled >> bitsBelow;
            uint64_t rest = scaled & ((1ull << bitsBelow) - 1);
            uint64_t half = 1ull << (bitsBelow - 1);
            if (rest > half || (rest == half && (rounded & 1) != 0))
                ++rounded;
        }
    } else {
        unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * power;
        if (shift < 128) {
            unsigned __int128 whole = scaled >> shift;
            unsigned __int128 rest = scaled - (whole << shift);
            unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
            rounded = static_cast<uint64_t>(whole);
            if (rest > half || (rest == half && (rounded & 1) != 0))
                ++rounded;
        } // else below 2^-44: rounds to 0 (scaled < 2^83 <= half)
    }
    uint64_t whole = rounded / power;
    if (width == 0) {
        // Straight into place: sign, the whole digits, the point and the decimals.
        if (negative)
            *at++ = '-';
        at += DigitCount(whole);
        DigitsBefore(at, whole);
        if (precision > 0) {
            *at = '.';
            at += 1 + precision;
            uint64_t fraction = rounded % power;
            // The widths the conversions use, with divisions by constants.
            if (precision == 6)
                FixedDigitsBefore(at, fraction, 6);
            else if (precision == 8)
                FixedDigitsBefore(at, fraction, 8);
            else
                FixedDigitsBefore(at, fraction, precision);
        }
        return at;
    }
    char digits[32];
    char *end = digits + sizeof digits;
    char *start = end;
    if (precision > 0) {
        start = FixedDigitsBefore(start, rounded % power, precision);
        *--start = '.';
    }
    start = DigitsBefore(start, whole);
    return PutPadded(at, negative, start, static_cast<size_t>(end - start), width);
#else
    (void)at, (void)value, (void)precision, (void)width;
    return nullptr;
#endif
}

} // namespace conversion

#endif
