// M22-series boot-loader packets: building them, chunked writes and the jump.
#include <cstring>

#include "link/updatefilecommon.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"
#include "support/byteorder.h"

namespace {

constexpr uint32_t kPacketHeadSize = 9;
// A packet must fit the transmit buffer whole.
constexpr uint32_t kMaxPacketData = kTxBufferSize - kPacketHeadSize;

// Time limits of one chunk's echo.
constexpr unsigned kChunkTotalMs = 1500;
constexpr unsigned kChunkIdleMs = 3000;

// flashChunkSize has an entry for family 0 only; other families use it too, and their
// first chunk then fails, as the engine accepts no echo for them.
int ChunkSizeOf(int family) {
    constexpr int entries = static_cast<int>(sizeof flashChunkSize / sizeof flashChunkSize[0]);
    return family >= 0 && family < entries ? flashChunkSize[family] : flashChunkSize[0];
}

} // namespace

void CreateDataPkt(int port, const uint8_t *data, int family, uint8_t command, uint32_t address,
                   uint32_t length) {
    (void)family;
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return;
    PortChannel &channel = g_portChannels[slot];
    memset(channel.txBuffer, 0, sizeof channel.txBuffer);
    channel.txLength = 0;
    bool carriesData = command == kPacketWrite;
    // A packet that cannot fit is not built at all: the exchange then finds nothing to
    // echo and fails, rather than sending a packet whose length field lies.
    if (carriesData && (length > kMaxPacketData || (length > 0 && data == nullptr))) {
        memset(channel.expectedReply, 0, sizeof channel.expectedReply);
        channel.expectedLength = 0;
        return;
    }
    channel.txBuffer[0] = command;
    PutLittleEndian32(channel.txBuffer + 1, address);
    PutLittleEndian32(channel.txBuffer + 5, length);
    channel.txLength = kPacketHeadSize;
    if (carriesData) {
        memcpy(channel.lineBuffer, data, length);
        memcpy(channel.txBuffer + kPacketHeadSize, channel.lineBuffer, length);
        channel.txLength += static_cast<int32_t>(length);
    }
    memset(channel.expectedReply, 0, sizeof channel.expectedReply);
    memcpy(channel.expectedReply, channel.txBuffer, static_cast<size_t>(channel.txLength));
    channel.expectedLength = channel.txLength;
}

namespace {

// Sends `total` bytes in acknowledged chunks. The bytes come from `bytes` when given,
// else from `stream` chunk by chunk, else they are zeros.
int SendChunks(int port, ZentravPortHandle handle, FILE *stream, const uint8_t *bytes, int family,
               int8_t kind, uint32_t address, int32_t total) {
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return SEND_PACKAGE_TIME_OUT;
    // Per call, not static: slots write side by side on their own threads. Not cleared
    // between chunks: a short read at the end of the stream leaves the previous chunk's
    // bytes in the unfilled part.
    uint8_t chunk[1024] = {};
    if (total <= 0)
        return API_SUCCESS;
    const uint32_t chunkSize = static_cast<uint32_t>(ChunkSizeOf(family));
    uint32_t remaining = static_cast<uint32_t>(total);
    uint32_t sent = 0;
    while (remaining > 0) {
        uint32_t length = remaining < chunkSize ? remaining : chunkSize;
        const uint8_t *data = chunk;
        if (bytes != nullptr)
            data = bytes + sent;
        else if (stream != nullptr)
            (void)fread(chunk, 1, length, stream);
        else
            memset(chunk, 0, length);
        sent += length;
        CreateDataPkt(slot, data, family, kPacketWrite, address, length);
        if (RunStep(slot, family, kind, kChunkTotalMs, kChunkIdleMs, handle) != API_SUCCESS)
            return SEND_PACKAGE_TIME_OUT;
        ReportSlotProgress(slot, static_cast<int>(static_cast<double>(sent) / total * 100));
        address += length;
        remaining -= length;
    }
    return API_SUCCESS;
}

} // namespace

int WriteFlashChunks(int port, ZentravPortHandle handle, FILE *stream, int family, int8_t kind,
                     uint32_t address, int32_t total) {
    return SendChunks(port, handle, stream, nullptr, family, kind, address, total);
}

int WriteFlashBytes(int port, ZentravPortHandle handle, const uint8_t *bytes, int family,
                    int8_t kind, uint32_t address, int32_t total) {
    return SendChunks(port, handle, nullptr, bytes, family, kind, address, total);
}

extern "C" int JumpToAddrM22Series(int port, ZentravPortHandle *handle, uint32_t address,
                                   int family, int unused) {
    (void)unused;
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr)
        return API_FAIL;
    // A jump carries no data; its length field is 1 by the boot loader's convention.
    CreateDataPkt(slot, nullptr, family, kPacketJump, address, 1);
    return RunStep(slot, family, kKindEcho, kStepTotalMs, kStepIdleMs, *handle);
}
