// A device that goes away in the middle of an operation (unplugged; here the simulator
// exits and its end of the pseudo-terminal closes): the operation ends at once with
// ConnectComPort_ERROR, and a download keeps every verified byte that came before.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <thread>

#include "device_peer.h"
#include "support/process.h"
#include "support/sim_process.h"

namespace {

using zentrav_test::NowMs;
using zentrav_test::SleepMs;

constexpr int kSlot = 23;
// Only a hang goes past this: waiting out the idle times and the repairs of a download
// on a dead line took 14 s.
constexpr double kHangBoundMs = 5000;

enum class Gone { Info, Download };

struct GoneCase {
    const char *name;
    Gone operation;
    // The simulator's options: each keeps the operation on the line when the device goes.
    std::vector<std::string> args;
    int goneAfterMs;
};

void PrintTo(const GoneCase &c, std::ostream *os) {
    *os << c.name;
}

const GoneCase kCases[] = {
    // The identity reply is late: the information query is waiting for it.
    {"info", Gone::Info, {"--fault", "late=1400,on=identity,nth=1"}, 300},
    // A paced stream of 48 KiB takes about 9 s at 115 200 baud.
    {"download", Gone::Download, {"--baud", "115200"}, 1500},
};

class DeviceGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(DeviceGone, EndsAtOnceWithThePortError) {
    const GoneCase &c = GetParam();
    ScratchDir dir;
    const std::string records = RandomBytes(48 * 1024, 31);
    ASSERT_TRUE(WriteFile(dir.file("records.bin"), records));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--records", dir.file("records.bin"), "--bytes-per-line", "256"});
    SimProcess sim(args);
    ASSERT_TRUE(sim.ok()) << sim.error();
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(ComportWrapConnectPath(sim.path().c_str(), 115200, false, &handle), API_SUCCESS);

    double goneAt = 0;
    std::thread unplug([&] {
        SleepMs(c.goneAfterMs);
        goneAt = NowMs();
        sim.stop();
    });
    const std::string output = dir.file("out.bin");
    int result = API_SUCCESS;
    DeviceInfoRecord info;
    if (c.operation == Gone::Info)
        result = AskDeviceInfo(kSlot, handle, 0, &info);
    else
        result = DonwloadDevRecordM22Zentrav(kSlot, handle, 0, output.c_str());
    double returnedAt = NowMs();
    unplug.join();

    EXPECT_EQ(result, ConnectComPort_ERROR);
    EXPECT_LT(returnedAt - goneAt, kHangBoundMs);
    if (c.operation == Gone::Download) {
        // What arrived is kept: whole lines, in order, the bytes the device holds.
        const std::string kept = ReadFile(output);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LT(kept.size(), records.size());
        EXPECT_EQ(kept.size() % 256, 0u);
        EXPECT_EQ(kept, records.substr(0, kept.size()));
    }
    ComportWrapDisconnect(handle);
}

INSTANTIATE_TEST_SUITE_P(Operation, DeviceGone, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoneCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
