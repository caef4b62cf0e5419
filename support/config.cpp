// Default ini keys: the version texts the host's tests of an M22 device compare against.
#include <cstddef>

#include "ZentravComm.h"

namespace {

constexpr int kKeysPerSection = 3;
// Long enough for every name of the table below with its terminating zero.
constexpr size_t kWideTextSize = 64;

struct DefaultSection {
    const char *name;
    int keyCount;
    const char *keys[kKeysPerSection];
    const char *values[kKeysPerSection];
};

// Written in this order: sections, then keys within a section.
constexpr DefaultSection kDefaultSections[] = {
    {"EXTRA_SETTING_M22MA",
     3,
     {"EXTRA_SETTING_CHECK_AP_M22MA", "EXTRA_SETTING_CHECK_BOOT_M22MA",
      "EXTRA_SETTING_CHECK_WAV_M22MA"},
     {"A1.00", "B1.00", "A1.00"}},
};

// The table is ASCII, so each byte is one UTF-16 code unit.
struct WideText {
    explicit WideText(const char *text) {
        size_t i = 0;
        for (; text[i] != '\0' && i + 1 < kWideTextSize; ++i)
            units[i] = static_cast<ZentravWideChar>(static_cast<unsigned char>(text[i]));
        units[i] = 0;
    }
    ZentravWideChar units[kWideTextSize];
};

} // namespace

// An exception thrown by the host's WriteString reaches the host as it was thrown (the
// interface exists only for C++ hosts); the keys after the failing one are not written.
extern "C" void CreateDefIni(ZentravIniFile *iniFile) {
    if (iniFile == nullptr)
        return;
    for (const DefaultSection &section : kDefaultSections) {
        WideText name(section.name);
        for (int key = 0; key < section.keyCount && key < kKeysPerSection; ++key) {
            WideText ident(section.keys[key]);
            WideText value(section.values[key]);
            iniFile->WriteString(name.units, ident.units, value.units);
        }
    }
}
