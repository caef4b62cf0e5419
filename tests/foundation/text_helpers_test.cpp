// Field cutting, number conversion and searching as the reply handlers use them.
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/gettoken.h"

namespace {

constexpr int kWhole = INT_MIN; // length: the whole text

struct TokenCase {
    std::string text;
    int length;
    int tokenSize;
    bool found;
    std::string token; // as a NUL-terminated string
    int tokenLength;
};

TEST(GetToken, CutsAtTheFirstSeparatorOfTheSet) {
    const TokenCase cases[] = {
        // The comma, first in the set, wins although a star stands before it.
        {"12*34,5", kWhole, 128, true, "12*34", 5},
        {"3*32\r\n", kWhole, 128, true, "3", 1},
        {"1600,2,003FB000*3C", kWhole, 128, true, "1600", 4},
        {",x", kWhole, 128, true, "", 0},
        {"ab,c", 2, 128, false, "", 0}, // the comma lies beyond the length
        {"32\r\n", kWhole, 128, false, "", 0},
        {"", 0, 128, false, "", 0},
        // Too long for the buffer: cut, but the full length is reported.
        {"abcdef,x", kWhole, 4, true, "abc", 6},
        {std::string(300, 'x') + ",", kWhole, 128, true, std::string(127, 'x'), 300},
        {"abc,", kWhole, 1, true, "", 3},
        // A zero byte in the text does not end the search.
        {std::string("ab\0c,d", 6), kWhole, 128, true, "ab", 4},
    };
    for (const TokenCase &c : cases) {
        char token[512];
        memset(token, '#', sizeof token);
        int tokenLength = -99;
        int length = c.length == kWhole ? static_cast<int>(c.text.size()) : c.length;
        bool found = GetToken(c.text.data(), length, token, c.tokenSize, &tokenLength, ",*");
        EXPECT_EQ(found, c.found) << c.text;
        EXPECT_EQ(tokenLength, c.tokenLength) << c.text;
        // Not found: the buffer is untouched. Found: the token and its zero byte, and
        // nothing at or past tokenSize.
        int written = c.found ? std::min(c.tokenLength + 1, c.tokenSize) : 0;
        if (c.found) {
            EXPECT_EQ(std::string(token), c.token) << c.text;
        }
        for (size_t i = static_cast<size_t>(written); i < sizeof token; ++i)
            ASSERT_EQ(token[i], '#') << c.text << " at " << i;
    }
}

TEST(GetToken, NothingWrittenForAZeroSizedBuffer) {
    char token[4] = {'k', 'e', 'e', 'p'};
    int tokenLength = -1;
    EXPECT_TRUE(GetToken("ab,c", 4, token, 0, &tokenLength, ",*"));
    EXPECT_EQ(tokenLength, 2);
    EXPECT_EQ(std::string(token, 4), "keep");
}

TEST(SafeAtoi, RemovesCommasAndConvertsLikeAtol) {
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"1,234", 1234},
        {",5", 5},
        {"1,,2", 12},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"  42x", 42},
        {" , -1,2", -12},
        {"+8", 8},
        {"0x1F", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe_atoi(c.text), c.value) << c.text;
    EXPECT_EQ(safe_atoi(nullptr), 0);
}

TEST(SafeAtoi, LongTextsAreConvertedWhole) {
    EXPECT_EQ(safe_atoi((std::string(5000, ',') + "77").c_str()), 77);
    EXPECT_EQ(safe_atoi((std::string(300, ' ') + "5").c_str()), 5);
    EXPECT_EQ(safe_atoi(("1" + std::string(255, ',') + "2").c_str()), 12); // at the limit
}

TEST(SafeAtof, RemovesCommasAndConvertsLikeStrtod) {
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"1,234.5", 1234.5}, {"3.25", 3.25}, {" -0.5e2", -50.0}, {"2447.0637", 2447.0637},
        {"abc", 0.0},        {"", 0.0},      {".5", 0.5},        {"7,", 7.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(safe_atof(c.text), c.value) << c.text;
    EXPECT_EQ(safe_atof(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(safe_atof(("0." + std::string(2000, '0') + "1e2001").c_str()), 1.0);
}

// Selects a locale whose decimal point is a comma for LC_NUMERIC; builds one with
// localedef when none is installed. False when that is not possible here.
bool SelectDecimalCommaLocale() {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (setlocale(LC_NUMERIC, name) != nullptr)
            return strcmp(localeconv()->decimal_point, ",") == 0;
    char folder[] = "/tmp/zentrav-locale-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    std::string command =
        std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    bool built = std::system(command.c_str()) == 0;
    setenv("LOCPATH", folder, 1);
    bool selected = built && setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::system((std::string("rm -rf ") + folder).c_str());
    return selected && strcmp(localeconv()->decimal_point, ",") == 0;
}

// A host that selects the user's locale must still read the device's ".".
TEST(SafeAtof, IgnoresTheHostsDecimalComma) {
    std::string previous = setlocale(LC_NUMERIC, nullptr);
    if (!SelectDecimalCommaLocale()) {
        setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma available";
    }
    double value = safe_atof("2447.0637");
    double grouped = safe_atof("1,234.5");
    setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_DOUBLE_EQ(value, 2447.0637);
    EXPECT_DOUBLE_EQ(grouped, 1234.5);
}

TEST(SafeSscanf, GivesOneWhateverWasConverted) {
    int first = -1, second = -1;
    EXPECT_EQ(safe_sscanf("x", "%d", &first), 1);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(safe_sscanf("12 34", "%d %d", &first, &second), 1);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, 34);
    first = -1;
    EXPECT_EQ(safe_sscanf(nullptr, "%d", &first), 0);
    EXPECT_EQ(first, -1);
}

TEST(FindChar, SearchesTheWholeLengthAcrossZeroBytes) {
    const struct {
        std::string buffer;
        int value;
        int length;
        int index; // -1: not found
    } cases[] = {
        {"$A*41", '*', kWhole, 2},
        {std::string("ab\0c*", 5), '*', kWhole, 4},
        {std::string("ab\0c*", 5), 0, kWhole, 2}, // the zero byte itself
        {"abc*", '*', 3, -1},
        {"abc*", '*', 0, -1},
        {"abc*", '*', -5, -1},
        {"a\xE9", 0xE9, kWhole, 1},
        {"a\xE9", -23, kWhole, 1}, // the same byte as a signed char
        {"a*b*", '*', kWhole, 1},
    };
    for (const auto &c : cases) {
        int length = c.length == kWhole ? static_cast<int>(c.buffer.size()) : c.length;
        const char *found = FindChar(c.buffer.data(), c.value, length);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.buffer.data()), c.index)
            << c.buffer;
        EXPECT_EQ(GetIndexOf(c.buffer.data(), c.value, length), c.index) << c.buffer;
    }
    EXPECT_EQ(GetIndexOf(nullptr, '*', 10), -1);
    EXPECT_EQ(FindChar(nullptr, '*', 10), nullptr);
}

TEST(FindChar, UnterminatedBufferIsReadOnlyWithinLength) {
    static const char bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(FindChar(bytes, '*', sizeof bytes), nullptr);
}

TEST(FindSubstring, FindsWholeOccurrencesWithinCount) {
    const struct {
        std::string buffer;
        const char *text;
        unsigned count;
        int index;
    } cases[] = {
        {"ab\r\ncd", "\r\n", 6, 2}, {std::string("a\0b\r\n", 5), "\r\n", 5, 3},
        {"abc\r\n", "\r\n", 4, -1}, // only its first byte lies within count
        {"abc\r\n", "\r\n", 5, 3},  {"abc", "", 3, 0},
        {"abc", "", 0, 0},          {"abc", "c", 0, -1},
        {"abc", "x", 3, -1},        {"aab", "ab", 3, 1},
        {"\r\r\n", "\r\n", 3, 1},   {"ab", "abc", 2, -1},
    };
    for (const auto &c : cases) {
        const char *found = FindSubstring(c.buffer.data(), c.text, c.count);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.buffer.data()), c.index)
            << c.buffer << " / " << c.text << " / " << c.count;
    }
    EXPECT_EQ(FindSubstring(nullptr, "\r\n", 10), nullptr);
}

TEST(GetLastIndexOf, FindsTheLastOccurrence) {
    EXPECT_EQ(GetLastIndexOf("a.b.c", '.'), 3);
    EXPECT_EQ(GetLastIndexOf("a.b.c", 'x'), -1);
    EXPECT_EQ(GetLastIndexOf("a.b.c", 0), 5);
    EXPECT_EQ(GetLastIndexOf("", 0), 0);
    EXPECT_EQ(GetLastIndexOf("C:\\dir\\file.bin", '\\'), 6);
    EXPECT_EQ(GetLastIndexOf(nullptr, '.'), -1);
}

TEST(FileSize, GivesTheSizeAndRewinds) {
    FILE *empty = tmpfile();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(FileSize(empty), 0);
    EXPECT_EQ(ftell(empty), 0);
    fclose(empty);

    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite("12345", 1, 5, file);
    fseek(file, 2, SEEK_SET);
    EXPECT_EQ(FileSize(file), 5);
    EXPECT_EQ(ftell(file), 0);
    EXPECT_EQ(fgetc(file), '1');
    fclose(file);

    EXPECT_EQ(FileSize(nullptr), -1);
}

TEST(TextConversion, EmptyAndNullTextsGiveNull) {
    EXPECT_EQ(utf8_to_wchar(""), nullptr);
    EXPECT_EQ(utf8_to_wchar(nullptr), nullptr);
    const ZentravWideChar empty[] = {0};
    EXPECT_EQ(wchar_to_utf8(empty), nullptr);
    EXPECT_EQ(wchar_to_utf8(nullptr), nullptr);
    FreeConvertedText(nullptr);
}

TEST(TextConversion, RoundTripsTheHostsText) {
    ZentravWideChar *wide = utf8_to_wchar("Course 7.bin");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(wide)), u"Course 7.bin");
    char *narrow = wchar_to_utf8(wide);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "Course 7.bin");
    FreeConvertedText(wide);
    FreeConvertedText(narrow);
}

} // namespace
