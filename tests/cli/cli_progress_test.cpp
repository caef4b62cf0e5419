// The progress display as a user sees it: a bar redrawn on a terminal, plain percentages
// otherwise, nothing with --quiet.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "cli_runner.h"

namespace {

constexpr int kBarWidth = 30;

struct Drawn {
    std::string label;
    std::string bar;
    int percent;
};

// Every "\rLABEL [BAR] NNN%" the program drew, in order.
std::vector<Drawn> BarsIn(const std::string &screen) {
    std::vector<Drawn> bars;
    std::regex pattern("\r([a-z0-9/ -]+) \\[([# ]{30})\\] ([ 0-9]{3})%");
    for (std::sregex_iterator it(screen.begin(), screen.end(), pattern), end; it != end; ++it) {
        bars.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3])});
    }
    return bars;
}

// The simulated device at 115200 baud takes long enough per line for several redraws.
const std::vector<std::string> kDownload = {"download", "--port", "sim"};

TEST(CliProgress, BarOnATerminal) {
    TempFolder folder;
    std::vector<std::string> args = kDownload;
    args.push_back(folder / "rounds.bin");
    RunResult run = RunZentravOnTerminal(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::vector<Drawn> bars = BarsIn(run.out);
    ASSERT_GE(bars.size(), 3u) << run.out;
    int previous = -1;
    for (const Drawn &drawn : bars) {
        EXPECT_EQ(drawn.label, "download");
        EXPECT_GT(drawn.percent, previous) << "redrawn only when the percentage rises";
        previous = drawn.percent;
        int filled = drawn.percent * kBarWidth / 100;
        EXPECT_EQ(drawn.bar, std::string(filled, '#') + std::string(kBarWidth - filled, ' '));
    }
    EXPECT_EQ(bars.back().percent, 100);
    // The finished bar's line is ended before the closing message.
    std::string full = "\rdownload [" + std::string(kBarWidth, '#') + "] 100%\n";
    EXPECT_NE(run.out.find(full + "downloaded "), std::string::npos) << run.out;
}

TEST(CliProgress, PlainPercentagesWithoutATerminal) {
    TempFolder folder;
    std::vector<std::string> args = kDownload;
    args.push_back(folder / "rounds.bin");
    RunResult run = RunZentrav(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    std::regex line("download: ([0-9]+)%\n");
    int previous = -1;
    int count = 0;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), line), end; it != end; ++it) {
        int percent = std::stoi((*it)[1]);
        EXPECT_EQ(percent % 10, 0);
        EXPECT_GT(percent, previous);
        previous = percent;
        ++count;
    }
    EXPECT_GE(count, 2) << run.err;
    EXPECT_EQ(previous, 100) << run.err;
}

TEST(CliProgress, NothingWhenQuiet) {
    TempFolder folder;
    for (bool terminal : {false, true}) {
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), kDownload.begin(), kDownload.end());
        args.push_back(folder / "rounds.bin");
        RunResult run = terminal ? RunZentravOnTerminal(args) : RunZentrav(args);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliProgress, OneBarPerChildFileWhenFlashing) {
    TempFolder folder;
    // Two children of 1000 bytes: eight chunks each, each child reported 0 to 100.
    std::string head(1184, '\0');
    std::string body;
    uint32_t offset = 1184;
    head[0] = 2;
    for (int i = 0; i < 2; ++i) {
        std::string data(1000, static_cast<char>(0x11 * (i + 1)));
        uint32_t sum = 0;
        for (unsigned char c : data) {
            sum += c;
        }
        uint32_t address = 0x08002000 + 0x1000 * static_cast<uint32_t>(i);
        uint32_t words[4] = {address, 1000, sum, 0};
        std::string descriptor(reinterpret_cast<const char *>(words), sizeof words);
        std::memcpy(&head[44 + 4 * i], &offset, 4);
        body += descriptor + data;
        offset += 1016;
    }
    WriteFileBytes(folder / "update.bin", head + body);
    RunResult run =
        RunZentravOnTerminal({"flash", "--port", "sim", "--baud", "921600", folder / "update.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::vector<Drawn> bars = BarsIn(run.out);
    ASSERT_FALSE(bars.empty()) << run.out;
    EXPECT_EQ(bars.front().label, "flash 1/2");
    EXPECT_EQ(bars.back().label, "flash 2/2");
    EXPECT_EQ(bars.back().percent, 100);
    EXPECT_NE(run.out.find("\rflash 1/2 [" + std::string(kBarWidth, '#') + "] 100%\n"),
              std::string::npos)
        << run.out;
}

} // namespace
