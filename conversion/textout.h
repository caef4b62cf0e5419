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

// Where a TextOut's full buffers go when it writes to no stream of its own: the sink takes
// one (its first `length` bytes) and gives back the buffer to fill next, of the same size.
class TextSink {
  public:
    virtual char *Hand(char *block, size_t length) = 0;

  protected:
    ~TextSink() = default;
};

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
        : stream_(stream), size_(size), buffer_(buffer), numbersAsInC_(NumbersAsInCLocale()) {}
    // Into buffers of `size` bytes that the sink takes once full, the first at `buffer`.
    // numbersAsInC: what NumbersAsInCLocale() gave in the thread whose conversion this is
    // (the locale and the rounding mode can be a thread's own).
    TextOut(TextSink &sink, char *buffer, size_t size, bool numbersAsInC)
        : sink_(&sink), size_(size), buffer_(buffer), numbersAsInC_(numbersAsInC) {}
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;
    ~TextOut() { Flush(); }

    void Put(const char *text, size_t length) {
        if (size_ - length_ < length) {
            Flush();
            if (length > size_) {
                PutLong(text, length);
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
        length_ = static_cast<size_t>(FixedAt(End(), value, precision) - buffer_);
    }

    // Fixed's text written at `at`, which has kNumberRoom bytes of room; returns its end.
    char *FixedAt(char *at, double value, int precision) const {
        // Coordinates and heights: exact integer arithmetic, several times quicker still.
        if (numbersAsInC_) {
            if (char *end = PutFixed(at, value, precision, 0))
                return end;
            if (std::isfinite(value))
                return std::to_chars(at, at + kNumberRoom, value, std::chars_format::fixed,
                                     precision)
                    .ptr;
        }
        int written = snprintf(at, kNumberRoom, "%.*f", precision, value);
        if (written <= 0)
            return at;
        return at + (static_cast<size_t>(written) < kNumberRoom ? static_cast<size_t>(written)
                                                                : kNumberRoom - 1);
    }

    // The text of Fixed(value, precision), formatted once for a number written several
    // times; Put(number) writes it.
    struct Number {
        char text[kNumberRoom];
        size_t length;
    };
    Number FixedText(double value, int precision) const {
        Number number;
        number.length = static_cast<size_t>(FixedAt(number.text, value, precision) - number.text);
        return number;
    }
    void Put(const Number &number) { Put(number.text, number.length); }

    // Room for `size` more bytes (at most the buffer's size), written by the caller from
    // the pointer returned; Advance then takes where it stopped. For pieces of text whose
    // longest form is known: one check for all of them.
    char *Room(size_t size) {
        Reserve(size);
        return End();
    }
    void Advance(char *end) { length_ = static_cast<size_t>(end - buffer_); }

    // Writes what has been collected (hands it to the sink); false when the stream
    // reported an error.
    bool Flush() {
        bool ok = true;
        if (sink_ != nullptr)
            buffer_ = length_ > 0 ? sink_->Hand(buffer_, length_) : buffer_;
        else
            ok = length_ == 0 || fwrite(buffer_, 1, length_, stream_) == length_;
        length_ = 0;
        return ok;
    }

  private:
    // A text longer than the buffer, after a Flush.
    void PutLong(const char *text, size_t length) {
        if (sink_ == nullptr) {
            fwrite(text, 1, length, stream_);
            return;
        }
        for (size_t done = 0; done < length;) {
            size_t piece = length - done < size_ ? length - done : size_;
            std::memcpy(buffer_, text + done, piece);
            length_ = piece;
            done += piece;
            Flush();
        }
    }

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

    FILE *stream_ = nullptr;
    TextSink *sink_ = nullptr;
    size_t size_;
    char *buffer_;
    size_t length_ = 0;
    bool numbersAsInC_;
};

} // namespace conversion

#endif
