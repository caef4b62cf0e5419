// What a host reaches without a device: exported data, the ANSI code page conversions and
// the default ini keys through a host's own ini-file class.
#include "wintest.h"

#include <cstring>
#include <cwchar>

namespace wintest {
namespace {

// Data exports are imported through the DLL's import table (no copy in the host).
void ExportedData(Session &) {
    WT_CHECK_EQ(std::string(mMessageStr[API_SUCCESS]), std::string("API_SUCCESS"));
    WT_CHECK_EQ(std::string(mMessageStr[ConnectComPort_CREATE_COMPORT_FAIL]),
                std::string("ConnectComPort_CREATE_COMPORT_FAIL"));
    WT_CHECK_EQ(std::string(mMessageStr[UPDATE_GPS_DA_START_CMD_FAIL]),
                std::string("UPDATE_GPS_DA_START_CMD_FAIL"));
    WT_CHECK_EQ(ConnectComport::MAX_COM_NUMBER, 256);
    WT_CHECK_EQ(ConnectComport::COMPORT_STATUS_SIZE, 32);
    WT_CHECK_EQ(safe_atoi("1234"), 1234);
    WT_CHECK_EQ(GetLastIndexOf("a\\b\\c", '\\'), 3);
}

std::wstring SystemWide(const char *text) {
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], units);
    wide.resize(wcslen(wide.c_str()));
    return wide;
}

std::string Hex(const std::wstring &text) {
    std::string out;
    for (wchar_t unit : text) {
        char part[8];
        snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(unit));
        out += part;
    }
    return out;
}

// Both directions use the ANSI code page, whatever the functions' names say; the buffers
// come from the library's heap and go back through FreeConvertedText.
void AnsiCodePageConversions(Session &) {
    const char *samples[] = {"M22 golf", "Caf\xE9 \xA3 18", "x"};
    for (const char *sample : samples) {
        ZentravWideChar *wide = utf8_to_wchar(sample);
        if (!WT_CHECK(wide != nullptr))
            continue;
        WT_CHECK_EQ(Hex(wide), Hex(SystemWide(sample)));
        char *narrow = wchar_to_utf8(wide);
        if (WT_CHECK(narrow != nullptr))
            WT_CHECK_EQ(std::string(narrow), std::string(sample));
        FreeConvertedText(narrow);
        FreeConvertedText(wide);
    }
    WT_CHECK(utf8_to_wchar("") == nullptr);
    const ZentravWideChar empty[] = {0};
    WT_CHECK(wchar_to_utf8(empty) == nullptr);
    WT_CHECK(utf8_to_wchar(nullptr) == nullptr);
}

// A host's ini file as a C++ class of its own, called across the DLL boundary.
class RecordingIni : public ZentravIniFile {
  public:
    void WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                     const ZentravWideChar *value) override {
        calls.push_back(std::wstring(section) + L"|" + ident + L"|" + value);
    }
    std::vector<std::wstring> calls;
};

void DefaultIniKeys(Session &) {
    RecordingIni ini;
    CreateDefIni(&ini);
    const std::wstring expected[] = {
        L"EXTRA_SETTING_M22MA|EXTRA_SETTING_CHECK_AP_M22MA|A1.00",
        L"EXTRA_SETTING_M22MA|EXTRA_SETTING_CHECK_BOOT_M22MA|B1.00",
        L"EXTRA_SETTING_M22MA|EXTRA_SETTING_CHECK_WAV_M22MA|A1.00",
    };
    if (!WT_CHECK_EQ(ini.calls.size(), size_t{3}))
        return;
    for (size_t i = 0; i < 3; ++i)
        WT_CHECK(ini.calls[i] == expected[i]);
}

} // namespace

const Scenario kHelperScenarios[] = {
    {"helpers.exported_data", ExportedData},
    {"helpers.ansi_code_page", AnsiCodePageConversions},
    {"helpers.default_ini_keys", DefaultIniKeys},
};
const size_t kHelperScenarioCount = sizeof kHelperScenarios / sizeof kHelperScenarios[0];

} // namespace wintest
