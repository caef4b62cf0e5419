// The host's ini file on disk, kept line by line: a key that is written changes its own
// line only (or adds one), so comments, unknown lines, spacing and line ends stay as the
// user left them. Texts are kept as UTF-8 bytes.
#include "output/ini_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "os/os.h"

struct IniFileOnDisk::State {
    std::string signature;          // a UTF-8 byte order mark, kept
    std::vector<std::string> lines; // without their ends
    std::vector<std::string> ends;  // "\r\n", "\n", or "" for a last line without one
    std::string newline = "\n";     // for added lines: the file's own
    bool loaded = true;
    std::string problem;
};

namespace {

void AppendUtf8(std::string &out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// An ini file of a host is a few KiB; a larger file is something else.
constexpr long kMaxIniBytes = 1024 * 1024;

std::string Trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "[NAME]" gives NAME; anything else "" (and false).
bool SectionOf(const std::string &line, std::string &name) {
    std::string text = Trimmed(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    name = Trimmed(text.substr(1, text.size() - 2));
    return true;
}

bool IsComment(const std::string &line) {
    std::string text = Trimmed(line);
    return !text.empty() && (text[0] == ';' || text[0] == '#');
}

// "KEY = VALUE": the key's name and where its value starts.
bool KeyOf(const std::string &line, std::string &name, size_t &valueAt) {
    if (IsComment(line))
        return false;
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    name = Trimmed(line.substr(0, equals));
    if (name.empty())
        return false;
    valueAt = line.find_first_not_of(" \t", equals + 1);
    if (valueAt == std::string::npos)
        valueAt = line.size();
    return true;
}

} // namespace

std::string Utf16ToUtf8(const ZentravWideChar *text) {
    std::string out;
    if (text == nullptr)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
            unit = 0xFFFD;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

IniFileOnDisk::IniFileOnDisk(std::string path) : path_(std::move(path)), state_(new State) {
    // Only a regular file is read (a device would never end); anything else starts empty,
    // as a missing file does.
    struct stat info;
    if (stat(path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    if (info.st_size > kMaxIniBytes) {
        state_->loaded = false;
        state_->problem = "it is larger than " + std::to_string(kMaxIniBytes) + " bytes";
        return;
    }
    FILE *file = zentrav::os::OpenFile(path_, "rb");
    if (file == nullptr) {
        state_->loaded = false;
        state_->problem = "it cannot be read";
        return;
    }
    std::string bytes;
    char buffer[8192];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 &&
           bytes.size() <= static_cast<size_t>(kMaxIniBytes))
        bytes.append(buffer, got);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || bytes.size() > static_cast<size_t>(kMaxIniBytes)) {
        state_->loaded = false;
        state_->problem = "it cannot be read";
        return;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        state_->signature = bytes.substr(0, 3);
        bytes.erase(0, 3);
    }
    // Text only: a record file or a log would be replaced by a few keys.
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            state_->loaded = false;
            state_->problem = "it holds binary bytes (byte " + std::to_string(c) + " at offset " +
                              std::to_string(i + state_->signature.size()) + "), not ini text";
            return;
        }
    }
    bool newlineSeen = false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string line =
            bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string ending = end == std::string::npos ? "" : "\n";
        if (!line.empty() && line.back() == '\r' && !ending.empty()) {
            line.pop_back();
            ending = "\r\n";
        }
        if (!newlineSeen && !ending.empty()) {
            state_->newline = ending;
            newlineSeen = true;
        }
        state_->lines.push_back(line);
        state_->ends.push_back(ending);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    bool anySection = false, anyContent = false;
    for (const std::string &line : state_->lines) {
        std::string name;
        if (SectionOf(line, name))
            anySection = true;
        else if (!Trimmed(line).empty() && !IsComment(line))
            anyContent = true;
    }
    if (anyContent && !anySection) {
        state_->loaded = false;
        state_->problem = "it has no [section], not ini text";
    }
}

IniFileOnDisk::~IniFileOnDisk() = default;

bool IniFileOnDisk::Loaded() const {
    return state_->loaded;
}

const std::string &IniFileOnDisk::Problem() const {
    return state_->problem;
}

void IniFileOnDisk::WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                                const ZentravWideChar *value) {
    std::string sectionText = Utf16ToUtf8(section);
    std::string identText = Utf16ToUtf8(ident);
    std::string valueText = Utf16ToUtf8(value);
    std::vector<std::string> &lines = state_->lines;
    std::vector<std::string> &ends = state_->ends;
    auto insert = [this, &lines, &ends](size_t at, const std::string &line) {
        // The line before gets an end of its own if it had none (the file's last).
        if (at > 0 && ends[at - 1].empty())
            ends[at - 1] = state_->newline;
        lines.insert(lines.begin() + static_cast<long>(at), line);
        ends.insert(ends.begin() + static_cast<long>(at), state_->newline);
    };
    bool inSection = false;
    size_t lastOfSection = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionOf(lines[i], name)) {
            if (inSection)
                break;
            inSection = SameName(name, sectionText);
            lastOfSection = i;
            continue;
        }
        if (!inSection)
            continue;
        size_t valueAt;
        if (KeyOf(lines[i], name, valueAt) && SameName(name, identText)) {
            // Only the value changes; its spacing and any text after stay the key's own.
            if (Trimmed(lines[i].substr(valueAt)) != valueText)
                lines[i] = lines[i].substr(0, valueAt) + valueText;
            return;
        }
        if (!Trimmed(lines[i]).empty())
            lastOfSection = i;
    }
    std::string line = identText + " = " + valueText;
    if (inSection) {
        insert(lastOfSection + 1, line);
        return;
    }
    // A new section at the end, after a blank line when the file holds something.
    bool blankBefore = !lines.empty() && !Trimmed(lines.back()).empty();
    if (blankBefore)
        insert(lines.size(), "");
    insert(lines.size(), "[" + sectionText + "]");
    insert(lines.size(), line);
}

std::string IniFileOnDisk::ReadString(const std::string &section, const std::string &ident,
                                      const std::string &fallback) const {
    bool inSection = false;
    for (const std::string &line : state_->lines) {
        std::string name;
        size_t valueAt;
        if (SectionOf(line, name))
            inSection = SameName(name, section);
        else if (inSection && KeyOf(line, name, valueAt) && SameName(name, ident))
            return Trimmed(line.substr(valueAt));
    }
    return fallback;
}

bool IniFileOnDisk::Save() {
    return SaveTo(path_);
}

bool IniFileOnDisk::SaveTo(const std::string &path) {
    // A file that could not be read is not replaced by the few keys held in memory.
    if (!state_->loaded)
        return false;
    FILE *file = zentrav::os::OpenFile(path, "wb");
    if (file == nullptr)
        return false;
    std::string text = state_->signature;
    for (size_t i = 0; i < state_->lines.size(); ++i)
        text += state_->lines[i] + state_->ends[i];
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    written = fflush(file) == 0 && written;
    written = ferror(file) == 0 && written;
    return fclose(file) == 0 && written;
}
