// The GPX of the rounds: its exact bytes, and what gpsbabel reads back from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rounds/gpx.h"
#include "rounds_test_support.h"
#include "support/scratch.h"

using namespace zentrav;

namespace {

std::string GpxOf(const TimeZone &zone) {
    zentrav_test::ScratchDir folder;
    std::string bytes = RecordFileBytes(kRounds);
    RecordRounds rounds;
    EXPECT_EQ(ReadRounds(bytes.data(), bytes.size(), rounds), ReadStatus::kOk);
    FILE *out = std::fopen((folder / "r.gpx").c_str(), "wb");
    EXPECT_NE(out, nullptr);
    GpxWriter gpx(out);
    WriteRoundsGpx(rounds, zone, gpx);
    std::fclose(out);
    return zentrav_test::ReadFile(folder / "r.gpx");
}

std::string Shell(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    out = zentrav_test::ReadStream(pipe);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

} // namespace

TEST(Gpx, ExactBytes) {
    // expected/rounds_tokyo.gpx is what `zentrav convert --gpx --tz Asia/Tokyo` wrote
    // before GPX moved into this library, by zentrav 1.0.0.
    std::string expected = rounds_test::Expected("rounds_tokyo.gpx");
    std::string creator = "creator=\"zentrav 1.0.0\"";
    size_t at = expected.find(creator);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, creator.size(), "creator=\"zentrav " ZENTRAV_VERSION "\"");
    EXPECT_EQ(GpxOf(*FindTimeZone("Asia/Tokyo")), expected);
}

TEST(Gpx, ReadBackByGpsbabel) {
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gpsbabel missing (.ci/install-deps)";
    }
    zentrav_test::ScratchDir folder;
    ASSERT_TRUE(zentrav_test::WriteFile(folder / "r.gpx", GpxOf(TimeZone{})));
    // Waypoints: the usable entries (15 of 17), named by round, hole and stroke.
    std::string waypoints =
        Shell("gpsbabel -w -i gpx -f '" + folder / "r.gpx" + "' -o unicsv,utc=0 -F -");
    EXPECT_NE(waypoints.find("R1 H1 S2"), std::string::npos) << waypoints;
    EXPECT_NE(waypoints.find("R4 H4 S2"), std::string::npos) << waypoints;
    size_t lines = 0;
    for (char c : waypoints) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 1u + 15u) << waypoints; // the header and a line a waypoint
    // Tracks: one a round, with the day of its start in the title.
    std::string tracks = Shell("gpsbabel -t -i gpx -f '" + folder / "r.gpx" + "' -o gpx -F -");
    for (const char *title :
         {"Round 1, course 1001, 2024-05-01", "Round 2, course 1001, 2024-05-01",
          "Round 3, course 1001, 2024-05-02", "Round 4, course 2042, 2024-05-02"}) {
        EXPECT_NE(tracks.find(title), std::string::npos) << title;
    }
}
