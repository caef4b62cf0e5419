// The per-slot tables as the library loads them, and the download file lookup.
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "link/portchannel.h"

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
        EXPECT_EQ(g_downloadFiles[slot], nullptr) << slot;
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

TEST(DownloadFileOf, OnlySlotRecordsWithTheFlagHaveAFile) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    for (int slot : {0, 17, 63}) {
        g_downloadFiles[slot] = file;
        g_deviceInfo[slot].downloadFile = 0;
        EXPECT_EQ(DownloadFileOf(slot, &g_deviceInfo[slot]), nullptr) << slot;
        g_deviceInfo[slot].downloadFile = 1;
        EXPECT_EQ(DownloadFileOf(slot, &g_deviceInfo[slot]), file) << slot;
        g_deviceInfo[slot].downloadFile = 0;
        g_downloadFiles[slot] = nullptr;
    }
    // A copy of a slot record (a host buffer, a test record) has none, flag or not.
    static DeviceInfoRecord copy;
    memset(&copy, 0, sizeof copy);
    copy.downloadFile = 1;
    g_downloadFiles[0] = file;
    EXPECT_EQ(DownloadFileOf(0, &copy), nullptr);
    EXPECT_EQ(DownloadFileOf(0, nullptr), nullptr);
    // A pointer into the middle of a slot record is not a record.
    const DeviceInfoRecord *inside = reinterpret_cast<const DeviceInfoRecord *>(
        reinterpret_cast<const char *>(&g_deviceInfo[0]) + 4);
    EXPECT_EQ(DownloadFileOf(0, inside), nullptr);
    // Another slot's record is not this slot's: the slot passed decides.
    g_deviceInfo[17].downloadFile = 1;
    EXPECT_EQ(DownloadFileOf(0, &g_deviceInfo[17]), nullptr);
    EXPECT_EQ(DownloadFileOf(64, &g_deviceInfo[0]), nullptr);
    g_deviceInfo[17].downloadFile = 0;
    g_downloadFiles[0] = nullptr;
    fclose(file);
}

} // namespace
