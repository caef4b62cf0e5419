// The exchange operations of the POSIX platform on a real pseudo-terminal: writing,
// waiting for input, reading, purging, and a peer that hangs up or stops the flow.
// Time bounds here only catch hangs and spinning; they are generous for loaded machines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ZentravComm.h"
#include "platform/platform.h"
#include "support/pty_peer.h"

namespace {

constexpr int kSuccess = 1;

class ExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, flow(), &handle),
                  kSuccess);
    }
    void TearDown() override {
        peer.requestStop();
        peer.join();
        ComportWrapDisconnect(handle);
    }
    virtual bool flow() const { return false; }

    // Waits until at least `count` bytes are queued (the pty delivers asynchronously).
    bool WaitQueued(uint32_t count) {
        double deadline = MonotonicMilliseconds() + 2000;
        while (PlatformQueuedBytes(handle) < count)
            if (MonotonicMilliseconds() > deadline)
                return false;
        return true;
    }

    PtyPeer peer;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    PlatformPortState state{};
};

TEST_F(ExchangeTest, WaitReturnsSoonAfterAByteArrives) {
    peer.runScript([](PtyPeer &p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        p.send("$");
    });
    EXPECT_FALSE(PlatformArmReceive(handle, &state)) << "a character reported before one came";
    double start = MonotonicMilliseconds();
    ASSERT_TRUE(PlatformWaitReceive(handle, &state, 5000));
    double waited = MonotonicMilliseconds() - start;
    EXPECT_LT(waited, 1500) << "the wait did not end at the arrival";
    char byte = 0;
    EXPECT_EQ(PlatformRead(handle, &state, &byte, 1), 1u);
    EXPECT_EQ(byte, '$');
}

TEST_F(ExchangeTest, WaitReportsBytesAlreadyQueued) {
    ASSERT_TRUE(peer.send("queued"));
    ASSERT_TRUE(WaitQueued(6));
    PlatformArmReceive(handle, &state);
    double start = MonotonicMilliseconds();
    EXPECT_TRUE(PlatformWaitReceive(handle, &state, 5000));
    EXPECT_LT(MonotonicMilliseconds() - start, 1000);
}

TEST_F(ExchangeTest, QuietLineWaitsOutTheLimit) {
    PlatformArmReceive(handle, &state);
    double start = MonotonicMilliseconds();
    EXPECT_FALSE(PlatformWaitReceive(handle, &state, 300));
    double waited = MonotonicMilliseconds() - start;
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 3000);
}

TEST_F(ExchangeTest, HungUpPeerNeitherEndsTheWaitEarlyNorSpins) {
    peer.hangUp();
    double cpuBefore = ProcessCpuMilliseconds();
    double start = MonotonicMilliseconds();
    int returned = 0;
    while (MonotonicMilliseconds() - start < 1000) {
        PlatformArmReceive(handle, &state);
        double turn = MonotonicMilliseconds();
        EXPECT_FALSE(PlatformWaitReceive(handle, &state, 200));
        EXPECT_GE(MonotonicMilliseconds() - turn, 190);
        ++returned;
    }
    EXPECT_LE(returned, 6);
    EXPECT_LT(ProcessCpuMilliseconds() - cpuBefore, 300) << "the wait spun on the hang-up";
    char buffer[16];
    EXPECT_EQ(PlatformRead(handle, &state, buffer, sizeof buffer), 0u);
    EXPECT_EQ(PlatformQueuedBytes(handle), 0u);
}

TEST_F(ExchangeTest, ReadTakesOnlyWhatIsWaitingAndNeverBlocks) {
    char buffer[64];
    double start = MonotonicMilliseconds();
    EXPECT_EQ(PlatformRead(handle, &state, buffer, sizeof buffer), 0u);
    EXPECT_LT(MonotonicMilliseconds() - start, 1000);

    ASSERT_TRUE(peer.send("$PMTK001,604,3*32\r\n"));
    ASSERT_TRUE(WaitQueued(19));
    EXPECT_EQ(PlatformQueuedBytes(handle), 19u);
    EXPECT_EQ(PlatformRead(handle, &state, buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "$PMTK");
    EXPECT_EQ(PlatformQueuedBytes(handle), 14u);
    EXPECT_EQ(PlatformRead(handle, &state, buffer, sizeof buffer), 14u);
    EXPECT_EQ(std::string(buffer, 14), "001,604,3*32\r\n");
}

TEST_F(ExchangeTest, PurgeDiscardsQueuedInput) {
    ASSERT_TRUE(peer.send(std::string(100, 'x')));
    ASSERT_TRUE(WaitQueued(100));
    EXPECT_TRUE(PlatformPurge(handle));
    EXPECT_EQ(PlatformQueuedBytes(handle), 0u);
    ASSERT_TRUE(peer.send("y"));
    ASSERT_TRUE(WaitQueued(1));
    char byte = 0;
    EXPECT_EQ(PlatformRead(handle, &state, &byte, 1), 1u);
    EXPECT_EQ(byte, 'y');
}

TEST_F(ExchangeTest, WriteSendsEveryByteUnchanged) {
    // Larger than the terminal's buffers, with every byte value: the write has to wait for
    // room, and raw mode must pass CR, LF, XON, XOFF and NUL through.
    std::string packet;
    for (int i = 0; i < 40000; ++i)
        packet += static_cast<char>(i * 7 % 256);
    std::string received;
    peer.runScript([&](PtyPeer &p) { received = p.receive(packet.size(), 10000); });
    EXPECT_EQ(PlatformWrite(handle, &state, packet.data(), static_cast<uint32_t>(packet.size())),
              packet.size());
    PlatformFlush(handle, &state);
    peer.join();
    EXPECT_TRUE(received == packet) << "received " << received.size() << " bytes";
}

TEST_F(ExchangeTest, WriteToAPeerThatStopsReadingIsBounded) {
    std::string flood(1 << 20, 'z');
    double start = MonotonicMilliseconds();
    uint32_t written =
        PlatformWrite(handle, &state, flood.data(), static_cast<uint32_t>(flood.size()));
    PlatformFlush(handle, &state);
    EXPECT_LT(MonotonicMilliseconds() - start, 5000);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, flood.size());
}

TEST_F(ExchangeTest, WriteAfterHangUpReturns) {
    peer.hangUp();
    double start = MonotonicMilliseconds();
    uint32_t written = PlatformWrite(handle, &state, "abc", 3);
    PlatformFlush(handle, &state);
    EXPECT_LT(MonotonicMilliseconds() - start, 5000);
    EXPECT_EQ(written, 0u);
}

class FlowControlTest : public ExchangeTest {
  protected:
    bool flow() const override { return true; }
};

TEST_F(FlowControlTest, XoffHoldsOutputUntilXon) {
    ASSERT_TRUE(peer.send("\x13"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double start = MonotonicMilliseconds();
    EXPECT_EQ(PlatformWrite(handle, &state, "held", 4), 0u);
    EXPECT_LT(MonotonicMilliseconds() - start, 5000);
    EXPECT_EQ(peer.receive(4, 100), "");

    ASSERT_TRUE(peer.send("\x11"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(PlatformWrite(handle, &state, "sent", 4), 4u);
    EXPECT_EQ(peer.receive(4, 2000), "sent");
    // The flow characters steer the line; they are not data.
    EXPECT_EQ(PlatformQueuedBytes(handle), 0u);
}

TEST(PlatformTime, TickAndSleepAgree) {
    uint32_t start = PlatformTick();
    PlatformSleep(50);
    uint32_t elapsed = PlatformTick() - start;
    EXPECT_GE(elapsed, 49u);
    EXPECT_LT(elapsed, 2000u);
}

} // namespace
