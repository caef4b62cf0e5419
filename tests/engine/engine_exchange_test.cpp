// Exchanges as a host sees them: what goes on the wire, when WriteToCom returns, how
// attempts and time limits combine, and that waiting keeps the message pump running.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A device that hears commands and never answers.
void CountCommandsUntilStopped(PtyPeer &p, std::atomic<int> &commands) {
    // Counts line ends: under load a line can come back in two pieces when the read's
    // deadline falls inside it.
    while (!p.stopRequested())
        for (char c : p.receiveLine(100))
            if (c == '\n')
                ++commands;
}

std::atomic<int> g_pumpCalls{0};
void CountingPump() {
    ++g_pumpCalls;
}

} // namespace

TEST_F(EngineTest, WritesTheSentenceBytesExactly) {
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    std::string wire;
    peer.runScript([&](PtyPeer &p) { wire = p.receiveLine(2000); });
    Exchange(kKindChecked, 300, 300);
    peer.join();
    EXPECT_EQ(wire, Sentence("PZRV1600,2,003FB000"));
}

TEST_F(EngineTest, WritesABinaryPacketWithZeroBytesExactly) {
    std::string packet;
    for (int i = 0; i < 137; ++i)
        packet.push_back(static_cast<char>(i * 7));
    packet[3] = '\0';
    packet[64] = '\n';
    SetPacket(packet);
    std::string wire;
    peer.runScript([&](PtyPeer &p) {
        wire = p.receive(packet.size(), 2000);
        p.send(wire);
    });
    EXPECT_EQ(Exchange(kKindEcho, 1500, 1500), 1);
    peer.join();
    EXPECT_EQ(wire, packet);
}

TEST_F(EngineTest, ReturnsAtOnceWhenTheAwaitedSentenceComes) {
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.send(Sentence("PZRV1600,2,003FB000,HELLO"));
    });
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
    EXPECT_EQ(record().replyAddress, 0x003FB000u);
    EXPECT_STREQ(reinterpret_cast<const char *>(record().replyData), "HELLO");
}

TEST_F(EngineTest, SentenceBehindTheAwaitedOneStaysUnhandled) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    std::string second = Sentence("PZRV997,0,abc,def,ghi");
    peer.runScript([=](PtyPeer &p) {
        p.receiveLine(2000);
        p.send(Sentence("PZRV1600,2,003FB000,HELLO") + second);
    });
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(record().identityText1[0], '\0');
    EXPECT_EQ(rxText(), second);
}

TEST_F(EngineTest, StreamHandlesEveryLineAndEndsOnlyWhenIdle) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    g_portChannels[kSlot].download.file = file;
    record().downloadFile = 1;
    CreateNMEAPkt(kSlot, "$PZRV%03d,%d,%08X,%x*", 182, 7, 0x00400000, 12);
    std::string stream =
        LoggerLine("$PMTK", 0x400000, "00FF10") + LoggerLine("$PZRV", 0x400003, "A1B2C3") +
        LoggerLine("$PMTK", 0x400006, "DEADBEEF") + LoggerLine("$PMTK", 0x40000A, "0102");
    double lastByteAt = 0;
    peer.runScript([&](PtyPeer &p) {
        p.receiveLine(2000);
        // Lines cut at odd places, several per read and one split over reads.
        p.sendSplit(stream, 23, 30);
        lastByteAt = MonotonicMilliseconds();
    });
    double start = MonotonicMilliseconds();
    EXPECT_EQ(Exchange(kKindStream, 100, 400), 1);
    peer.join();
    EXPECT_GE(start + elapsedMs - lastByteAt, 350) << "ended before the line was idle";

    fflush(file);
    rewind(file);
    unsigned char bytes[32] = {0};
    size_t n = fread(bytes, 1, sizeof bytes, file);
    const unsigned char expected[] = {0x00, 0xFF, 0x10, 0xA1, 0xB2, 0xC3,
                                      0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
    ASSERT_EQ(n, sizeof expected);
    EXPECT_EQ(memcmp(bytes, expected, n), 0);
}

TEST_F(EngineTest, StreamEndingInAPartialLineGivesZero) {
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.send(LoggerLine("$PMTK", 0x400000, "00FF10") + "$PMTK182,8,004");
    });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 182);
    EXPECT_EQ(Exchange(kKindStream, 100, 300), 0);
    EXPECT_EQ(rxText(), "$PMTK182,8,004");
}

TEST_F(EngineTest, ZeroAttemptsSendNothingAndLastTheTotalTime) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(kKindChecked, 600, 100, 0), 0);
    EXPECT_GE(elapsedMs, 590);
    EXPECT_LT(elapsedMs, 600 + kHangSlackMs);
    EXPECT_EQ(peer.receiveFor(100), "");
}

TEST_F(EngineTest, NegativeAttemptsRepeatUntilAnAnswer) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    std::atomic<int> commands{0};
    peer.runScript([&](PtyPeer &p) {
        while (commands < 3 && !p.stopRequested()) {
            if (p.receiveLine(200).empty())
                continue;
            if (++commands == 3)
                p.send(Sentence("PZRV997,0,abc,def,ghi"));
        }
    });
    EXPECT_EQ(Exchange(kKindChecked, 5000, 150, static_cast<int>(0xFFFF0000u)), 1);
    peer.join();
    EXPECT_EQ(commands.load(), 3);
    EXPECT_EQ(memcmp(record().identityText1, "abc", 3), 0);
}

TEST_F(EngineTest, NegativeAttemptsStopAtTheTotalTime) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    std::atomic<int> commands{0};
    peer.runScript([&](PtyPeer &p) { CountCommandsUntilStopped(p, commands); });
    EXPECT_EQ(Exchange(kKindChecked, 800, 150, -1), 0);
    EXPECT_GE(elapsedMs, 790);
    EXPECT_LT(elapsedMs, 800 + 150 + kHangSlackMs);
    peer.requestStop();
    peer.join();
    EXPECT_GE(commands.load(), 3);
}

TEST_F(EngineTest, UsedUpAttemptsSleepOutTheTotalTime) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    std::atomic<int> commands{0};
    peer.runScript([&](PtyPeer &p) { CountCommandsUntilStopped(p, commands); });
    g_pumpCalls = 0;
    RegisterMessagePump(CountingPump);
    double cpuBefore = ProcessCpuMilliseconds();
    EXPECT_EQ(Exchange(kKindChecked, 1000, 100, 2 * kOneAttempt), 0);
    double cpu = ProcessCpuMilliseconds() - cpuBefore;
    EXPECT_GE(elapsedMs, 990);
    peer.requestStop();
    peer.join();
    EXPECT_EQ(commands.load(), 2);
    // The pump keeps running after the attempts, about every 20 ms; the bound only shows
    // that it is not left out for whole seconds.
    EXPECT_GE(g_pumpCalls.load(), 15);
    EXPECT_LT(cpu, 0.5 * elapsedMs); // a spinning wait takes a whole core
}

// Every attempt starts on a receive buffer that reads zero throughout, whatever earlier
// attempts and raw reads (those of a memory read) left in it.
TEST_F(EngineTest, EveryAttemptStartsOnAClearedReceiveBuffer) {
    auto clearBeyondCount = [this] {
        const PortChannel &c = channel();
        for (uint32_t i = c.rxCount; i < kRxBufferSize; ++i)
            if (c.rxBuffer[i] != 0)
                return ::testing::AssertionFailure()
                       << "byte " << i << " is " << int(c.rxBuffer[i]);
        return ::testing::AssertionSuccess();
    };
    // A long line without an end fills the first 3000 bytes and fails.
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        p.send(std::string(3000, 'n'));
    });
    EXPECT_EQ(Exchange(kKindChecked, 100, 300), 0);
    peer.join();
    EXPECT_EQ(3000u, channel().rxCount);
    // A raw read far into the buffer, as the memory read does it.
    peer.runScript([](PtyPeer &p) { p.send(std::string(500, 'r')); });
    peer.join();
    usleep(50000);
    EXPECT_EQ(500u, PlatformRead(handle, &channel(), channel().rxBuffer + 20000, 500));

    std::string packet(137, 'e');
    SetPacket(packet);
    peer.runScript([&](PtyPeer &p) { p.send(p.receive(packet.size(), 2000)); });
    EXPECT_EQ(Exchange(kKindEcho, 1500, 1500), 1);
    peer.join();
    EXPECT_EQ(packet, rxText());
    EXPECT_TRUE(clearBeyondCount());
}

TEST_F(EngineTest, NoReplyEndsAfterTheTotalTime) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(kKindChecked, 1000, 200), 0);
    EXPECT_GE(elapsedMs, 990);
    EXPECT_LT(elapsedMs, 1000 + 200 + kHangSlackMs);
}

TEST_F(EngineTest, OneAttemptLastsAtLeastTheIdleTime) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(kKindChecked, 100, 500), 0);
    EXPECT_GE(elapsedMs, 495);
    EXPECT_LT(elapsedMs, 500 + kHangSlackMs);
}

TEST_F(EngineTest, EveryByteRestartsTheIdleTimer) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        // Never a whole sentence, but something every 150 ms for 750 ms.
        p.sendSplit("$PZRV997,0,a", 2, 150);
    });
    EXPECT_EQ(Exchange(kKindChecked, 2000, 400), 0);
    EXPECT_GE(elapsedMs, 750 + 390);
}

TEST_F(EngineTest, ADeviceThatNeverStopsTalkingEndsTheAttemptAfterTotalAndIdleTime) {
    // Position output or noise more often than the idle time, and never the answer.
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(2000);
        while (!p.stopRequested() && p.send(Sentence("GPRMC,,V,,,,,,,,,,N")))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    EXPECT_EQ(Exchange(kKindChecked, 300, 400), 0);
    EXPECT_GE(elapsedMs, 300 + 400 - 10);
    EXPECT_LT(elapsedMs, 300 + 400 + 1000);
}

struct ListenCase {
    const char *name;
    int kind;
    friend void PrintTo(const ListenCase &c, std::ostream *os) { *os << c.name; }
};

class ListenOnlyTest : public EngineTest, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(ListenOnlyTest, SendsNothing) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(GetParam().kind, 300, 150), 0);
    EXPECT_EQ(peer.receiveFor(100), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ListenOnlyTest,
    ::testing::Values(ListenCase{"Listen", 0x0200}, ListenCase{"ListenChecked", 0x0220},
                      ListenCase{"ValidFix", 0x0600}, ListenCase{"ListenEcho", 0x0201},
                      ListenCase{"ListenStream", 0x8200}),
    [](const ::testing::TestParamInfo<ListenCase> &info) { return info.param.name; });

TEST_F(EngineTest, ListenAloneHandsNoSentenceToAHandler) {
    peer.runScript([](PtyPeer &p) { p.send(Sentence("PZRV997,0,abc,def,ghi")); });
    EXPECT_EQ(Exchange(kKindListen, 300, 300), 0);
    EXPECT_EQ(record().identityText1[0], '\0');
    EXPECT_EQ(record().replyCommand, 0);
}

TEST_F(EngineTest, ListenReceivesBytesQueuedBeforeTheExchange) {
    // No purge without a transmission: what the device already sent counts.
    ASSERT_TRUE(
        peer.send(Sentence("GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E")));
    Pause(50);
    EXPECT_EQ(Exchange(kKindListen | kKindValidFix, 1000, 1000), 1);
    EXPECT_LT(elapsedMs, 900);
}

TEST_F(EngineTest, SilentWaitKeepsThePumpRunningWithoutBurningTheProcessor) {
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    g_pumpCalls = 0;
    RegisterMessagePump(CountingPump);
    double cpuBefore = ProcessCpuMilliseconds();
    EXPECT_EQ(Exchange(kKindChecked, 100, 1000), 0);
    double cpu = ProcessCpuMilliseconds() - cpuBefore;
    // About 50 calls at one per 20 ms turn; loosely bounded for busy machines.
    EXPECT_GE(g_pumpCalls.load(), 20);
    EXPECT_LT(cpu, 0.5 * elapsedMs); // a spinning wait takes a whole core
}

TEST_F(EngineTest, AcknowledgementFieldsAreClearedAtEachAttempt) {
    record().ackCommand = 604;
    record().ackSubCommand = 3;
    record().ackFlag = 3;
    record().replyCommand = 55;
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(kKindChecked, 100, 100), 0);
    EXPECT_EQ(record().ackCommand, 0);
    EXPECT_EQ(record().ackSubCommand, 0);
    EXPECT_EQ(record().ackFlag, 0);
    EXPECT_EQ(record().replyCommand, 55);
}

TEST_F(EngineTest, SlotOutsideTheTablesFailsAtOnce) {
    double start = MonotonicMilliseconds();
    EXPECT_EQ(WriteToCom(PortAndFamily(64, 0), kOneAttempt, kKindChecked, 1000, 1000, handle), 0);
    EXPECT_EQ(WriteToCom(PortAndFamily(-1, 0), kOneAttempt, kKindChecked, 1000, 1000, handle), 0);
    EXPECT_LT(MonotonicMilliseconds() - start, 500);
    EXPECT_EQ(peer.receiveFor(100), "");
}
