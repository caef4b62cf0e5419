// Text of the CSV and KML writers, built in a buffer and written to the stream in large
// pieces, with numbers formatted as printf formats them, at a fraction of its cost.
#ifndef ZENTRAV_CONVERSION_TEXTOUT_H
#define ZENTRAV_CONVERSION_TEXTOUT_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "conversion/numbertext.h"

namespace conversion {

// Whether std::to_chars gives what printf's "%.Nf" would: it always rounds to nearest and
// writes "." as the decimal point, printf follows the rounding mode and the locale. Taken
// when the writing starts; otherwise every number goes through printf as before.
bool NumbersAsInCLocale();

class TextOut {
  public:
    // `buffer` of `size` bytes (at least kMinimumSize) collects the text until it is
    // full or Flush() is called.
    static constexpr size_t kMinimumSize = 1024;
    // The widest number: sign, 309 integer digits of a double, point and 8 decimals.
    static constexpr size_t kNumberRoom = 400;

    TextOut(FILE *stream, char *buffer, size_t size)
        : stream_(stream), buffer_(buffer), size_(size), numbersAsInC_(NumbersAsInCLocale()) {}
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;
    ~TextOut() { Flush(); }

    void Put(const char *text, size_t length) {
        if (size_ - length_ < length) {
            Flush();
            if (length > size_) {
                fwrite(text, 1, length, stream_);
                return;
            }
        }
        if (length <= 64)
            CopyShort(buffer_ + length_, text, length);
        else
            std::memcpy(buffer_ + length_, text, length);
        length_ += length;
    }
    template <size_t N> void Put(const char (&literal)[N]) { Put(literal, N - 1); }

    // "%d". Not std::to_chars: its integer form keeps a table in a header template that
    // the library would then export.
    void Int(long value) {
        Reserve(kIntRoom);
        char digits[kIntRoom];
        char *start = digits + sizeof digits;
        unsigned long magnitude =
            value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            *--start = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            *--start = '-';
        size_t length = static_cast<size_t>(digits + sizeof digits - start);
        CopyShort(End(), start, length);
        length_ += length;
    }

    // "%.<precision>f"; NaN and the infinities as the C library spells them.
    void Fixed(double value, int precision) {
        Reserve(kNumberRoom);
        // Coordinates and heights: exact integer arithmetic, several times quicker still.
        if (numbersAsInC_) {
            if (char *end = PutFixed(End(), value, precision, 0)) {
                length_ = static_cast<size_t>(end - buffer_);
                return;
            }
        }
        if (numbersAsInC_ && std::isfinite(value)) {
            std::to_chars_result end =
                std::to_chars(End(), buffer_ + size_, value, std::chars_format::fixed, precision);
            length_ = static_cast<size_t>(end.ptr - buffer_);
            return;
        }
        int written = snprintf(End(), size_ - length_, "%.*f", precision, value);
        if (written > 0)
            length_ += static_cast<size_t>(written) < size_ - length_ ? static_cast<size_t>(written)
                                                                      : size_ - length_ - 1;
    }

    // The text of Fixed(value, precision), formatted once for a number written several
    // times; Put(number) writes it.
    struct Number {
        char text[kNumberRoom];
        size_t length;
    };
    Number FixedText(double value, int precision) {
        Reserve(kNumberRoom); // so that Fixed writes at the end of what is collected
        size_t start = length_;
        Fixed(value, precision);
        Number number;
        number.length = length_ - start;
        std::memcpy(number.text, buffer_ + start, number.length);
        length_ = start;
        return number;
    }
    void Put(const Number &number) { Put(number.text, number.length); }

    // Writes what has been collected; false when the stream reported an error.
    bool Flush() {
        bool ok = length_ == 0 || fwrite(buffer_, 1, length_, stream_) == length_;
        length_ = 0;
        return ok;
    }

  private:
    // Up to 64 bytes with a few loads and stores of fixed widths, overlapping where the
    // length is not one of them: the pieces of text are short, and a call costs more.
    static void CopyShort(char *to, const char *from, size_t length) {
        if (length >= 32) {
            std::memcpy(to, from, 32);
            std::memcpy(to + length - 32, from + length - 32, 32);
        } else if (length >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + length - 16, from + length - 16, 16);
        } else if (length >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + length - 8, from + length - 8, 8);
        } else if (length >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + length - 4, from + length - 4, 4);
        } else {
            for (size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
    }

    static constexpr size_t kIntRoom = 24;

    char *End() { return buffer_ + length_; }
    void Reserve(size_t room) {
        if (size_ - length_ < room)
            Flush();
    }

    FILE *stream_;
    char *buffer_;
    size_t size_;
    size_t length_ = 0;
    bool numbersAsInC_;
};

} // namespace conversion

#endif
