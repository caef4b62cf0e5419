// The progress display as a user sees it: a bar redrawn on a terminal, plain percentages
// otherwise, nothing with --quiet.
#include <gtest/gtest.h>

#include <cstring>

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
    for (size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
        size_t open = screen.find(" [", at);
        size_t close = open == std::string::npos ? open : open + 2 + kBarWidth;
        if (close == std::string::npos || close + 6 > screen.size() || screen[close] != ']' ||
            screen[close + 1] != ' ' || screen[close + 5] != '%') {
            continue;
        }
        Drawn drawn{screen.substr(at + 1, open - at - 1), screen.substr(open + 2, kBarWidth),
                    std::stoi(screen.substr(close + 2, 3))};
        if (drawn.label.find_first_of("\r\n") == std::string::npos) {
            bars.push_back(drawn);
        }
    }
    return bars;
}

// The percentages of the "LABEL: N%" lines, in order.
std::vector<int> PercentLines(const std::string &text, const std::string &label) {
    std::vector<int> percents;
    std::string prefix = label + ": ";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() && line.back() == '%') {
            percents.push_back(std::stoi(line.substr(prefix.size())));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return percents;
}

// The simulated device at 115200 baud takes long enough per line for several redraws.
const std::vector<std::string> kDownload = {"download", "--port", "sim"};

TEST(CliProgress, BarOnATerminal) {
    ScratchDir folder;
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
    ScratchDir folder;
    std::vector<std::string> args = kDownload;
    args.push_back(folder / "rounds.bin");
    RunResult run = RunZentrav(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    int previous = -1;
    int count = 0;
    for (int percent : PercentLines(run.err, "download")) {
        EXPECT_EQ(percent % 10, 0);
        EXPECT_GT(percent, previous);
        previous = percent;
        ++count;
    }
    EXPECT_GE(count, 2) << run.err;
    EXPECT_EQ(previous, 100) << run.err;
}

TEST(CliProgress, NothingWhenQuiet) {
    ScratchDir folder;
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
    ScratchDir folder;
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
    WriteFile(folder / "update.bin", head + body);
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
