// The test-side peer itself: bytes pass unchanged both ways, splits arrive as separate
// writes, a hang-up is visible on the slave, scripts are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "support/pty_peer.h"

namespace {

std::string ReadSlave(int fd, size_t count, int timeoutMs) {
    std::string out;
    double deadline = MonotonicMilliseconds() + timeoutMs;
    while (out.size() < count && MonotonicMilliseconds() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            break;
    }
    return out;
}

} // namespace

TEST(PtyPeer, PassesBytesUnchangedBothWays) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    int fd = peer.openSlave();
    ASSERT_GE(fd, 0);
    std::string binary("\r\n\0\x03\x11\x13\x7f\xff$A*00\r\n", 14);
    ASSERT_TRUE(peer.send(binary));
    EXPECT_EQ(ReadSlave(fd, binary.size(), 2000), binary);
    ASSERT_EQ(write(fd, binary.data(), binary.size()), static_cast<ssize_t>(binary.size()));
    EXPECT_EQ(peer.receive(binary.size(), 2000), binary);
    EXPECT_EQ(peer.receivedTotal(), binary.size());
    close(fd);
}

TEST(PtyPeer, SplitSendsPauseBetweenChunks) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    int fd = peer.openSlave();
    ASSERT_GE(fd, 0);
    double start = MonotonicMilliseconds();
    ASSERT_TRUE(peer.sendSplit("abcdef", 2, 50));
    EXPECT_GE(MonotonicMilliseconds() - start, 95);
    EXPECT_EQ(ReadSlave(fd, 6, 2000), "abcdef");
    close(fd);
}

TEST(PtyPeer, ReceiveLineStopsAtTheLineFeed) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    int fd = peer.openSlave();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "one\r\ntwo", 8), 8);
    EXPECT_EQ(peer.receiveLine(1000), "one\r\n");
    EXPECT_EQ(peer.receiveFor(100), "two");
    close(fd);
}

TEST(PtyPeer, HangUpIsSeenOnTheSlave) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    int fd = peer.openSlave();
    ASSERT_GE(fd, 0);
    peer.hangUp();
    EXPECT_EQ(peer.masterFd(), -1);
    EXPECT_FALSE(peer.send("x"));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    close(fd);
}

TEST(PtyPeer, ScriptsRunOnTheirOwnThreadAndAreJoined) {
    std::atomic<bool> ran{false};
    {
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        peer.runScript([&](PtyPeer &p) {
            while (!p.stopRequested())
                p.receiveFor(10);
            ran = true;
        });
    }
    EXPECT_TRUE(ran.load());
}
