// The progress display as a user sees it: a bar redrawn on a terminal with the bytes done
// of the bytes expected, the rate and the time left; nothing without a terminal or with
// --quiet.
#include <gtest/gtest.h>

#include <cstring>

#include "support/cli_runner.h"

namespace {

constexpr int kBarWidth = 30;

struct Drawn {
    std::string label;
    std::string bar;
    int percent;
    std::string rest; // after the percentage, up to the next \r or \n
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
        size_t restEnd = screen.find_first_of("\r\n", close + 6);
        Drawn drawn{
            screen.substr(at + 1, open - at - 1), screen.substr(open + 2, kBarWidth),
            std::stoi(screen.substr(close + 2, 3)),
            screen.substr(close + 6, restEnd == std::string::npos ? restEnd : restEnd - close - 6)};
        if (drawn.label.find_first_of("\r\n") == std::string::npos) {
            bars.push_back(drawn);
        }
    }
    return bars;
}

// "5.0/5.4 KiB" or "2.7 KiB of 5.4 KiB": the bytes done, in bytes as far as the text
// tells (one decimal of its unit).
double BytesDone(const std::string &rest) {
    std::string text = rest.substr(rest.find_first_not_of(' '));
    double value = std::stod(text);
    size_t unitAt = text.find(' ', text.find_first_of("/ "));
    std::string unit = text.substr(text.find_first_of("BKMG", unitAt));
    return value * (unit[0] == 'K' ? 1024.0 : unit[0] == 'M' ? 1048576.0 : 1.0);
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
    // Bytes done of the 5544 expected, rising with the bar; the rate and the time left
    // once there is a rate to tell.
    double before = -1;
    bool rate = false, left = false;
    for (const Drawn &drawn : bars) {
        EXPECT_TRUE(drawn.rest.find("/5.4 KiB") != std::string::npos ||
                    drawn.rest.find(" B of 5.4 KiB") != std::string::npos)
            << drawn.rest;
        double done = BytesDone(drawn.rest);
        EXPECT_GE(done, before) << drawn.rest;
        EXPECT_NEAR(done, 5544.0 * drawn.percent / 100, 0.06 * 1024) << drawn.rest;
        before = done;
        rate = rate || drawn.rest.find(" KiB/s") != std::string::npos;
        left = left || drawn.rest.find(" left") != std::string::npos;
        EXPECT_LE(drawn.label.size() + 2 + kBarWidth + 6 + drawn.rest.size(), 79u)
            << "the line fits the 80 columns: " << drawn.rest;
    }
    EXPECT_TRUE(rate) << run.out;
    EXPECT_TRUE(left) << run.out;
    EXPECT_EQ(bars.back().rest.substr(0, 12), " 5.4/5.4 KiB");
    // The finished bar's line is ended before the closing message.
    std::string full = "\rdownload [" + std::string(kBarWidth, '#') + "] 100% 5.4/5.4 KiB";
    size_t at = run.out.rfind(full);
    ASSERT_NE(at, std::string::npos) << run.out;
    size_t end = run.out.find('\n', at);
    EXPECT_EQ(run.out.compare(end, 12, "\ndownloaded "), 0) << run.out;
}

TEST(CliProgress, NothingWithoutATerminal) {
    ScratchDir folder;
    std::vector<std::string> args = kDownload;
    args.push_back(folder / "rounds.bin");
    RunResult run = RunZentrav(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "downloaded 5544 bytes to " + folder / "rounds.bin" + "\n");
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
    EXPECT_NE(run.out.find("\rflash 1/2 [" + std::string(kBarWidth, '#') + "] 100% 1000/1000 B"),
              std::string::npos)
        << run.out;
    for (const Drawn &drawn : bars) {
        EXPECT_NE(drawn.rest.find("/1000 B"), std::string::npos) << "each child's own bytes";
    }
}

} // namespace
