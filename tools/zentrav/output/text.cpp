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

std::string Escaped(const std::string &text, bool keepHighBytes) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 0x20 && c < 0x7F) || (keepHighBytes && c >= 0x80)) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

std::string Printable(const std::string &text) {
    return Escaped(text, false);
}
std::string DisplayPath(const std::string &text) {
    return Escaped(text, true);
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
