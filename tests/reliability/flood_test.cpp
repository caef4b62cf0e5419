// Devices that never fall silent: operations still end within their time limits, with
// the result code of a failure and what came kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "ZentravComm.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/pty_peer.h"
#include "support/scratch.h"
#include "support/sim_process.h"

using namespace zentrav_test;

namespace {

constexpr int kSlot = 41;

std::string Complements() {
    return std::string("\x5F\xF5\xAF\xFA", 4);
}

uint32_t Le32At(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// Writes `bytes` again and again, as fast as the host takes them, until asked to stop.
// (PtyPeer::send waits up to 10 s on a full line; a flood must stop at once.)
void FloodUntilStopped(PtyPeer &p, const std::string &bytes) {
    while (!p.stopRequested()) {
        int fd = p.masterFd();
        if (fd < 0)
            return;
        if (write(fd, bytes.data(), bytes.size()) < 0) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 10);
        }
    }
}

// The device up to the read request: the session start, the boot ROM's answers, then
// every packet echoed. After echoing the read request it sends `flood` over and over.
void ServeThenFlood(PtyPeer &p, const std::string &flood) {
    std::string session = p.receiveLine(5000);
    if (session.empty() || !p.send(session))
        return;
    if (p.receive(4, 5000).size() != 4 || !p.send(Complements()))
        return;
    for (;;) {
        std::string head = p.receive(9, 5000);
        if (head.size() < 9)
            return;
        uint8_t command = static_cast<uint8_t>(head[0]);
        std::string data = command == 0xA1 ? p.receive(Le32At(head, 5), 5000) : "";
        if (!p.send(head + data))
            return;
        if (command == 0xA5)
            break;
    }
    // Apart from the echo, which the host must read on its own.
    SleepMs(20);
    FloodUntilStopped(p, flood);
}

// Runs `operation` on a thread of its own: a hang must fail the test, not stall it. When
// it has not returned within limitMs the device is silenced, which lets it end.
template <typename Operation>
int RunBounded(PtyPeer &peer, Operation operation, double limitMs, double *elapsedMs) {
    double start = NowMs();
    std::future<int> done = std::async(std::launch::async, operation);
    bool inTime = done.wait_for(std::chrono::milliseconds(static_cast<long>(limitMs))) ==
                  std::future_status::ready;
    if (!inTime)
        peer.requestStop();
    int result = done.get();
    *elapsedMs = NowMs() - start;
    EXPECT_TRUE(inTime) << "the operation was still running after " << limitMs << " ms";
    return result;
}

TEST(Flood, AMemoryReadEndsWhenTheDeviceSendsMoreThanAskedForWithoutEnd) {
    ScratchDir dir;
    const std::string agent = dir.file("DlDa.bin");
    ASSERT_TRUE(WriteFile(agent, std::string(1040, '\x11') + RandomBytes(200, 7)));
    setenv("ZENTRAV_DLDA", agent.c_str(), 1);
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    const std::string flood(512, '\xC3');
    peer.runScript([&](PtyPeer &p) { ServeThenFlood(p, flood); });
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, false, &handle),
              API_SUCCESS);

    const std::string path = dir.file("memory.bin");
    double elapsedMs = 0;
    int result = RunBounded(
        peer, [&] { return ReadData(kSlot, &handle, 0, 0x00400000, 1000, path.c_str()); }, 20000,
        &elapsedMs);
    EXPECT_EQ(result, SEND_PACKAGE_TIME_OUT) << elapsedMs;
    // The device gets the stall time (1500 ms) after the count went past the length.
    EXPECT_GE(elapsedMs, 1500);
    peer.requestStop();
    peer.join();
    // Everything read is kept, in order: the length and more.
    const std::string file = ReadFile(path);
    EXPECT_GT(file.size(), 1000u);
    EXPECT_EQ(file, std::string(file.size(), '\xC3'));
    ComportWrapDisconnect(handle);
    unsetenv("ZENTRAV_DLDA");
}

TEST(Flood, PositionOutputDoesNotHoldOffAFailedExchange) {
    // The GPS part's position output once a second, with no quiet time after a command,
    // and the answer to the identity query lost.
    SimProcess sim({"--nmea", "--nmea-quiet", "0", "--fault", "drop,on=identity,nth=1"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(ComportWrapConnectPath(sim.path().c_str(), 115200, false, &handle), API_SUCCESS);
    DeviceInfoRecord info;
    double start = NowMs();
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_FAIL);
    double elapsedMs = NowMs() - start;
    // The failed step ends after its total and one idle time (1500 + 1500 ms).
    EXPECT_GE(elapsedMs, 1500);
    EXPECT_LT(elapsedMs, 3000 + 3000);
    // The output goes on, and the next query gets its answers through it.
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
    EXPECT_STREQ(info.identityText1, "M22");
    ComportWrapDisconnect(handle);
}

TEST(Flood, EndlessNoiseWithoutLineEndsEndsAFailedExchange) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    peer.runScript([](PtyPeer &p) {
        p.receiveLine(5000);
        const std::string noise = RandomBytes(4096, 3);
        std::string clean;
        for (char c : noise)
            clean += c == '\n' ? '#' : c;
        FloodUntilStopped(p, clean);
    });
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, false, &handle),
              API_SUCCESS);
    DeviceInfoRecord settings;
    double elapsedMs = 0;
    int result = RunBounded(
        peer, [&] { return ReadDevSetting(kSlot, handle, 0, &settings); }, 15000, &elapsedMs);
    EXPECT_EQ(result, API_FAIL);
    EXPECT_GE(elapsedMs, 1500);
    EXPECT_EQ(std::string(settings.settingsIn0, 20), std::string(20, '\0'));
    peer.requestStop();
    peer.join();
    ComportWrapDisconnect(handle);
}

} // namespace
