// Received sentences through the engine's dispatcher into the slot records, by reply kind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "link/portchannel.h"
#include "link/updatefilecommon.h"
#include "sentence.h"

namespace {

constexpr int kSlot = 4;
const char kRmc[] = "$GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E";

struct DispatchCase {
    const char *name;
    int kind;
    int family;
    const char *body;
    int result;
    std::function<void(const DeviceInfoRecord &)> check;
};

void PrintTo(const DispatchCase &c, std::ostream *os) {
    *os << c.body;
}

const DispatchCase kCases[] = {
    {"AckUnderChecked", 0x0020, 0, "$PMTK001,604,1", 1, nullptr},
    {"AckSuccessFlag", 0x0040, 0, "$PMTK001,604,3", 3,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.ackFlag, 3); }},
    {"ZrvUnderChecked4000", 0x4000, 0, "$PZRV1600,2,003FB000,HELLO", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_STREQ(reinterpret_cast<const char *>(r.replyData), "HELLO");
     }},
    {"ZrvFamilyOne", 0x0020, 1, "$PZRV997,0,abc,def,ghi", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(TEXT_OF(r.identityText2), "def");
         EXPECT_EQ(r.identityText3[0], 'Z');
     }},
    {"LoggerUnderStream", 0x8000, 0, "$PZRV182,3,8,10001", 1,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.logSectors, 2u); }},
    // Without a sentence rule bit the $PMTK sentence goes to the standard parsers.
    {"MtkUnderListenOnly", 0x0600, 0, "$PMTK001,604,3", 0,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.ackFlag, 0);
         EXPECT_EQ(r.nmeaKind, 0);
         EXPECT_EQ(r.rmc.rmcStatus, 0);
     }},
    {"RmcWhileListening", 0x0220, 0, kRmc, 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.nmeaKind, ZENTRAV_NMEA_KIND_RMC);
         EXPECT_EQ(r.rmc.rmcStatus, 'A');
     }},
    {"RmcNotListening", 0x0020, 0, kRmc, 0,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.nmeaKind, 9); // untouched
     }},
    {"GgaEmptiesArea", 0x0200, 0,
     "$GPGGA,081020.000,5130.1200,N,00007.5000,E,1,08,0.9,45.0,M,47.0,M,,", 0,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.nmeaKind, 0);
         EXPECT_EQ(r.rmc.rmcStatus, 0);
     }},
};

class Dispatch : public testing::TestWithParam<DispatchCase> {
  protected:
    void SetUp() override {
        memset(&g_deviceInfo[kSlot], 0, sizeof(DeviceInfoRecord));
        g_deviceInfo[kSlot].identityText3[0] = 'Z';
        g_deviceInfo[kSlot].nmeaKind = 9;
        g_deviceInfo[kSlot].rmc.rmcStatus = 'X';
        memset(&g_deviceInfo[kSlot + 1], 0x6B, sizeof(DeviceInfoRecord));
    }
    void TearDown() override {
        memset(&g_deviceInfo[kSlot], 0, sizeof(DeviceInfoRecord));
        memset(&g_deviceInfo[kSlot + 1], 0, sizeof(DeviceInfoRecord));
    }
};

TEST_P(Dispatch, ByKind) {
    const DispatchCase &c = GetParam();
    // As the engine hands it over: from the slot's line buffer, zero-terminated.
    std::string sentence = Framed(c.body);
    char *line = g_portChannels[kSlot].lineBuffer;
    memcpy(line, sentence.c_str(), sentence.size() + 1);
    EXPECT_EQ(DispatchSentence(kSlot, c.family, c.kind, line, static_cast<int>(sentence.size()),
                               &g_deviceInfo[kSlot]),
              c.result);
    if (c.check)
        c.check(g_deviceInfo[kSlot]);
    DeviceInfoRecord neighbour;
    memset(&neighbour, 0x6B, sizeof neighbour);
    EXPECT_EQ(memcmp(&neighbour, &g_deviceInfo[kSlot + 1], sizeof neighbour), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, Dispatch, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DispatchCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
