// Devices that misbehave: noise, lines without framing, over-long lines, a flood that
// fills rxBuffer, and a port that hangs up in the middle of an exchange. The exchange
// must end within its time limits, keep the buffers intact and stay usable.
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    // Framing characters and prefixes the handlers react to, scattered through it.
    const char *bait[] = {
        "$PMTK182,8,", "$PZRV", "$PZRV1600,2,", "$GPRMC,", "$PMTK001,", "*", "\r\n", "$", "\n"};
    for (size_t i = 0; i + 16 < size; i += 97) {
        const char *b = bait[(i / 97) % (sizeof bait / sizeof bait[0])];
        bytes.replace(i, strlen(b), b);
    }
    return bytes;
}

std::string WithoutLineFeeds(std::string bytes) {
    for (char &c : bytes)
        if (c == '\n')
            c = 'n';
    return bytes;
}

// After the command: `noise` in pieces, a line end, then the answer the test waits for.
void SendNoiseThenAnswer(PtyPeer &p, const std::string &noise, int pieceDelayMs) {
    p.receive(1, 2000);
    p.sendSplit(noise, 4096, pieceDelayMs);
    p.send("\r\n");
    Pause(100);
    p.send(Sentence("PZRV1600,2,003FB000,HELLO"));
}

// A "$PZRV001,..." sentence (its handler gives 1) of exactly `total` bytes with CR LF.
std::string SentenceOfLength(size_t total) {
    std::string body = "PZRV001,";
    body.append(total - body.size() - 6, 'x');
    return Sentence(body);
}

} // namespace

struct NoiseCase {
    const char *name;
    int kind;
    friend void PrintTo(const NoiseCase &c, std::ostream *os) { *os << c.name; }
};

class NoiseTest : public EngineTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoiseTest, EndsWhenIdleAndLeavesTheSlotUsable) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    g_portChannels[kSlot].download.file = file;
    record().downloadFile = 1;
    record().logSize = 100;
    SetPacket("ABCD");
    peer.runScript([](PtyPeer &p) {
        if (!(GetParam().kind & kKindListen))
            p.receive(1, 2000);
        p.sendSplit(Noise(12000, 1234), 700, 5);
    });
    Exchange(GetParam().kind, 100, 300);
    EXPECT_LT(elapsedMs, 300 + kHangSlackMs + 500);
    EXPECT_LE(channel().rxCount, kRxBufferSize);
    EXPECT_EQ(channel().rxOffset, 0);
    peer.join();

    // The next exchange on the slot works as usual.
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.send(Sentence("PZRV1600,2,003FB000,HELLO"));
    });
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(record().replyData), "HELLO");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoiseTest,
    ::testing::Values(NoiseCase{"Checked20", 0x0020}, NoiseCase{"Stream", 0x8000},
                      NoiseCase{"Echo", 0x0001}, NoiseCase{"Ack40", 0x0040},
                      NoiseCase{"ListenChecked", 0x0620}, NoiseCase{"ListenStream", 0x8200},
                      NoiseCase{"ByteCount", 0x2000}, NoiseCase{"Acknowledgement", 0x0100}),
    [](const ::testing::TestParamInfo<NoiseCase> &info) { return info.param.name; });

TEST_F(EngineTest, LineOfExactlyTheLineBufferCapacityIsHandled) {
    std::string line = SentenceOfLength(kLineBufferSize - 1);
    peer.runScript([=](PtyPeer &p) {
        p.receive(1, 2000);
        p.send(line);
    });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(strlen(channel().lineBuffer), kLineBufferSize - 1);
}

TEST_F(EngineTest, LineLongerThanTheLineBufferIsDropped) {
    // Dropped whole, whatever its checksum: a verifying rule reports it as unverifiable,
    // and the sentence after it is still found.
    std::string line = SentenceOfLength(kLineBufferSize);
    peer.runScript([=](PtyPeer &p) {
        p.receive(1, 2000);
        p.send(line);
        Pause(100);
        p.send(Sentence("PZRV1600,2,003FB000,HELLO"));
    });
    memset(channel().lineBuffer, 'L', sizeof channel().lineBuffer);
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(record().replyAddress, 0x003FB000u);
    EXPECT_EQ(channel().lineBuffer[kLineBufferSize - 1], 'L') << "written past the sentence";
}

TEST_F(EngineTest, OverlongLineAloneEndsWithChecksumError) {
    peer.runScript([](PtyPeer &p) {
        p.receive(1, 2000);
        p.send(SentenceOfLength(20000));
    });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindChecked, 100, 300), PACKAGE_CHECKSUM_ERROR);
}

TEST_F(EngineTest, RunWithoutLineFeedThenASentence) {
    peer.runScript(
        [](PtyPeer &p) { SendNoiseThenAnswer(p, WithoutLineFeeds(Noise(20000, 99)), 10); });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(record().replyAddress, 0x003FB000u);
}

TEST_F(EngineTest, OverlongLoggerLineIsNotWrittenToTheDownload) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    g_portChannels[kSlot].download.file = file;
    record().downloadFile = 1;
    peer.runScript([](PtyPeer &p) {
        p.receive(1, 2000);
        p.send(LoggerLine("$PMTK", 0x400000, std::string(20000, 'A')));
        p.send(LoggerLine("$PMTK", 0x400000, "0102"));
    });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 182);
    EXPECT_EQ(Exchange(kKindStream, 100, 300), 1);
    fflush(file);
    EXPECT_EQ(ftell(file), 2);
}

TEST_F(EngineTest, FullBufferOfNoiseIsDroppedForSentenceRules) {
    peer.runScript([](PtyPeer &p) {
        SendNoiseThenAnswer(p, WithoutLineFeeds(Noise(kRxBufferSize + 7000, 5)), 5);
    });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(record().replyAddress, 0x003FB000u);
}

TEST_F(EngineTest, FullBufferUnderAnEchoEndsWhenTheDeviceIsQuiet) {
    SetPacket("ABCD");
    double lastByteAt = 0;
    peer.runScript([&](PtyPeer &p) {
        p.receive(1, 2000);
        p.sendSplit(Noise(kRxBufferSize + 3000, 6), 4096, 5);
        lastByteAt = MonotonicMilliseconds();
    });
    double cpuBefore = ProcessCpuMilliseconds();
    double start = MonotonicMilliseconds();
    EXPECT_EQ(Exchange(kKindEcho, 100, 400), 0);
    double cpu = ProcessCpuMilliseconds() - cpuBefore;
    peer.join();
    // Bytes that could not be read any more do not keep the exchange alive, nor busy.
    EXPECT_LT(start + elapsedMs - lastByteAt, 400 + kHangSlackMs);
    EXPECT_EQ(channel().rxCount, kRxBufferSize);
    EXPECT_LT(cpu, 0.25 * elapsedMs + 50);
}

// A device that goes away sends nothing more: the exchange ends as soon as the port
// reports the hang-up, not at the idle time, with the port area's general failure; what
// came before stays in rxBuffer.
TEST_F(EngineTest, HungUpPortEndsTheExchangeAtOnce) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.send("$PZRV997,0,ab");
        Pause(100);
        p.hangUp();
    });
    double cpuBefore = ProcessCpuMilliseconds();
    EXPECT_EQ(Exchange(kKindChecked, 100, 3000), ConnectComPort_ERROR);
    double cpu = ProcessCpuMilliseconds() - cpuBefore;
    EXPECT_GE(elapsedMs, 90);
    EXPECT_LT(elapsedMs, 2900) << "the exchange waited for the idle time";
    EXPECT_EQ(rxText(), "$PZRV997,0,ab");
    EXPECT_LT(cpu, 0.25 * elapsedMs + 20);
}

// Endless attempts do not ask a device that is gone again and again.
TEST_F(EngineTest, HungUpPortWithEndlessAttemptsEndsAtOnce) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.hangUp();
    });
    double cpuBefore = ProcessCpuMilliseconds();
    EXPECT_EQ(Exchange(kKindChecked, 5000, 200, -1), ConnectComPort_ERROR);
    double cpu = ProcessCpuMilliseconds() - cpuBefore;
    EXPECT_LT(elapsedMs, 4900) << "the exchange went on to the total time";
    EXPECT_LT(cpu, 0.25 * elapsedMs + 20);
}
