// Text of the user's on a terminal: names with accents as they are, control characters and
// bytes that are not UTF-8 escaped, and columns measured as a terminal draws them.
#include <gtest/gtest.h>

#include "output/text.h"

namespace {

using zentrav::DisplayColumns;
using zentrav::DisplayPath;
using zentrav::FittedColumns;

TEST(CliText, NamesPrintAsTextAndWhatCouldSteerATerminalIsEscaped) {
    struct Case {
        std::string text, shown;
        size_t columns;
    };
    const Case cases[] = {
        {"H\xC3\xB6sel", "H\xC3\xB6sel", 5},
        {"Golfclub H\xC3\xB6sel \xE2\x80\x93 S\xC3\xBC"
         "d",
         "Golfclub H\xC3\xB6sel \xE2\x80\x93 S\xC3\xBC"
         "d",
         20},
        // A combining diaeresis takes no column; CJK characters two each.
        {"Ho\xCC\x88sel", "Ho\xCC\x88sel", 5},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC", 4},
        // Control characters (C1 ones too) and bytes that are not UTF-8 are escaped.
        {"Red\x1B[31m", "Red\\x1B[31m", 11},
        {"a\xC2\x9B"
         "b",
         "a\\xC2\\x9Bb", 10},
        {"Caf\xE9", "Caf\\xE9", 7},
        {"\xC3", "\\xC3", 4},
        {"\xC0\xAF", "\\xC0\\xAF", 8},           // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", 12}, // a surrogate
        {"", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DisplayPath(c.text), c.shown);
        EXPECT_EQ(DisplayColumns(c.text), c.columns) << c.shown;
    }
}

TEST(CliText, ColumnsAreFittedByWhatTheTerminalShows) {
    struct Case {
        std::string text;
        size_t columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"H\xC3\xB6sel", 8, "H\xC3\xB6sel   "},
        {"H\xC3\xB6sel", 5, "H\xC3\xB6sel"},
        {"H\xC3\xB6sel Links", 6, "H\xC3\xB6sel\xE2\x80\xA6"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", 4, "\xE6\x9D\xB1\xE2\x80\xA6 "},
        {"Ho\xCC\x88sel Links", 4, "Ho\xCC\x88s\xE2\x80\xA6"},
        // An escape is never cut in two.
        {"Red\x1B[31m", 6, "Red\xE2\x80\xA6  "},
    };
    for (const Case &c : cases) {
        std::string fitted = FittedColumns(c.text, c.columns);
        EXPECT_EQ(fitted, c.fitted) << c.text;
        EXPECT_EQ(DisplayColumns(fitted), c.columns) << fitted;
    }
}

} // namespace
