// The per-slot tables as the library loads them, and which record reaches a slot's
// download file.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "link/updatefilecommon.h"

namespace {

bool AllZero(const void *data, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Runs in a process of its own (one test per process under CTest), before anything
// touched the slots.
TEST(Slots, AreAllZeroAtLoad) {
    for (int slot = 0; slot < kPortSlotCount; ++slot) {
        const PortChannel &channel = g_portChannels[slot];
        EXPECT_EQ(channel.txLength, 0) << slot;
        EXPECT_EQ(channel.rxCount, 0u) << slot;
        EXPECT_EQ(channel.expectedLength, 0) << slot;
        EXPECT_EQ(channel.rxOffset, 0) << slot;
        EXPECT_TRUE(AllZero(&channel, sizeof channel)) << slot;
        EXPECT_TRUE(AllZero(&g_deviceInfo[slot], sizeof g_deviceInfo[slot])) << slot;
        EXPECT_EQ(channel.download.file, nullptr) << slot;
    }
    EXPECT_EQ(g_progressCallback, nullptr);
    EXPECT_EQ(g_messagePump, nullptr);
}

TEST(Slots, SixtyFourSlotsAndTheChunkSize) {
    EXPECT_EQ(kPortSlotCount, 64);
    EXPECT_EQ(sizeof g_portChannels / sizeof g_portChannels[0], 64u);
    EXPECT_EQ(sizeof g_deviceInfo / sizeof g_deviceInfo[0], 64u);
    EXPECT_EQ(flashChunkSize[0], 128);
    // Slot 63 is the last one: its buffers are its own.
    g_portChannels[63].txBuffer[kTxBufferSize - 1] = 0x7E;
    g_portChannels[63].expectedReply[kExpectedReplySize - 1] = 0x7E;
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(&g_portChannels[63])[0], 0);
    g_portChannels[63].txBuffer[kTxBufferSize - 1] = 0;
    g_portChannels[63].expectedReply[kExpectedReplySize - 1] = 0;
}

// The engine hands a slot's download window to the handlers only with the slot's own
// record: a host's copy of a record or another slot's record never write into the slot's
// file.
TEST(DownloadWindow, OnlyTheSlotsOwnRecordReachesItsFile) {
    const char line[] = "$PMTK182,8,00000000,0102*00\r\n";
    const int length = static_cast<int>(sizeof line - 1);
    auto written = [](FILE *file) {
        fflush(file);
        return ftell(file);
    };
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    for (int slot : {0, 17, 63}) {
        g_portChannels[slot].download.file = file;
        long before = written(file);
        EXPECT_EQ(DispatchSentence(slot, 0, kKindStream, line, length, &g_deviceInfo[slot]), 1);
        EXPECT_EQ(written(file), before + 2) << slot;
        g_portChannels[slot].download.file = nullptr;
    }
    g_portChannels[0].download.file = file;
    long before = written(file);
    static DeviceInfoRecord copy;
    memset(&copy, 0, sizeof copy);
    copy.downloadFile = 1;
    EXPECT_EQ(DispatchSentence(0, 0, kKindStream, line, length, &copy), 1);
    EXPECT_EQ(copy.replyData[1], 0x02);
    // Another slot's record is not this slot's: the slot passed decides.
    DispatchSentence(0, 0, kKindStream, line, length, &g_deviceInfo[17]);
    DispatchSentence(64, 0, kKindStream, line, length, &g_deviceInfo[0]);
    EXPECT_EQ(written(file), before);
    g_portChannels[0].download.file = nullptr;
    memset(&g_deviceInfo[0], 0, sizeof g_deviceInfo[0]);
    memset(&g_deviceInfo[17], 0, sizeof g_deviceInfo[17]);
    memset(&g_deviceInfo[63], 0, sizeof g_deviceInfo[63]);
    fclose(file);
}

} // namespace
