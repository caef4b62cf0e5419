// summary of the largest record files the tool takes: the JSON document is streamed, so
// memory stays near the file's size (it once took 4.5 GB for 24 MB). Only a blow-up is
// caught: the bounds are generous, and nothing is timed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "support/record_entries.h"
#include "support/scratch.h"

namespace {

constexpr long kEntries = 999999;

struct SummaryRun {
    int exitCode = -1;
    long long bytes = 0;     // written to standard output
    std::string head, tail;  // its first and last bytes
    long maxResidentKiB = 0; // of the child
};

SummaryRun Summary(const std::vector<std::string> &arguments) {
    int out[2];
    SummaryRun run;
    if (pipe(out) != 0) {
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv;
        std::string program = ZENTRAV_CLI_PATH;
        argv.push_back(&program[0]);
        std::vector<std::string> copy = arguments;
        for (std::string &argument : copy) {
            argv.push_back(&argument[0]);
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        if (run.head.size() < 64) {
            run.head.append(buffer, std::min<size_t>(64, static_cast<size_t>(n)));
        }
        run.tail = (run.tail + std::string(buffer, static_cast<size_t>(n)));
        if (run.tail.size() > 64) {
            run.tail.erase(0, run.tail.size() - 64);
        }
        run.bytes += n;
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKiB = usage.ru_maxrss;
    return run;
}

std::string LargeFile(bool oneEntryRounds) {
    std::string bytes;
    bytes.reserve((kEntries + 1) * 24);
    for (long i = 0; i < kEntries; ++i) {
        // One-entry rounds: every entry on another course than the one before. One hole:
        // every entry a stroke of hole 1.
        TestEntry entry{1714550400 + static_cast<int32_t>(i),
                        36.5f + (i % 100) * 1e-4f,
                        -121.9f,
                        1,
                        oneEntryRounds ? 1000 + static_cast<int32_t>(i % 2) : 1000,
                        1,
                        static_cast<uint8_t>(oneEntryRounds ? 1 : 1 + i % 200),
                        1};
        bytes += EntryBytes(entry);
    }
    bytes += std::string(24, '\xFF');
    return bytes;
}

#if defined(ZENTRAV_TEST_SANITIZED)
// The sanitizers' own memory (shadow, quarantine) comes on top.
constexpr long kAllowedKiB = 1024 * 1024;
#else
// A few times the file's 24 MB.
constexpr long kAllowedKiB = 4 * 24 * 1024;
#endif

} // namespace

TEST(LargeSummary, JsonOfAMillionRoundsOrOfOneLongHoleStaysSmall) {
    for (bool oneEntryRounds : {true, false}) {
        zentrav_test::ScratchDir folder;
        std::string path = folder / "large.bin";
        ASSERT_TRUE(zentrav_test::WriteFile(path, LargeFile(oneEntryRounds)));
        SummaryRun text = Summary({"summary", path});
        SummaryRun json = Summary({"summary", "--json", path});
        ASSERT_EQ(text.exitCode, 0);
        ASSERT_EQ(json.exitCode, 0);
        EXPECT_EQ(json.head.substr(0, 12), "{\n  \"file\": ");
        EXPECT_EQ(json.tail.substr(json.tail.size() - 22), "}\n      ]\n    }\n  ]\n}\n");
        std::string count = std::to_string(oneEntryRounds ? kEntries : 1) + " round";
        EXPECT_EQ(text.head.find(count), path.size() + 2) << text.head;
        EXPECT_LT(json.maxResidentKiB, kAllowedKiB) << "one-entry rounds: " << oneEntryRounds;
        // The text holds a hole's line of shots whole: a bound only against a blow-up.
        EXPECT_LT(text.maxResidentKiB, 3 * kAllowedKiB) << "one-entry rounds: " << oneEntryRounds;
        std::printf("one-entry rounds %d: text %ld KiB, JSON %ld KiB at most resident\n",
                    oneEntryRounds, text.maxResidentKiB, json.maxResidentKiB);
    }
}
