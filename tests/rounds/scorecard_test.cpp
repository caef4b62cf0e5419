// The scorecard's exact bytes, in memory and streamed from a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "rounds/scorecard.h"
#include "rounds_test_support.h"
#include "support/scratch.h"

using namespace zentrav;
using rounds_test::Expected;

namespace {

TimeZone Zone(const char *name) {
    std::optional<TimeZone> zone = FindTimeZone(name);
    EXPECT_TRUE(zone) << name;
    return zone.value_or(TimeZone{});
}

struct Case {
    const char *expected;
    const char *file;
    bool marker;
    ScorecardFormat format;
    const char *zone;
};

// The files under expected/ are what `zentrav summary` wrote before the scorecard moved
// into this library: rounds.bin is the fixture with its end marker, partial.bin its first
// three entries and five bytes.
const Case kCases[] = {
    {"rounds_utc.txt", "rounds.bin", true, ScorecardFormat::kText, "UTC"},
    {"rounds_tokyo.json", "rounds.bin", true, ScorecardFormat::kJson, "Asia/Tokyo"},
    {"partial_angeles.txt", "partial.bin", false, ScorecardFormat::kText, "America/Los_Angeles"},
    {"partial_utc.json", "partial.bin", false, ScorecardFormat::kJson, "UTC"},
};

std::string FileBytes(const Case &c) {
    if (c.marker) {
        return RecordFileBytes(kRounds);
    }
    std::vector<TestEntry> three(kRounds.begin(), kRounds.begin() + 3);
    return RecordFileBytes(three, false) + "\x01\x02\x03\x04\x05";
}

} // namespace

TEST(Scorecard, ExactBytesInMemoryAndStreamed) {
    for (const Case &c : kCases) {
        std::string bytes = FileBytes(c);
        ScorecardSource source{c.file, c.file, Zone(c.zone)};
        RecordRounds rounds;
        ASSERT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kOk);
        std::string inMemory;
        StringSink memorySink(inMemory);
        WriteScorecard(memorySink, c.format, source, rounds);
        EXPECT_EQ(inMemory, Expected(c.expected)) << c.expected;

        zentrav_test::ScratchDir folder;
        ASSERT_TRUE(zentrav_test::WriteFile(folder / c.file, bytes));
        FILE *file = std::fopen((folder / c.file).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string streamed;
        StringSink streamSink(streamed);
        EXPECT_EQ(StreamScorecard(file, streamSink, c.format, source), ReadStatus::kOk);
        std::fclose(file);
        EXPECT_EQ(streamed, inMemory) << c.expected;
    }
}

TEST(Scorecard, JsonIsLaidOutAsTheJsonLibraryDumpsIt) {
    // Names that need escaping, bytes that are not UTF-8, no rounds at all and many: the
    // streamed document is the library's dump(2) of itself.
    const std::string names[] = {"plain.bin", "tab\there \"quoted\" \\ back", "bad \xff\xfe utf-8",
                                 "caf\xc3\xa9.bin"};
    std::vector<std::string> files = {RecordFileBytes({}), RecordFileBytes(kRounds),
                                      RecordFileBytes(kRounds, false) + "\x01"};
    for (const std::string &name : names) {
        for (const std::string &bytes : files) {
            RecordRounds rounds;
            ASSERT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kOk);
            std::string text;
            StringSink sink(text);
            WriteScorecard(sink, ScorecardFormat::kJson, {name, name, Zone("Europe/Berlin")},
                           rounds);
            nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
            EXPECT_EQ(parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                      text);
        }
    }
}

TEST(Scorecard, EmptyFile) {
    RecordRounds rounds;
    ASSERT_EQ(ReadRounds("", 0, rounds), ReadStatus::kOk);
    std::string text;
    StringSink sink(text);
    WriteScorecard(sink, ScorecardFormat::kText, {"empty.bin", "empty.bin", TimeZone{}}, rounds);
    EXPECT_EQ(text, "empty.bin: 0 rounds, 0 positions; times in UTC\n"
                    "\n"
                    "No end marker: the file ends after the last complete entry.\n");
}
