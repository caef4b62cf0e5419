// A thousand rounds of what a host does when things go wrong: a port that is not there,
// a terminal opened and closed, operations that fail. The process must hold the same
// descriptors at the end as after the first rounds, and no more resident memory beyond
// noise: nothing the library opens or allocates may pile up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "ZentravComm.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/sim_process.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENTRAV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZENTRAV_SANITIZED 1
#endif
#endif

using namespace zentrav_test;

namespace {

constexpr int kRounds = 1000;
// Descriptors and memory are taken once the first rounds have run: by then the C
// library, the test framework and the library have made their one-time allocations.
constexpr int kWarmUpRounds = 20;
// Resident memory may move by a few pages (allocator bins, the stack).
constexpr long kRssNoiseKiB = 256;
constexpr int kSlot = 12;
constexpr int kMissingPortNumber = 250;

// One round; every step's result is checked, so that the round really did fail where it
// should and open what it should.
void Round(const ScratchDir &dir, const std::string &simPath) {
    // A port that is not there, by number and by path.
    ZentravPortHandle handle = 7;
    ASSERT_EQ(ComportWrapConnect(kMissingPortNumber, 115200, false, &handle),
              ConnectComPort_CREATE_COMPORT_FAIL);
    ASSERT_EQ(handle, ZENTRAV_INVALID_HANDLE);
    ASSERT_EQ(ComportWrapConnectPath(dir.file("no-such-port").c_str(), 115200, true, &handle),
              ConnectComPort_CREATE_COMPORT_FAIL);

    // A fresh terminal nobody answers on: opened, an exchange that times out, closed.
    int master = -1, slave = -1;
    char name[256] = {0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(ComportWrapConnectPath(name, 115200, false, &handle), API_SUCCESS);
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    ASSERT_EQ(WriteToCom(kSlot, 0x10000, 0x20, 2, 2, handle), API_FAIL);
    ASSERT_NE(ComportWrapDisconnect(handle), 0);
    close(slave);
    close(master);

    // The simulated device: a download of a device with nothing recorded, a flash update
    // from a file that is not there, a memory read into a folder that is not there.
    ASSERT_EQ(ComportWrapConnectPath(simPath.c_str(), 115200, false, &handle), API_SUCCESS);
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, dir.file("records.bin").c_str()),
              FILE_NOT_EXIST);
    ASSERT_FALSE(FileExists(dir.file("records.bin")));
    ASSERT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, dir.file("no-update.bin").c_str(), 0),
              UpdateFlashData_OPEN_FILE_FAIL);
    ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 16, dir.file("no/dump.bin").c_str()),
              FILE_NOT_EXIST);
    ASSERT_NE(ComportWrapDisconnect(handle), 0);
}

TEST(Soak, AThousandFailingRoundsLeaveDescriptorsAndMemoryAsTheyWere) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    setenv(("ZENTRAV_COM" + std::to_string(kMissingPortNumber)).c_str(),
           dir.file("no-such-port").c_str(), 1);
    // Nothing recorded: the download fails after its first exchange.
    SimProcess sim({"--recorded-length", "0"});
    ASSERT_TRUE(sim.ok()) << sim.error();

    int baseDescriptors = -1;
    long baseResidentKiB = -1;
    double start = NowMs();
    for (int round = 1; round <= kRounds; ++round) {
        Round(dir, sim.path());
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
        if (round == kWarmUpRounds) {
            baseDescriptors = OpenDescriptorCount();
            baseResidentKiB = ResidentKiB();
        }
    }
    const int descriptors = OpenDescriptorCount();
    const long residentKiB = ResidentKiB();
    printf("[ soak     ] %d rounds in %.1f s; descriptors %d -> %d; resident %ld -> %ld KiB\n",
           kRounds, (NowMs() - start) / 1000, baseDescriptors, descriptors, baseResidentKiB,
           residentKiB);
    EXPECT_EQ(descriptors, baseDescriptors);
#ifdef ZENTRAV_SANITIZED
    // The sanitizers keep freed memory in quarantine and report leaks themselves.
    (void)residentKiB;
#else
    EXPECT_LE(residentKiB, baseResidentKiB + kRssNoiseKiB);
#endif
    unsetenv(("ZENTRAV_COM" + std::to_string(kMissingPortNumber)).c_str());
}

} // namespace
