// Text conversion through the C locale's character set, and the download agent's path.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform_test_util.h"

namespace {

class LocaleScope {
  public:
    explicit LocaleScope(const char *name) {
        saved_ = setlocale(LC_CTYPE, nullptr);
        active_ = setlocale(LC_CTYPE, name) != nullptr;
    }
    ~LocaleScope() { setlocale(LC_CTYPE, saved_.c_str()); }
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

std::u16string Units(const ZentravWideChar *text) {
    return text == nullptr ? std::u16string(u"<null>") : std::u16string(text);
}

TEST(TextConversion, Utf8LocaleRoundTrip) {
    LocaleScope locale("C.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";
    struct Case {
        const char *narrow;
        std::u16string wide;
    } cases[] = {
        {"ABC", u"ABC"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},
        {"\xE6\xA1\x83\xE5\x9B\xAD", u"\u6843\u56ED"},
        {"\xF0\x9F\x8F\x8C", u"\U0001F3CC"}, // a surrogate pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.narrow);
        ZentravWideChar *wide = PlatformAnsiToUtf16(c.narrow);
        EXPECT_EQ(Units(wide), c.wide);
        char *narrow = PlatformUtf16ToAnsi(wide);
        ASSERT_NE(narrow, nullptr);
        EXPECT_STREQ(narrow, c.narrow);
        free(narrow);
        free(wide);
    }
}

TEST(TextConversion, FailuresAndEmptyTextGiveNull) {
    LocaleScope locale("C");
    ASSERT_TRUE(locale.active());
    ZentravWideChar *ascii = PlatformAnsiToUtf16("COM3");
    EXPECT_EQ(Units(ascii), u"COM3");
    free(ascii);
    // The C locale's set is ASCII: anything beyond it cannot be converted.
    EXPECT_EQ(PlatformAnsiToUtf16("Gr\xC3\xBC\xC3\x9F"
                                  "e"),
              nullptr);
    EXPECT_EQ(PlatformUtf16ToAnsi(u"\u00FC"), nullptr);
    EXPECT_EQ(PlatformAnsiToUtf16(""), nullptr);
    EXPECT_EQ(PlatformUtf16ToAnsi(u""), nullptr);
    EXPECT_EQ(PlatformAnsiToUtf16(nullptr), nullptr);
    EXPECT_EQ(PlatformUtf16ToAnsi(nullptr), nullptr);
}

TEST(TextConversion, InvalidInputGivesNull) {
    LocaleScope locale("C.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";
    EXPECT_EQ(PlatformAnsiToUtf16("bad \xC3"), nullptr);     // cut sequence
    EXPECT_EQ(PlatformAnsiToUtf16("bad \xFF\xFE"), nullptr); // not UTF-8
    const ZentravWideChar lone[] = {u'a', 0xD800, u'b', 0};  // unpaired surrogate
    EXPECT_EQ(PlatformUtf16ToAnsi(lone), nullptr);
}

TEST(TextConversion, LongTextIsConvertedWhole) {
    LocaleScope locale("C.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";
    std::u16string wide(5000, u'\u6843');
    char *narrow = PlatformUtf16ToAnsi(wide.c_str());
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(strlen(narrow), 15000u);
    ZentravWideChar *back = PlatformAnsiToUtf16(narrow);
    EXPECT_EQ(Units(back), wide);
    free(back);
    free(narrow);
}

struct AgentPathCase {
    const char *legend;
    const char *dlda;
    const char *dataHome;
    const char *home;
    const char *expected; // null: no path
};

TEST(DownloadAgentPath, OverrideThenPerUserDataFolder) {
    const AgentPathCase cases[] = {
        {"override", "/opt/agents/DA.bin", "/xdg", "/home/u", "/opt/agents/DA.bin"},
        {"empty override ignored", "", "/xdg", "/home/u", "/xdg/zentrav/DlDa.bin"},
        {"data home", nullptr, "/xdg", "/home/u", "/xdg/zentrav/DlDa.bin"},
        {"relative data home ignored", nullptr, "xdg", "/home/u",
         "/home/u/.local/share/zentrav/DlDa.bin"},
        {"home", nullptr, nullptr, "/home/u", "/home/u/.local/share/zentrav/DlDa.bin"},
    };
    for (const AgentPathCase &c : cases) {
        SCOPED_TRACE(c.legend);
        ScopedEnv dlda("ZENTRAV_DLDA", c.dlda);
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        char path[512] = {};
        ASSERT_TRUE(PlatformDownloadAgentPath(path, sizeof path));
        EXPECT_STREQ(path, c.expected);
    }
}

TEST(DownloadAgentPath, WithoutHomeTheAccountsFolderIsUsed) {
    ScopedEnv dlda("ZENTRAV_DLDA", nullptr);
    ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    char path[512] = {};
    if (!PlatformDownloadAgentPath(path, sizeof path))
        GTEST_SKIP() << "this account has no home folder";
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(strstr(path, "/.local/share/zentrav/DlDa.bin"), nullptr) << path;
    EXPECT_NE(strncmp(path, "/tmp/", 5), 0) << path;
}

TEST(DownloadAgentPath, TooSmallBufferGivesFalse) {
    ScopedEnv dlda("ZENTRAV_DLDA", "/a/rather/long/path/DlDa.bin");
    char path[8];
    EXPECT_FALSE(PlatformDownloadAgentPath(path, sizeof path));
    EXPECT_FALSE(PlatformDownloadAgentPath(nullptr, 0));
}

} // namespace
