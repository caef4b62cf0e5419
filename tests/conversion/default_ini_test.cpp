// Default ini keys, through a recording ini object and through the CLI's ini file on disk.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "output/ini_file.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

struct Call {
    std::string section, ident, value;
    bool operator==(const Call &other) const {
        return section == other.section && ident == other.ident && value == other.value;
    }
};

std::ostream &operator<<(std::ostream &out, const Call &call) {
    return out << "[" << call.section << "] " << call.ident << "=" << call.value;
}

class RecordingIni : public ZentravIniFile {
  public:
    void WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                     const ZentravWideChar *value) override {
        calls.push_back({Utf16ToUtf8(section), Utf16ToUtf8(ident), Utf16ToUtf8(value)});
        if (throwOnCall == calls.size())
            throw std::runtime_error("ini file is read-only");
    }
    std::vector<Call> calls;
    size_t throwOnCall = 0;
};

const std::vector<Call> kDefaults = {
    {"EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_AP_M22MA", "A1.00"},
    {"EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_BOOT_M22MA", "B1.00"},
    {"EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_WAV_M22MA", "A1.00"},
};

TEST(CreateDefIniTest, WritesTheThreeKeysInOrderEveryTime) {
    RecordingIni ini;
    CreateDefIni(&ini);
    EXPECT_EQ(kDefaults, ini.calls);
    CreateDefIni(&ini);
    std::vector<Call> twice = kDefaults;
    twice.insert(twice.end(), kDefaults.begin(), kDefaults.end());
    EXPECT_EQ(twice, ini.calls);
    CreateDefIni(nullptr); // no object: nothing happens
}

// The host's exception reaches the host; the keys after the failing one are not written.
TEST(CreateDefIniTest, ExceptionFromTheHostPassesThrough) {
    RecordingIni ini;
    ini.throwOnCall = 2;
    EXPECT_THROW(CreateDefIni(&ini), std::runtime_error);
    EXPECT_EQ(2u, ini.calls.size());
}

TEST(IniFileOnDiskTest, KeepsWhatTheFileHolds) {
    ScratchDir dir;
    std::string path = dir.file("zentrav.ini");
    WriteFile(path, "; host settings\n"
                    "[Window]\n"
                    "Left=10\n"
                    "\n"
                    "[extra_setting_m22ma]\n"
                    "EXTRA_SETTING_CHECK_AP_M22MA=A0.99\n"
                    "Other=kept\n");
    {
        IniFileOnDisk ini(path);
        ASSERT_TRUE(ini.Loaded());
        CreateDefIni(&ini);
        ASSERT_TRUE(ini.Save());
    }
    IniFileOnDisk reread(path);
    EXPECT_EQ("10", reread.ReadString("Window", "Left"));
    EXPECT_EQ("kept", reread.ReadString("EXTRA_SETTING_M22MA", "Other"));
    EXPECT_EQ("A1.00", reread.ReadString("EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_AP_M22MA"));
    EXPECT_EQ("B1.00", reread.ReadString("EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_BOOT_M22MA"));
    EXPECT_EQ("A1.00", reread.ReadString("EXTRA_SETTING_M22MA", "EXTRA_SETTING_CHECK_WAV_M22MA"));
    std::string text = ReadFile(path);
    EXPECT_NE(std::string::npos, text.find("; host settings"));
    EXPECT_LT(text.find("[Window]"), text.find("EXTRA_SETTING_CHECK_BOOT_M22MA"));
}

TEST(IniFileOnDiskTest, NewFile) {
    ScratchDir dir;
    std::string path = dir.file("new.ini");
    IniFileOnDisk ini(path);
    EXPECT_TRUE(ini.Loaded());
    CreateDefIni(&ini);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ("[EXTRA_SETTING_M22MA]\n"
              "EXTRA_SETTING_CHECK_AP_M22MA = A1.00\n"
              "EXTRA_SETTING_CHECK_BOOT_M22MA = B1.00\n"
              "EXTRA_SETTING_CHECK_WAV_M22MA = A1.00\n",
              ReadFile(path));
}

TEST(IniFileOnDiskTest, WideTextsBecomeUtf8) {
    ScratchDir dir;
    std::string path = dir.file("wide.ini");
    IniFileOnDisk ini(path);
    const ZentravWideChar section[] = {u'S', u'\u00E9', 0};
    const ZentravWideChar ident[] = {u'k', 0};
    // A letter beyond the basic plane (a surrogate pair) and an unpaired surrogate.
    const ZentravWideChar value[] = {0xD83D, 0xDE00, u'-', 0xDC00, 0};
    ini.WriteString(section, ident, value);
    ASSERT_TRUE(ini.Save());
    IniFileOnDisk reread(path);
    EXPECT_EQ("\xF0\x9F\x98\x80-\xEF\xBF\xBD", reread.ReadString("S\xC3\xA9", "k"));
    EXPECT_EQ("", Utf16ToUtf8(nullptr));
}

TEST(IniFileOnDiskTest, SaveReportsFailure) {
    ScratchDir dir;
    IniFileOnDisk unreachable(dir.file("no-such-folder/x.ini"));
    CreateDefIni(&unreachable);
    EXPECT_FALSE(unreachable.Save());

    if (FileExists("/dev/full")) {
        IniFileOnDisk full("/dev/full");
        CreateDefIni(&full);
        EXPECT_FALSE(full.Save());
    }
}

} // namespace
