// The host's ini file on disk, kept with SimpleIni.
#include "ini_file.h"

#include <cerrno>
#include <cstdio>
#include <utility>

// Texts are kept as UTF-8 bytes: no wide-character form of SimpleIni, and so none of the
// conversion libraries it would need. Debian's header holds its template bodies behind
// SI_IMPLEMENTATION; this file instantiates what it uses, so no library is linked.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

struct IniFileOnDisk::State {
    CSimpleIniA ini{true /* UTF-8 */, false /* one value per key */, false};
    bool loaded = true;
    bool hadSignature = false;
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

bool StartsWithSignature(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char head[3] = {};
    size_t got = fread(head, 1, sizeof head, file);
    fclose(file);
    return got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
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
    errno = 0;
    SI_Error result = state_->ini.LoadFile(path_.c_str());
    if (result == SI_FILE && errno == ENOENT)
        return; // a new file
    state_->loaded = result >= 0;
    state_->hadSignature = StartsWithSignature(path_);
}

IniFileOnDisk::~IniFileOnDisk() = default;

bool IniFileOnDisk::Loaded() const {
    return state_->loaded;
}

void IniFileOnDisk::WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                                const ZentravWideChar *value) {
    std::string sectionText = Utf16ToUtf8(section);
    std::string identText = Utf16ToUtf8(ident);
    std::string valueText = Utf16ToUtf8(value);
    state_->ini.SetValue(sectionText.c_str(), identText.c_str(), valueText.c_str());
}

std::string IniFileOnDisk::ReadString(const std::string &section, const std::string &ident,
                                      const std::string &fallback) const {
    const char *value = state_->ini.GetValue(section.c_str(), ident.c_str(), nullptr);
    return value != nullptr ? std::string(value) : fallback;
}

bool IniFileOnDisk::Save() {
    return SaveTo(path_);
}

bool IniFileOnDisk::SaveTo(const std::string &path) {
    // A file that could not be read is not replaced by the few keys held in memory.
    if (!state_->loaded)
        return false;
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = state_->ini.SaveFile(file, state_->hadSignature) >= 0;
    written = fflush(file) == 0 && written;
    written = ferror(file) == 0 && written;
    return fclose(file) == 0 && written;
}
