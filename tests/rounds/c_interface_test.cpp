// The C interface from a C11 host (c_host.c): its checks pass, and what it wrote is the
// tool's own scorecards and GPX to the byte; and from threads sharing a handle.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ZentravRounds.h"

#include "support/files.h"
#include "support/rounds_fixture.h"
#include "support/scratch.h"

namespace {

std::string Expected(const std::string &name) {
    return zentrav_test::ReadFile(std::string(ZENTRAV_ROUNDS_EXPECTED) + "/" + name);
}

} // namespace

TEST(RoundsCInterface, AC11HostReadsRoundsScorecardsAndGpx) {
    zentrav_test::ScratchDir folder;
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds)));
    std::string command = std::string("'") + ZENTRAV_ROUNDS_C_HOST + "' '" + folder / "rounds.bin" +
                          "' '" + folder.path() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zentrav_test::ReadFile(folder / "rounds_utc.txt"), Expected("rounds_utc.txt"));
    EXPECT_EQ(zentrav_test::ReadFile(folder / "rounds_tokyo.json"), Expected("rounds_tokyo.json"));
    std::string gpx = zentrav_test::ReadFile(folder / "rounds.gpx");
    std::string expected = Expected("rounds_tokyo.gpx");
    // The creator names the version; the rest is the tool's GPX.
    EXPECT_EQ(gpx.substr(gpx.find("xmlns=")), expected.substr(expected.find("xmlns=")));
    // Nothing left beside it: no temporary file of the GPX export.
    EXPECT_EQ(zentrav_test::FolderEntries(folder.path()),
              (std::vector<std::string>{"rounds.bin", "rounds.gpx", "rounds_tokyo.json",
                                        "rounds_utc.txt"}));
}

// One handle, read by threads at once, each in its own zone: every scorecard is the one
// its zone gives alone.
TEST(RoundsCInterface, ThreadsShareAHandleInTheirOwnZones) {
    std::string bytes = RecordFileBytes(kRounds);
    ZentravRoundsFile *rounds = nullptr;
    ASSERT_EQ(ZentravRoundsOpenMemory(bytes.data(), bytes.size(), &rounds), ZENTRAV_ROUNDS_OK);
    const char *zones[] = {"Europe/Berlin", "Asia/Tokyo", "America/Los_Angeles", "UTC"};
    std::vector<std::string> alone;
    for (const char *zone : zones) {
        char *text = nullptr;
        ASSERT_EQ(ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "r.bin", zone, &text,
                                              nullptr),
                  ZENTRAV_ROUNDS_OK);
        alone.push_back(text);
        ZentravRoundsFree(text);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                char *text = nullptr;
                if (ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "r.bin", zones[i],
                                                &text, nullptr) != ZENTRAV_ROUNDS_OK ||
                    alone[i] != text) {
                    ++wrong;
                }
                ZentravRoundsFree(text);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(alone[0], alone[1]);
    ZentravRoundsClose(rounds);
}
