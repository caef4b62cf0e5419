#include "sim_framing.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

const char kHex[] = "0123456789ABCDEF";

// The digit's place in kHex, either case; -1 for any other character.
int HexDigit(char c) {
    const char *at =
        c != '\0' ? std::strchr(kHex, std::toupper(static_cast<unsigned char>(c))) : nullptr;
    return at != nullptr ? static_cast<int>(at - kHex) : -1;
}

} // namespace

uint8_t NmeaChecksum(std::string_view body) {
    uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<uint8_t>(c);
    return sum;
}

std::string MakeSentence(std::string_view body) {
    std::string s;
    s.reserve(body.size() + 6);
    s += '$';
    s.append(body);
    uint8_t sum = NmeaChecksum(body);
    s += '*';
    s += kHex[sum >> 4];
    s += kHex[sum & 0xF];
    s += "\r\n";
    return s;
}

bool FindCheckedSentence(std::string_view line, size_t &start, std::string_view &body) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() < 4 || line[line.size() - 3] != '*')
        return false;
    int high = HexDigit(line[line.size() - 2]);
    int low = HexDigit(line[line.size() - 1]);
    if (high < 0 || low < 0)
        return false;
    const size_t star = line.size() - 3;
    const uint8_t want = static_cast<uint8_t>(high << 4 | low);
    // The XOR from each "$" to the star, computed backwards in one pass.
    uint8_t suffix = 0;
    bool found = false;
    for (size_t i = star; i-- > 0;) {
        if (line[i] == '$' && suffix == want) {
            start = i;
            found = true; // keep going: the earliest "$" that checks wins
        }
        suffix ^= static_cast<uint8_t>(line[i]);
    }
    if (found)
        body = line.substr(start + 1, star - start - 1);
    return found;
}

std::vector<std::string_view> SplitFields(std::string_view body) {
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (;;) {
        size_t comma = body.find(',', from);
        if (comma == std::string_view::npos) {
            fields.push_back(body.substr(from));
            return fields;
        }
        fields.push_back(body.substr(from, comma - from));
        from = comma + 1;
    }
}

bool ParseHex32(std::string_view text, uint32_t &value) {
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

bool ParseDecimal(std::string_view text, long &value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 9)
        return false;
    long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

std::string Hex8(uint32_t value) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

void AppendHexBytes(std::string &out, const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
}

} // namespace sim
