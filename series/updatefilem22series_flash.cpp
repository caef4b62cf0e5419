// M22-series flash work: download agent, programming from an update file, memory read
// and sector erase.
#include <climits>
#include <cstdio>
#include <cstring>

#include "link/updatefilecommon.h"
#include "platform/platform.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"
#include "support/byteorder.h"

namespace {

// The agent file starts with a head that stays on the host; the program follows it.
constexpr long kAgentHeadSize = 1040;

// Update file: a 1184-byte head naming up to ten child files. The operation keeps the
// descriptors it reads in the last 160 bytes of its copy of the head.
constexpr size_t kUpdateHeadSize = 1184;
constexpr size_t kChildOffsetsAt = 44;
constexpr size_t kDescriptorsAt = 1024;
constexpr size_t kDescriptorSize = 16;
constexpr uint32_t kMaxChildFiles = (kUpdateHeadSize - kDescriptorsAt) / kDescriptorSize;

// The raw memory stream after a read request: silence this long means the device has
// stopped sending.
constexpr uint32_t kReadStallMs = 1500;
constexpr uint32_t kReadPieceSize = 512;

constexpr int kMemoryErase = 0;
// Pause between the jump back to the application and the erase sentence.
constexpr uint32_t kEraseSettleMs = 100;

// Size of a stream in bytes, keeping its position; -1 when it cannot be told.
long StreamSize(FILE *file) {
    long position = ftell(file);
    if (position < 0 || fseek(file, 0, SEEK_END) != 0)
        return -1;
    long size = ftell(file);
    if (fseek(file, position, SEEK_SET) != 0)
        return -1;
    return size;
}

// Appends what the device streams after a read request to the file until `length` bytes
// came or the stream stalled. Polls the port (sleeping 1 ms a pass) instead of running
// the engine: the stream has no framing the engine could match.
bool ReceiveMemory(int slot, ZentravPortHandle handle, uint32_t length, FILE *file) {
    PortChannel &channel = g_portChannels[slot];
    uint32_t received = 0;
    uint32_t lastPiece = PlatformTick();
    // Once more than `length` bytes came the count can never come right again. The device
    // still gets the stall time to fall silent, so that what it sent is kept whole, but
    // one that keeps sending does not hold the read for as long as it sends.
    bool overlong = false;
    uint32_t overlongSince = 0;
    auto overlongTooLong = [&] {
        return overlong && PlatformTick() - overlongSince > kReadStallMs;
    };
    for (;;) {
        uint32_t queued = PlatformQueuedBytes(handle, &channel);
        while (queued > 0 && PlatformTick() - lastPiece <= kReadStallMs && !overlongTooLong()) {
            uint32_t piece = PlatformRead(handle, &channel, channel.rxBuffer,
                                          queued < kReadPieceSize ? queued : kReadPieceSize);
            // A port that hung up can report bytes it never delivers.
            if (piece == 0)
                break;
            fwrite(channel.rxBuffer, 1, piece, file);
            received += piece;
            lastPiece = PlatformTick();
            if (!overlong && received > length) {
                overlong = true;
                overlongSince = lastPiece;
            }
            queued = PlatformQueuedBytes(handle, &channel);
        }
        if (received == length)
            return true;
        if (PlatformTick() - lastPiece > kReadStallMs || overlongTooLong())
            return false;
        PlatformSleep(1);
    }
}

} // namespace

extern "C" int SetDlda(int port, ZentravPortHandle handle, int family, const char *path) {
    int slot = ValidSlotOf(port);
    // Only family 0 has a chunk size, so only family 0 is loaded.
    if (slot < 0 || family != 0)
        return API_FAIL;
    if (path == nullptr)
        return FILE_NOT_EXIST;
    // Opened for update as the agent has always been: a read-only copy is refused.
    FILE *file = fopen(path, "rb+");
    if (file == nullptr)
        return FILE_NOT_EXIST;
    long size = StreamSize(file);
    // A file without a program behind its head is not an agent; running it would start
    // whatever the device RAM holds.
    if (size <= kAgentHeadSize || size - kAgentHeadSize > INT32_MAX ||
        fseek(file, kAgentHeadSize, SEEK_SET) != 0) {
        fclose(file);
        return FILE_NOT_EXIST;
    }
    // Exactly the program: nothing from past the end of the file reaches the device.
    int result = WriteFlashChunks(slot, handle, file, family, kKindEcho1, kDownloadAgentAddress,
                                  static_cast<int32_t>(size - kAgentHeadSize));
    fclose(file);
    return result;
}

uint32_t ChildFileChecksum(FILE *file, uint32_t count, long resumeOffset) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += static_cast<uint32_t>(getc(file));
    fseek(file, resumeOffset, SEEK_SET);
    return total;
}

int WriteChildFileToFlash(int port, ZentravPortHandle *handle, FILE *file, int family,
                          uint8_t *head, int childIndex) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr || file == nullptr || head == nullptr || childIndex < 0 ||
        static_cast<uint32_t>(childIndex) >= kMaxChildFiles)
        return API_FAIL;
    const uint8_t *descriptor = head + kDescriptorsAt + kDescriptorSize * childIndex;
    uint32_t address = LittleEndian32(descriptor);
    uint32_t length = LittleEndian32(descriptor + 4);
    uint32_t checksum = LittleEndian32(descriptor + 8);
    uint64_t offset = LittleEndian32(head + kChildOffsetsAt + 4 * childIndex);
    uint64_t dataAt = offset + kDescriptorSize;

    // A child whose data runs past the end of the file cannot be whole, whatever its sum.
    long size = StreamSize(file);
    if (size < 0 || dataAt + length > static_cast<uint64_t>(size) ||
        length + kDescriptorSize > static_cast<uint64_t>(INT32_MAX))
        return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
    if (ChildFileChecksum(file, length, static_cast<long>(dataAt)) != checksum)
        return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;

    // The child at the application head is written with its descriptor in front, filling
    // the 16 bytes below the application address.
    uint32_t total = length;
    if (address == kApplicationHeadAddress) {
        fseek(file, static_cast<long>(offset), SEEK_SET);
        total += kDescriptorSize;
    }
    return WriteFlashChunks(slot, *handle, file, family, kKindEcho1, address,
                            static_cast<int32_t>(total));
}

int UpdateFlashDataM22Series(int port, ZentravPortHandle *handle, int unused1, int family,
                             FILE *file, int unused2) {
    (void)unused1;
    (void)unused2;
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr)
        return API_FAIL;
    if (file == nullptr)
        return UpdateFlashData_OPEN_FILE_FAIL;
    uint8_t head[kUpdateHeadSize] = {};
    // A file that is not a whole head, or names more children than there are descriptor
    // slots, is refused before anything reaches the device.
    if (fread(head, 1, sizeof head, file) != sizeof head)
        return UpdateFlashData_OPEN_FILE_FAIL;
    uint32_t children = LittleEndian32(head);
    if (children > kMaxChildFiles)
        return UpdateFlashData_OPEN_FILE_FAIL;

    for (uint32_t i = 0; i < children; ++i) {
        uint8_t *descriptor = head + kDescriptorsAt + kDescriptorSize * i;
        uint32_t offset = LittleEndian32(head + kChildOffsetsAt + 4 * i);
        // A descriptor cut off by the end of the file is as bad as cut-off data.
        if (offset > static_cast<uint32_t>(LONG_MAX) ||
            fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
            fread(descriptor, 1, kDescriptorSize, file) != kDescriptorSize)
            return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
        int result = WriteChildFileToFlash(slot, handle, file, family, head, static_cast<int>(i));
        if (result != API_SUCCESS)
            return result;
    }
    return API_SUCCESS;
}

int ReadDataM22Series(int port, ZentravPortHandle *handle, int family, uint32_t address,
                      uint32_t length, const char *path) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr)
        return API_FAIL;
    FILE *file = path != nullptr ? fopen(path, "wb") : nullptr;
    if (file == nullptr)
        return FILE_NOT_EXIST;

    int result = HandshakeM22Series(slot, handle, family);
    if (result == API_SUCCESS) {
        char agentPath[4096];
        result = PlatformDownloadAgentPath(agentPath, sizeof agentPath)
                     ? SetDlda(slot, *handle, family, agentPath)
                     : FILE_NOT_EXIST;
    }
    if (result == API_SUCCESS)
        result = JumpToAddrM22Series(slot, handle, kDownloadAgentAddress, family, 0);
    if (result == API_SUCCESS) {
        ClearPacketBuffers(slot);
        CreateDataPkt(slot, nullptr, family, kPacketRead, address, length);
        if (RunStep(slot, family, kKindEcho1, kStepTotalMs, kStepIdleMs, *handle) != API_SUCCESS)
            result = SEND_PACKAGE_TIME_OUT;
        else if (!ReceiveMemory(slot, *handle, length, file))
            result = SEND_PACKAGE_TIME_OUT;
    }
    bool written = ferror(file) == 0;
    written = fclose(file) == 0 && written;
    if (result != API_SUCCESS)
        return result;
    result = JumpToAddrM22Series(slot, handle, kApplicationAddress, family, 1);
    // The device did its part and is back in its application; a file that did not take
    // every byte (a full disk) still makes the read a failure.
    if (result == API_SUCCESS && !written)
        return FILE_NOT_EXIST;
    return result;
}

int ClearFlash4KM22Series(int port, ZentravPortHandle handle, int family, uint32_t address,
                          int unused) {
    (void)unused;
    int slot = ValidSlotOf(port);
    if (slot < 0)
        return API_FAIL;
    ClearPacketBuffers(slot);
    // A whole session of its own: the handshake, then straight back to the application,
    // which takes the erase sentence.
    int result = HandshakeM22Series(slot, &handle, family);
    if (result == API_SUCCESS)
        result = JumpToAddrM22Series(slot, &handle, kApplicationAddress, family, 1);
    if (result != API_SUCCESS)
        return result;
    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X*", kCommandMemory, kMemoryErase, address);
    PlatformSleep(kEraseSettleMs);
    // The reply's status field is the exchange's result: 1 erased, anything else failed.
    if (RunStep(slot, family, kKindChecked20, kStepTotalMs, kStepIdleMs, handle) != API_SUCCESS)
        return ClearFlash_FAIL;
    return API_SUCCESS;
}
