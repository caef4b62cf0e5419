// Operations on a slow line: the simulator paces its replies at the port's rate (each
// reply arrives once its last byte would have crossed the line), and every time limit
// that covers bytes on the wire grows with them.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "device_peer.h"
#include "support/sim_process.h"

namespace {

constexpr int kSlot = 29;

struct SlowCase {
    int baud;
    bool download; // a short download as well as the information
};

void PrintTo(const SlowCase &c, std::ostream *os) {
    *os << c.baud << " baud";
}

const SlowCase kCases[] = {
    {300, false},
    {1200, true},
};

class SlowLine : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowLine, InformationAndDownloadSucceed) {
    const SlowCase &c = GetParam();
    ScratchDir dir;
    // Ten entries of 24 bytes in one line of the stream (about 4.4 s at 1200 baud).
    const std::string records = RandomBytes(240, 5);
    ASSERT_TRUE(WriteFile(dir.file("records.bin"), records));
    SimProcess sim({"--baud", std::to_string(c.baud), "--records", dir.file("records.bin")});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(ComportWrapConnectPath(sim.path().c_str(), c.baud, false, &handle), API_SUCCESS);

    DeviceInfoRecord info;
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
    EXPECT_STREQ(info.infoText, "M22 V1.00 ZENTRAV SIM");
    EXPECT_EQ(info.logSize, records.size());

    if (c.download) {
        const std::string output = dir.file("out.bin");
        EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, output.c_str()), API_SUCCESS);
        EXPECT_EQ(ReadFile(output), records);
    }
    ComportWrapDisconnect(handle);
}

INSTANTIATE_TEST_SUITE_P(Baud, SlowLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SlowCase> &info) {
                             return std::to_string(info.param.baud);
                         });

} // namespace
