// What zentrav refuses so that a lying device, another user's link or an unlucky input
// cannot damage the device or a file: erase-rounds past the record area, links planted in
// shared folders, partial downloads that changed, outputs that are the input, a large
// standard input, a multi-output convert that fails half way, a full disk.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_fixtures.h"
#include "cli_runner.h"
#include "support/sim_process.h"

namespace {

using cli_fixtures::kMorning;

const std::vector<TestEntry> kRound = {
    {kMorning, 35.5f, 139.25f, 1, 1001, 1, 1, 1},
    {kMorning + 60, 35.501f, 139.251f, 1, 1001, 1, 2, 2},
    {kMorning + 600, 35.51f, 139.26f, 1, 1001, 2, 1, 1},
};

std::vector<std::string> OnSim(std::vector<std::string> args) {
    for (const char *word : {"--port", "sim", "--baud", "921600"}) {
        args.push_back(word);
    }
    return args;
}

// The text column of the rows the host sent, joined ("." for bytes that are not text).
std::string HostText(const std::string &trace) {
    std::string text;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        std::string row = trace.substr(start, end == std::string::npos ? end : end - start);
        size_t bar = row.find('|');
        if (row.find(" host> ") != std::string::npos && bar != std::string::npos) {
            size_t last = row.rfind('|');
            text += row.substr(bar + 1, last > bar ? last - bar - 1 : 0);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return text;
}

// --- erase-rounds -------------------------------------------------------------------------

struct LyingLength {
    const char *reported;
    const char *said;
};

class CliEraseRoundsBound : public ::testing::TestWithParam<LyingLength> {};

TEST_P(CliEraseRoundsBound, ALengthPastTheRecordAreaErasesNothing) {
    ScratchDir folder;
    std::string trace = folder / "trace.txt";
    RunResult run = RunZentrav(OnSim({"erase-rounds", "--yes", "--sim-arg=--recorded-length",
                                      std::string("--sim-arg=") + GetParam().reported,
                                      "--sim-arg=--trace=" + trace}));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.err, std::string("zentrav: erase-rounds failed: the device reports ") +
                           GetParam().said +
                           " bytes of recorded rounds, more than its record area of 4194304 "
                           "bytes (0x00400000 to 0x007FFFFF); nothing was erased\n");
    std::string sent = HostText(ReadFile(trace));
    EXPECT_NE(sent.find("$PZRV182,2,8"), std::string::npos) << sent; // it asked the length
    EXPECT_EQ(sent.find("$PZRV1600,0,"), std::string::npos) << sent; // and erased nothing
    EXPECT_EQ(ReadFile(trace).find("mode boot-rom"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CliEraseRoundsBound,
                         ::testing::Values(LyingLength{"0xFFFFFFFF", "4294967295 (0xFFFFFFFF)"},
                                           LyingLength{"0x400001", "4194305 (0x00400001)"}));

} // namespace
