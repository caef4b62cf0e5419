#include "output/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zentrav {

std::string FieldText(const void *field, size_t width) {
    const char *text = static_cast<const char *>(field);
    size_t length = 0;
    while (length < width && text[length] != '\0') {
        ++length;
    }
    return std::string(text, length);
}

namespace {

void AppendHex(std::string &out, unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

// The character of the UTF-8 sequence at text[at] and its length; 0 for a byte that begins
// none (a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t Utf8At(const std::string &text, size_t at, char32_t &character) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80   ? 1
                    : lead < 0xC2 ? 0
                    : lead < 0xE0 ? 2
                    : lead < 0xF0 ? 3
                    : lead < 0xF5 ? 4
                                  : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = lead & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    character = value;
    return length;
}

struct Range {
    char32_t first, last;
};

bool InRanges(char32_t c, const Range *ranges, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (c >= ranges[i].first && c <= ranges[i].last) {
            return true;
        }
    }
    return false;
}

// As terminals draw them, for the scripts names are written in: combining marks and
// zero-width characters take no column, East Asian wide and full-width ones two.
size_t ColumnsOf(char32_t c) {
    static const Range kNone[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05C7}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
        {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064},
        {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
    };
    static const Range kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
        {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    if (InRanges(c, kNone, sizeof kNone / sizeof kNone[0])) {
        return 0;
    }
    return InRanges(c, kWide, sizeof kWide / sizeof kWide[0]) ? 2 : 1;
}

// Calls piece(shown, columns) for each character of text as DisplayPath shows it.
template <typename Piece> void ForEachShown(const std::string &text, Piece piece) {
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        size_t length = Utf8At(text, at, c);
        if (length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            // A control character is escaped whole, a byte that is not UTF-8 alone.
            std::string hex;
            for (size_t i = 0; i < (length == 0 ? 1 : length); ++i) {
                AppendHex(hex, static_cast<unsigned char>(text[at + i]));
            }
            piece(hex, hex.size());
            at += length == 0 ? 1 : length;
            continue;
        }
        piece(text.substr(at, length), ColumnsOf(c));
        at += length;
    }
}

} // namespace

std::string Printable(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            AppendHex(out, c);
        }
    }
    return out;
}

std::string DisplayPath(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    ForEachShown(text, [&out](const std::string &shown, size_t) { out += shown; });
    return out;
}

size_t DisplayColumns(const std::string &text) {
    size_t columns = 0;
    ForEachShown(text, [&columns](const std::string &, size_t width) { columns += width; });
    return columns;
}

std::string FittedColumns(const std::string &text, size_t columns) {
    std::string out;
    size_t used = 0;
    bool cut = false;
    const size_t room = columns > 0 && DisplayColumns(text) > columns ? columns - 1 : columns;
    ForEachShown(text, [&](const std::string &shown, size_t width) {
        if (cut || used + width > room) {
            cut = true;
            return;
        }
        out += shown;
        used += width;
    });
    if (cut && columns > 0) {
        out += "\xE2\x80\xA6"; // …
        ++used;
    }
    return out + std::string(columns > used ? columns - used : 0, ' ');
}

std::optional<uint32_t> ParseUnsigned32(const std::string &text) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return std::nullopt;
    }
    int base = 10;
    const char *digits = text.c_str();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(digits, &end, base);
    if (errno != 0 || end == digits || *end != '\0' || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string Quoted(const std::string &path) {
    return "'" + DisplayPath(path) + "'";
}

std::string Counted(long count, const char *thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string SystemError() {
    return std::strerror(errno);
}

} // namespace zentrav
