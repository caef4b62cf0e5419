// The POSIX platform on its own: built from its two files without the rest of the
// library, it opens and configures a real pseudo-terminal, and asks a serial driver for
// low latency and gives the flag back on close.
//
// Pseudo-terminals have no serial flags (they refuse TIOCGSERIAL), so the driver side of
// low latency is played here: this program defines ioctl() itself, answers TIOCGSERIAL
// and TIOCSSERIAL for one chosen terminal like a UART driver would, and hands every other
// request to the C library.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/pty_peer.h"

// The driver played for one terminal; external linkage, so that the compiler takes every
// call into the platform as one that may reach ioctl() and change these.
namespace simulated_serial {
std::atomic<bool> active{false};
std::atomic<dev_t> device{0};
std::atomic<int> flags{0};
std::atomic<bool> refuseSet{false};
// TIOCSSERIAL requests for any descriptor, answered or passed on.
std::atomic<int> setRequests{0};
} // namespace simulated_serial

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    namespace sim = simulated_serial;
    if (request == TIOCSSERIAL)
        ++sim::setRequests;
    struct stat info {};
    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && sim::active.load() &&
        fstat(fd, &info) == 0 && info.st_rdev == sim::device.load()) {
        serial_struct *serial = static_cast<serial_struct *>(argument);
        if (request == TIOCGSERIAL) {
            *serial = serial_struct{};
            serial->type = PORT_16550A;
            serial->flags = sim::flags.load();
            return 0;
        }
        if (sim::refuseSet.load()) {
            errno = EPERM;
            return -1;
        }
        sim::flags.store(serial->flags);
        return 0;
    }
    using RealIoctl = int (*)(int, unsigned long, ...);
    static RealIoctl real = reinterpret_cast<RealIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}

namespace {

namespace sim = simulated_serial;

// A flag a driver may hold besides low latency, which must survive open and close.
constexpr int kOtherFlag = ASYNC_SKIP_TEST;

class SimulatedSerialDriver {
  public:
    SimulatedSerialDriver(const std::string &path, int flags, bool refuseSet = false) {
        struct stat info {};
        ok_ = stat(path.c_str(), &info) == 0;
        sim::device.store(info.st_rdev);
        sim::flags.store(flags);
        sim::refuseSet.store(refuseSet);
        sim::active.store(ok_);
    }
    ~SimulatedSerialDriver() { sim::active.store(false); }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

class LowLatencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        sim::setRequests.store(0);
    }
    void TearDown() override {
        if (handle != ZENTRAV_INVALID_HANDLE)
            PlatformClose(handle);
    }
    bool Open() { return PlatformOpen(peer.slavePath().c_str(), &handle); }
    bool Close() {
        bool closed = PlatformClose(handle);
        handle = ZENTRAV_INVALID_HANDLE;
        return closed;
    }

    PtyPeer peer;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

TEST_F(LowLatencyTest, APseudoTerminalRefusesAndStillOpens) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(sim::setRequests.load(), 0) << "flags written to a terminal that has none";
    PortConfig config{};
    config.baudRate = 115200;
    EXPECT_EQ(PlatformConfigure(handle, config), PortConfigResult::Applied);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::setRequests.load(), 0);
}

TEST_F(LowLatencyTest, OpenTurnsItOnAndCloseGivesTheFlagsBack) {
    SimulatedSerialDriver driver(peer.slavePath(), kOtherFlag);
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(Open());
    EXPECT_EQ(sim::flags.load(), kOtherFlag | ASYNC_LOW_LATENCY);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::flags.load(), kOtherFlag);
    // Open again: the note of the first open is gone, the second gets its own.
    ASSERT_TRUE(Open());
    EXPECT_EQ(sim::flags.load(), kOtherFlag | ASYNC_LOW_LATENCY);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::flags.load(), kOtherFlag);
}

TEST_F(LowLatencyTest, APortAlreadyInLowLatencyKeepsIt) {
    SimulatedSerialDriver driver(peer.slavePath(), ASYNC_LOW_LATENCY);
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::flags.load(), ASYNC_LOW_LATENCY);
    EXPECT_EQ(sim::setRequests.load(), 0);
}

TEST_F(LowLatencyTest, ADriverThatRefusesTheChangeStillOpens) {
    SimulatedSerialDriver driver(peer.slavePath(), 0, /*refuseSet=*/true);
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(Open());
    EXPECT_EQ(sim::flags.load(), 0);
    EXPECT_EQ(sim::setRequests.load(), 1);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::setRequests.load(), 1) << "close undid a change that never happened";
}

TEST_F(LowLatencyTest, CloseClearsOnlyWhatOpenSet) {
    SimulatedSerialDriver driver(peer.slavePath(), 0);
    ASSERT_TRUE(driver.ok());
    ASSERT_TRUE(Open());
    // Another program changes a flag of its own while the port is open.
    sim::flags.store(sim::flags.load() | kOtherFlag);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::flags.load(), kOtherFlag);
}

TEST_F(LowLatencyTest, ADescriptorClosedBehindTheLibrarysBackIsForgotten) {
    {
        SimulatedSerialDriver driver(peer.slavePath(), 0);
        ASSERT_TRUE(driver.ok());
        ASSERT_TRUE(Open());
        EXPECT_EQ(sim::flags.load(), ASYNC_LOW_LATENCY);
        // The host closes the descriptor itself; the next open gets its number again,
        // now for a terminal whose flags the library never changed.
        close(handle);
    }
    PtyPeer other;
    ASSERT_TRUE(other.ok());
    int reused = ZENTRAV_INVALID_HANDLE;
    ASSERT_TRUE(PlatformOpen(other.slavePath().c_str(), &reused));
    handle = reused;
    sim::setRequests.store(0);
    SimulatedSerialDriver driver(other.slavePath(), kOtherFlag);
    EXPECT_TRUE(Close());
    EXPECT_EQ(sim::setRequests.load(), 0);
    EXPECT_EQ(sim::flags.load(), kOtherFlag);
}

// --- Port configuration ---------------------------------------------------------------

class ConfigureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(PlatformOpen(peer.slavePath().c_str(), &handle));
    }
    void TearDown() override { PlatformClose(handle); }
    termios Terminal() {
        termios tio{};
        EXPECT_EQ(tcgetattr(peer.slaveFd(), &tio), 0);
        return tio;
    }
    PtyPeer peer;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
};

PortConfig RawLine(uint32_t rate, PortFlowControl flow, PortStopBits stopBits) {
    PortConfig config{};
    config.baudRate = rate;
    config.dataBits = 8;
    config.parity = PortParity::None;
    config.stopBits = stopBits;
    config.flowControl = flow;
    config.dtr = PortLine::On;
    config.rts = PortLine::Off;
    config.rawBinary = true;
    return config;
}

TEST_F(ConfigureTest, EachPortableSettingReachesTheTerminalAndReadsBack) {
    struct Case {
        const char *legend;
        PortFlowControl flow;
        PortStopBits stopBits;
        tcflag_t cflag; // of CSTOPB | CRTSCTS
        tcflag_t iflag; // of IXON | IXOFF
    } cases[] = {
        {"8N1, no flow control", PortFlowControl::None, PortStopBits::One, 0, 0},
        {"XON/XOFF", PortFlowControl::XonXoff, PortStopBits::One, 0, IXON | IXOFF},
        {"RTS/CTS", PortFlowControl::RtsCts, PortStopBits::One, CRTSCTS, 0},
        {"two stop bits", PortFlowControl::None, PortStopBits::Two, CSTOPB, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        ASSERT_EQ(PlatformConfigure(handle, RawLine(57600, c.flow, c.stopBits)),
                  PortConfigResult::Applied);
        termios tio = Terminal();
        EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.iflag);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_cc[VSTART], 0x11);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B57600));

        PortConfig read{};
        ASSERT_TRUE(PlatformReadConfig(handle, &read));
        EXPECT_EQ(read.baudRate, 57600u);
        EXPECT_EQ(read.dataBits, 8);
        EXPECT_EQ(read.parity, PortParity::None);
        EXPECT_EQ(read.stopBits, c.stopBits);
        EXPECT_EQ(read.flowControl, c.flow);
    }
}

TEST_F(ConfigureTest, WhatAConfigDoesNotNameStaysAsItWas) {
    ASSERT_EQ(PlatformConfigure(handle, RawLine(9600, PortFlowControl::XonXoff, PortStopBits::Two)),
              PortConfigResult::Applied);
    termios odd = Terminal();
    odd.c_cc[VSTART] = 0x01;
    ASSERT_EQ(tcsetattr(peer.slaveFd(), TCSANOW, &odd), 0);

    PortConfig rateOnly{};
    rateOnly.baudRate = 19200;
    ASSERT_EQ(PlatformConfigure(handle, rateOnly), PortConfigResult::Applied);
    termios tio = Terminal();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(tio.c_cc[VSTART], 0x01) << "characters reset without rawBinary";
}

TEST_F(ConfigureTest, SettingsNoLineCanTakeFailTheWrite) {
    PortConfig dtrDsr = RawLine(9600, PortFlowControl::DtrDsr, PortStopBits::One);
    PortConfig nineBits = RawLine(9600, PortFlowControl::None, PortStopBits::One);
    nineBits.dataBits = 9;
    PortConfig rateZero = RawLine(0, PortFlowControl::None, PortStopBits::One);
    PortConfig rateTooLarge = RawLine(0x80000000u, PortFlowControl::None, PortStopBits::One);
    for (const PortConfig &config : {dtrDsr, nineBits, rateZero, rateTooLarge})
        EXPECT_EQ(PlatformConfigure(handle, config), PortConfigResult::WriteFailed);
}

TEST(ConfigureAlone, ADescriptorThatIsNoTerminalCannotBeRead) {
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PlatformConfigure(fd, RawLine(9600, PortFlowControl::None, PortStopBits::One)),
              PortConfigResult::ReadFailed);
    PortConfig config{};
    EXPECT_FALSE(PlatformReadConfig(fd, &config));
    close(fd);
    EXPECT_FALSE(PlatformOpen("/dev/null", &fd));
    EXPECT_EQ(fd, ZENTRAV_INVALID_HANDLE);
}

} // namespace
