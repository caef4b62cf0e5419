// Shared set-up of the exchange engine tests: one port slot wired to a scripted peer on
// the master side of a pseudo-terminal.
#ifndef ZENTRAV_TESTS_ENGINE_FIXTURE_H
#define ZENTRAV_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "link/updatefilecommon.h"
#include "support/pty_peer.h"

// A sentence as the device frames it: "$", body, "*", checksum, CR LF. The checksum is
// computed here, independently of the library.
inline std::string Sentence(const std::string &body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char digits[3];
    snprintf(digits, sizeof digits, "%02X", sum);
    return "$" + body + "*" + digits + "\r\n";
}

// The logger data line of a record download carrying `hex` at `address`.
inline std::string LoggerLine(const char *prefix, unsigned address, const std::string &hex) {
    char head[64];
    snprintf(head, sizeof head, "%s182,8,%08X,", prefix, address);
    return Sentence(std::string(head + 1) + hex);
}

class EngineTest : public ::testing::Test {
  protected:
    static constexpr int kSlot = 7;

    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        handle = peer.openSlave();
        ASSERT_GE(handle, 0);
        memset(&channel(), 0, sizeof(PortChannel));
        memset(&record(), 0, sizeof(DeviceInfoRecord));
    }

    void TearDown() override {
        peer.requestStop();
        peer.join();
        UnregisterMessagePump();
        if (g_portChannels[kSlot].download.file != nullptr) {
            fclose(g_portChannels[kSlot].download.file);
            g_portChannels[kSlot].download = DownloadWindow{};
        }
        if (handle >= 0)
            close(handle);
    }

    PortChannel &channel() { return g_portChannels[kSlot]; }
    DeviceInfoRecord &record() { return g_deviceInfo[kSlot]; }

    // Puts raw bytes into txBuffer as the packet builders do (echo waits for the same).
    void SetPacket(const std::string &bytes) {
        memset(channel().txBuffer, 0, sizeof channel().txBuffer);
        memset(channel().expectedReply, 0, sizeof channel().expectedReply);
        memcpy(channel().txBuffer, bytes.data(), bytes.size());
        memcpy(channel().expectedReply, bytes.data(), bytes.size());
        channel().txLength = static_cast<int>(bytes.size());
        channel().expectedLength = static_cast<int>(bytes.size());
    }

    int Exchange(int kind, unsigned totalMs, unsigned idleMs, int attempts = kOneAttempt,
                 int family = 0) {
        double start = MonotonicMilliseconds();
        int result =
            WriteToCom(PortAndFamily(kSlot, family), attempts, kind, totalMs, idleMs, handle);
        elapsedMs = MonotonicMilliseconds() - start;
        return result;
    }

    std::string rxText() {
        return std::string(reinterpret_cast<const char *>(channel().rxBuffer), channel().rxCount);
    }

    PtyPeer peer;
    int handle = -1;
    double elapsedMs = 0;
};

// Generous bound that only catches a hang: CI may have two cores running tests in
// parallel.
constexpr double kHangSlackMs = 1500;

#endif
