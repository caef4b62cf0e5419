// Boot-loader packets and the chunked writer, seen from inside: the packet buffers of the
// slot and the bytes on the wire.
#include <cstring>

#include "link/portchannel.h"
#include "series/updatefilem22series.h"
#include "series_fixture.h"
#include "support/slot_buffers.h"

namespace {

using PacketTest = DeviceTest;

// A temporary file holding `bytes`, to be read from its start.
FILE *StreamOf(const std::string &bytes) {
    FILE *stream = tmpfile();
    if (stream != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), stream);
        rewind(stream);
    }
    return stream;
}

TEST(CreateDataPkt, BuildsThePacketAndExpectsItsEcho) {
    const std::string data = "\x01\x02\x03";
    struct Case {
        uint8_t command;
        uint32_t address, length;
        const uint8_t *data;
        std::string bytes;
    } cases[] = {
        {0xA5, 0x00400000, 256, nullptr,
         Bytes({0xA5, 0x00, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00})},
        {0xA8, 0x08001400, 1, nullptr,
         Bytes({0xA8, 0x00, 0x14, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00})},
        {0xA1, 0x20000080, 3, reinterpret_cast<const uint8_t *>(data.data()),
         Bytes({0xA1, 0x80, 0x00, 0x00, 0x20, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03})},
        // Only a write carries data, whatever the length says.
        {0xA5, 0x1, 3, reinterpret_cast<const uint8_t *>(data.data()),
         Bytes({0xA5, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00})},
    };
    const int slot = 9;
    for (const Case &c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        memset(g_portChannels[slot].txBuffer, 0x77, kTxBufferSize);
        memset(g_portChannels[slot].expectedReply, 0x77, kExpectedReplySize);
        CreateDataPkt(slot, c.data, 0, c.command, c.address, c.length);
        EXPECT_EQ(Hex(TxBytes(slot)), Hex(c.bytes));
        EXPECT_EQ(Hex(ExpectedBytes(slot)), Hex(c.bytes));
        EXPECT_EQ(g_portChannels[slot].txBuffer[c.bytes.size()], 0);
        EXPECT_EQ(g_portChannels[slot].expectedReply[c.bytes.size()], 0);
    }
}

TEST(CreateDataPkt, AWriteThatCannotFitTheBufferIsNotBuilt) {
    const int slot = 9;
    std::vector<uint8_t> data(1016, 0x42);
    CreateDataPkt(slot, data.data(), 0, 0xA1, 0, 1015);
    EXPECT_EQ(g_portChannels[slot].txLength, 1024);
    CreateDataPkt(slot, data.data(), 0, 0xA1, 0, 1016);
    EXPECT_EQ(g_portChannels[slot].txLength, 0);
    EXPECT_EQ(g_portChannels[slot].expectedLength, 0);
}

TEST_F(PacketTest, WriteFlashChunksSendsChunksAndReportsProgress) {
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    FILE *stream = StreamOf(data);
    ASSERT_NE(stream, nullptr);
    BootLoaderLog log;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1000}); });
    EXPECT_EQ(WriteFlashChunks(kSlot, handle, stream, 0, 1, 0x08020000, 300), API_SUCCESS);
    peer.join();
    fclose(stream);

    ASSERT_EQ(log.packets.size(), 3u);
    const uint32_t sizes[] = {128, 128, 44};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.packets[i].address, 0x08020000u + 128 * i);
        EXPECT_EQ(log.packets[i].length, sizes[i]);
    }
    EXPECT_EQ(log.image.read(0x08020000, 300), data);
    EXPECT_EQ(takeProgress(), (std::vector<int>{42, 85, 100}));
}

TEST_F(PacketTest, WriteFlashChunksWithoutAStreamSendsZeros) {
    BootLoaderLog log;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1000}); });
    EXPECT_EQ(WriteFlashChunks(kSlot, handle, nullptr, 0, 1, 0x100, 130), API_SUCCESS);
    peer.join();
    ASSERT_EQ(log.packets.size(), 2u);
    EXPECT_EQ(log.packets[0].data, std::string(128, '\0'));
    EXPECT_EQ(log.packets[1].data, std::string(2, '\0'));
}

TEST_F(PacketTest, WriteFlashChunksPastTheEndOfTheStreamRepeatsThePreviousChunksBytes) {
    std::string data(130, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(0x80 + i);
    FILE *stream = StreamOf(data);
    ASSERT_NE(stream, nullptr);
    BootLoaderLog log;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1000}); });
    EXPECT_EQ(WriteFlashChunks(kSlot, handle, stream, 0, 1, 0x100, 256), API_SUCCESS);
    peer.join();
    fclose(stream);
    ASSERT_EQ(log.packets.size(), 2u);
    EXPECT_EQ(log.packets[0].data, data.substr(0, 128));
    EXPECT_EQ(log.packets[1].data, data.substr(128, 2) + data.substr(2, 126));
}

TEST_F(PacketTest, WriteFlashChunksOfNothingSendsAndReportsNothing) {
    for (int32_t total : {0, -5}) {
        EXPECT_EQ(WriteFlashChunks(kSlot, handle, nullptr, 0, 1, 0x100, total), API_SUCCESS);
    }
    EXPECT_EQ(peer.receiveFor(100), "");
    EXPECT_TRUE(takeProgress().empty());
}

TEST_F(PacketTest, JumpForAnotherFamilyIsSentButNeverAccepted) {
    peer.runScript([](PtyPeer &p) { p.send(p.receive(9, 5000)); });
    EXPECT_EQ(JumpToAddrM22Series(kSlot, &handle, 0x08001400, 1, 1), API_FAIL);
    peer.join();
}

TEST(SeriesOperations, AnotherFamilyLeavesThePacketBuffersEmpty) {
    const int slot = 11;
    CreateNMEAPkt(slot, "$PZRV997*");
    DeviceInfoRecord info{};
    EXPECT_EQ(AskDevInfoM22Series(slot, ZENTRAV_INVALID_HANDLE, 1, &info), API_SUCCESS);
    EXPECT_EQ(g_portChannels[slot].txLength, 0);
    EXPECT_EQ(g_portChannels[slot].expectedLength, 0);
    EXPECT_EQ(g_portChannels[slot].txBuffer[0], 0);
    EXPECT_EQ(g_portChannels[slot].expectedReply[0], 0);

    CreateNMEAPkt(slot, "$PZRV997*");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(slot, ZENTRAV_INVALID_HANDLE, 1, "/nonexistent/x"),
              API_SUCCESS);
    EXPECT_EQ(g_portChannels[slot].txLength, 0);
    EXPECT_EQ(g_portChannels[slot].expectedReply[0], 0);
}

TEST(SeriesOperations, SlotNumbersOutsideTheTablesAreRefused) {
    DeviceInfoRecord info{};
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    for (int port : {64, -1, 0x7FFF}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(AskDeviceInfo(port, handle, 0, &info), API_FAIL);
        EXPECT_EQ(ReadDevSetting(port, handle, 0, &info), API_FAIL);
        EXPECT_EQ(WriteDevSetting(port, handle, 0, &info), API_FAIL);
        EXPECT_EQ(JumpToAddrM22Series(port, &handle, 0x08001400, 0, 1), API_FAIL);
        EXPECT_EQ(DonwloadDevRecordM22Zentrav(port, handle, 0, "/nonexistent/x"), API_FAIL);
    }
}

} // namespace
