// Opening, configuring and closing ports, as a host sees it on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "ZentravComm.h"
#include "platform/platform.h"
#include "platform_test_util.h"
#include "support/pty_peer.h"
#include "support/scratch.h"

namespace {

constexpr int kSuccess = 1;
constexpr int kCreateFail = ConnectComPort_CREATE_COMPORT_FAIL;
constexpr int kGetStateFail = ConnectComPort_GET_COMPORT_STATE_FAIL;
constexpr int kSetStateFail = ConnectComPort_SET_COMPORT_STATE_FAIL;

// A number that the default mapping never reaches on a test machine.
constexpr int kSparePort = 241;

std::string ReadFor(ZentravPortHandle handle, int ms) {
    PlatformPortState state{};
    std::string got;
    uint32_t start = PlatformTick();
    while (PlatformTick() - start < static_cast<uint32_t>(ms)) {
        PlatformArmReceive(handle, &state);
        if (!PlatformWaitReceive(handle, &state, 20))
            continue;
        char buffer[256];
        uint32_t n = PlatformRead(handle, &state, buffer, sizeof buffer);
        got.append(buffer, n);
    }
    return got;
}

class ConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(MakeTerminalCooked(peer.slaveFd()));
    }
    void TearDown() override {
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }
    termios SlaveTermios() {
        termios tio{};
        EXPECT_EQ(tcgetattr(peer.slaveFd(), &tio), 0);
        return tio;
    }

    PtyPeer peer;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(ConnectTest, AppliesRaw8N1WithOrWithoutSoftwareFlowControl) {
    for (bool flow : {false, true}) {
        SCOPED_TRACE(flow ? "with the flow-control switch" : "without the switch");
        ASSERT_TRUE(MakeTerminalCooked(peer.slaveFd()));
        ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, flow, &handle),
                  kSuccess);
        termios tio = SlaveTermios();
        EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | IXANY), 0u);
        EXPECT_EQ(tio.c_oflag & (OPOST | ONLCR | OCRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ECHO | ECHOE | ECHONL | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
        tcflag_t xonXoff = tio.c_iflag & (IXON | IXOFF);
        if (flow) {
            EXPECT_EQ(xonXoff, static_cast<tcflag_t>(IXON | IXOFF));
            EXPECT_EQ(tio.c_cc[VSTART], 0x11);
            EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
        } else {
            EXPECT_EQ(xonXoff, 0u);
        }
        EXPECT_EQ(ComportWrapDisconnect(handle), 1);
        handle = ZENTRAV_INVALID_HANDLE;
    }
}

TEST_F(ConnectTest, SetBaudRateWithoutSwitchKeepsFlowControlAsConnectLeftIt) {
    ConnectComport port;
    for (bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "connected with the switch" : "connected without");
        ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, flow, &handle), kSuccess);
        ASSERT_EQ(port.SetBaudRate(&handle, 57600, false), kSuccess);
        termios tio = SlaveTermios();
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B57600));
        EXPECT_EQ((tio.c_iflag & (IXON | IXOFF)) != 0, flow);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        ComportWrapDisconnect(handle);
        handle = ZENTRAV_INVALID_HANDLE;
    }
}

TEST_F(ConnectTest, SetBaudRateWithSwitchTurnsXonXoffOn) {
    ConnectComport port;
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &handle), kSuccess);
    ASSERT_EQ(port.SetBaudRate(&handle, 19200, true), kSuccess);
    termios tio = SlaveTermios();
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
}

TEST_F(ConnectTest, GetBaudRateReadsBackWhatWasSet) {
    // Pseudo-terminals keep any integer rate, so the non-standard ones are checked too.
    ConnectComport port;
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, false, &handle), kSuccess);
    int rate = 0;
    ASSERT_EQ(port.GetBaudRate(handle, &rate), kSuccess);
    EXPECT_EQ(rate, 115200);
    for (int wanted : {9600, 38400, 230400, 250000, 921600, 12345, 3000000}) {
        SCOPED_TRACE(wanted);
        ASSERT_EQ(port.SetBaudRate(&handle, wanted, false), kSuccess);
        ASSERT_EQ(port.GetBaudRate(handle, &rate), kSuccess);
        EXPECT_EQ(rate, wanted);
    }
    // Connect itself passes a non-standard rate unchanged.
    ComportWrapDisconnect(handle);
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 250000, false, &handle), kSuccess);
    ASSERT_EQ(port.GetBaudRate(handle, &rate), kSuccess);
    EXPECT_EQ(rate, 250000);
}

TEST_F(ConnectTest, RatesNoDriverCanTakeFailAndClose) {
    // 0 would be termios' "hang up" request, a negative int a rate of over 2^31.
    ConnectComport port;
    for (int rate : {0, -1, -9600}) {
        SCOPED_TRACE(rate);
        int before = OpenDescriptorCount();
        handle = 1234;
        EXPECT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), rate, false, &handle),
                  kSetStateFail);
        EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
        EXPECT_EQ(ComportWrapLastError(), EINVAL);
        EXPECT_EQ(OpenDescriptorCount(), before);

        ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &handle), kSuccess);
        EXPECT_EQ(ComportWrapLastError(), 0);
        EXPECT_EQ(port.SetBaudRate(&handle, rate, false), kSetStateFail);
        EXPECT_EQ(ComportWrapLastError(), EINVAL);
        EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
}

TEST_F(ConnectTest, OperationsOnAnInvalidHandleFail) {
    ConnectComport port;
    int rate = 777;
    EXPECT_EQ(port.GetBaudRate(ZENTRAV_INVALID_HANDLE, &rate), kGetStateFail);
    EXPECT_EQ(rate, 777);
    EXPECT_EQ(port.SetBaudRate(&handle, 9600, false), kGetStateFail);
    EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
    EXPECT_EQ(ComportWrapDisconnect(ZENTRAV_INVALID_HANDLE), 0);
}

TEST_F(ConnectTest, GetBaudRateFailureClosesThePort) {
    // A descriptor that is no terminal: the state cannot be read, the handle is released.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ConnectComport port;
    int rate = 0;
    EXPECT_EQ(port.GetBaudRate(fd, &rate), kGetStateFail);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(ConnectTest, DisconnectClosesTheDescriptor) {
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &handle), kSuccess);
    EXPECT_NE(fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(ComportWrapDisconnect(handle), 1);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(ComportWrapDisconnect(handle), 0);
    handle = ZENTRAV_INVALID_HANDLE;
}

TEST_F(ConnectTest, PortIsExclusiveWhileOpenAndReleasedOnDisconnect) {
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &handle), kSuccess);
    int exclusive = 0;
    ASSERT_EQ(ioctl(peer.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    if (geteuid() != 0) { // the super-user passes TIOCEXCL
        ZentravPortHandle second = 99;
        EXPECT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &second),
                  kCreateFail);
        EXPECT_EQ(second, ZENTRAV_INVALID_HANDLE);
        EXPECT_EQ(ComportWrapLastError(), EBUSY);
    }
    ASSERT_EQ(ComportWrapDisconnect(handle), 1);
    handle = ZENTRAV_INVALID_HANDLE;
    // The peer still holds the terminal open: the flag must not outlive our descriptor.
    ASSERT_EQ(ioctl(peer.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 9600, false, &handle), kSuccess);
}

TEST_F(ConnectTest, EnvironmentNumberAndPathReachTheSameTerminal) {
    ScopedEnv mapping("ZENTRAV_COM7", peer.slavePath().c_str());
    char name[260] = {};
    ASSERT_TRUE(PlatformPortName(7, name, sizeof name));
    EXPECT_EQ(peer.slavePath(), name);

    ASSERT_EQ(ComportWrapConnect(7, 115200, false, &handle), kSuccess);
    ASSERT_TRUE(peer.send("by number\r\n"));
    EXPECT_EQ(ReadFor(handle, 300), "by number\r\n");
    ASSERT_EQ(ComportWrapDisconnect(handle), 1);

    ASSERT_EQ(ComportWrapConnectPath(peer.slavePath().c_str(), 115200, false, &handle), kSuccess);
    ASSERT_TRUE(peer.send("by path\r\n"));
    EXPECT_EQ(ReadFor(handle, 300), "by path\r\n");
}

struct OpenFailureCase {
    const char *legend;
    std::string path;
    int systemError; // what ComportWrapLastError tells
};

class OpenFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        regularFile = folder.file("file.bin");
        fifo = folder.file("fifo");
        FILE *file = fopen(regularFile.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fputs("$PZRV001,1*2C\r\n", file);
        fclose(file);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    zentrav_test::ScratchDir folder;
    std::string regularFile;
    std::string fifo;
};

TEST_F(OpenFailureTest, WhatIsNoTerminalGivesCreateFailWithoutLeakOrHang) {
    const OpenFailureCase cases[] = {
        {"missing device", "/dev/zentrav-no-such-port", ENOENT},
        {"regular file", regularFile, ENOTTY},
        {"directory", folder.path(), EISDIR},
        {"FIFO without a writer", fifo, ENOTTY},
        {"not a terminal", "/dev/null", ENOTTY},
        {"empty path", "", ENOENT},
    };
    for (const OpenFailureCase &c : cases) {
        SCOPED_TRACE(c.legend);
        int before = OpenDescriptorCount();
        ZentravPortHandle handle = 5;
        EXPECT_EQ(ComportWrapConnectPath(c.path.c_str(), 9600, false, &handle), kCreateFail);
        EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
        // The result is 17 whatever the cause; the system's error tells them apart.
        EXPECT_EQ(ComportWrapLastError(), c.systemError);

        ScopedEnv mapping("ZENTRAV_COM9", c.path.c_str());
        handle = 5;
        EXPECT_EQ(ComportWrapConnect(9, 9600, true, &handle), kCreateFail);
        EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
        EXPECT_EQ(ComportWrapLastError(), c.systemError);
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
    ZentravPortHandle handle = 5;
    EXPECT_EQ(ComportWrapConnectPath(nullptr, 9600, false, &handle), kCreateFail);
    EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
    EXPECT_EQ(ComportWrapLastError(), ENOENT);
}

TEST(PortNumbers, UnmappedNumbersGiveCreateFail) {
    ScopedEnv unset("ZENTRAV_COM241", nullptr);
    for (int number : {kSparePort, 0, -3}) {
        SCOPED_TRACE(number);
        ZentravPortHandle handle = 5;
        EXPECT_EQ(ConnectComport::Connect(number, 9600, false, &handle), kCreateFail);
        EXPECT_EQ(handle, ZENTRAV_INVALID_HANDLE);
        EXPECT_EQ(ComportWrapLastError(), ENOENT);
    }
    char name[8];
    ScopedEnv longName("ZENTRAV_COM3", "/dev/pts/123456789");
    EXPECT_FALSE(PlatformPortName(3, name, sizeof name));
}

TEST(PortNumbers, PortPathNamesWhatANumberOpens) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ScopedEnv present("ZENTRAV_COM200", peer.slavePath().c_str());
    ScopedEnv unset("ZENTRAV_COM241", nullptr);
    char path[260] = "x";
    ASSERT_EQ(ComportWrapPortPath(200, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), peer.slavePath());
    // Exactly the room the path and its zero take, and one byte less.
    int fits = static_cast<int>(peer.slavePath().size() + 1);
    EXPECT_EQ(ComportWrapPortPath(200, path, fits), 1);
    EXPECT_EQ(ComportWrapPortPath(200, path, fits - 1), 0);
    EXPECT_EQ(path[0], '\0');
    for (int number : {kSparePort, 0, -3}) {
        std::strcpy(path, "x");
        EXPECT_EQ(ComportWrapPortPath(number, path, sizeof path), 0) << number;
        EXPECT_EQ(path[0], '\0') << number;
    }
    EXPECT_EQ(ComportWrapPortPath(200, nullptr, 10), 0);
    EXPECT_EQ(ComportWrapPortPath(200, path, 0), 0);
}

TEST(PortNumbers, EnumComListAgreesWithTheMapping) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ScopedEnv present("ZENTRAV_COM200", peer.slavePath().c_str());
    ScopedEnv missing("ZENTRAV_COM201", "/dev/zentrav-no-such-port");
    unsigned short list[256] = {};
    unsigned short count = 0;
    ASSERT_EQ(ComportWrapEnumComList(list, &count), 1);
    ASSERT_LE(count, 256);
    std::vector<unsigned short> numbers(list, list + count);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 200), numbers.end());
    EXPECT_EQ(std::find(numbers.begin(), numbers.end(), 201), numbers.end());
    // Every listed number names a device; the default ones are numbered from 1 on.
    for (unsigned short number : numbers) {
        char name[260] = {};
        ASSERT_TRUE(PlatformPortName(number, name, sizeof name)) << number;
        struct stat info {};
        EXPECT_EQ(stat(name, &info), 0) << name;
    }
    EXPECT_EQ(ConnectComport::EnumComList(list, nullptr), 0);
}

TEST(PortNumbers, EnumerationWritesNoMoreThanTheCapacity) {
    PtyPeer a;
    PtyPeer b;
    ScopedEnv first("ZENTRAV_COM210", a.slavePath().c_str());
    ScopedEnv second("ZENTRAV_COM211", b.slavePath().c_str());
    unsigned short list[2] = {0xAAAA, 0xBBBB};
    unsigned short count = 1;
    ASSERT_EQ(PlatformEnumPorts(list, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[1], 0xBBBB);
}

} // namespace
