// M22-series flash work: download agent, programming from an update file, memory read
// and sector erase.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "link/updatefilecommon.h"
#include "platform/platform.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"
#include "support/updatefile.h"

namespace {

// The agent file starts with a head that stays on the host; the program follows it.
constexpr long kAgentHeadSize = 1040;

using updatefile::kDescriptorsAt;
using updatefile::kDescriptorSize;

// The raw memory stream after a read request: silence this long means the device has
// stopped sending.
constexpr uint32_t kReadStallMs = 1500;
constexpr uint32_t kReadPieceSize = 512;
// The agent sends its data in pieces of up to this many bytes, which a bridge may hand
// over in one burst: on a slow line the silence before one grows by its time there.
constexpr uint32_t kAgentPieceBytes = 4096;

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
bool ReceiveMemory(int slot, ZentravPortHandle handle, uint32_t length, FILE *file,
                   uint32_t received) {
    PortChannel &channel = g_portChannels[slot];
    const uint32_t stallMs =
        kReadStallMs +
        SlowLineMs(length < kAgentPieceBytes ? length : kAgentPieceBytes, LineRateOf(handle));
    uint32_t lastPiece = PlatformTick();
    // Once more than `length` bytes came the count can never come right again. The device
    // still gets the stall time to fall silent, so that what it sent is kept whole, but
    // one that keeps sending does not hold the read for as long as it sends.
    bool overlong = received > length;
    uint32_t overlongSince = lastPiece;
    auto overlongTooLong = [&] { return overlong && PlatformTick() - overlongSince > stallMs; };
    for (;;) {
        uint32_t queued = PlatformQueuedBytes(handle, &channel);
        while (queued > 0 && PlatformTick() - lastPiece <= stallMs && !overlongTooLong()) {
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
        if (PlatformTick() - lastPiece > stallMs || overlongTooLong() ||
            NoteIfGone(handle, channel) || TakeCancel(slot))
            return false;
        PlatformSleep(1);
    }
}

} // namespace

namespace {

// The agent file the host named with SetDownloadAgentPath; empty for the platform's
// place. Hosts may set it from any thread, also while another thread reads memory.
constexpr size_t kAgentPathSize = 4096;
std::mutex g_agentPathMutex;
char g_agentPath[kAgentPathSize];

// The file ReadData loads: the host's setting, else the platform's place.
bool AgentPath(char *path, size_t size) {
    {
        std::lock_guard<std::mutex> lock(g_agentPathMutex);
        size_t length = strlen(g_agentPath);
        if (length > 0) {
            if (length >= size)
                return false;
            memcpy(path, g_agentPath, length + 1);
            return true;
        }
    }
    return PlatformDownloadAgentPath(path, size);
}

// Opens a download agent file and checks that it holds a program behind its head; the
// stream stands at the program. Null when the file cannot serve as an agent.
FILE *OpenAgent(const char *path, int32_t *programSize) {
    if (path == nullptr)
        return nullptr;
    // Opened for update as the agent has always been: a read-only copy is refused.
    FILE *file = fopen(path, "rb+");
    if (file == nullptr)
        return nullptr;
    long size = StreamSize(file);
    // A file without a program behind its head is not an agent; running it would start
    // whatever the device RAM holds.
    if (size <= kAgentHeadSize || size - kAgentHeadSize > INT32_MAX ||
        fseek(file, kAgentHeadSize, SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    *programSize = static_cast<int32_t>(size - kAgentHeadSize);
    return file;
}

// Exactly the program: nothing from past the end of the file reaches the device.
int LoadAgent(int slot, ZentravPortHandle handle, int family, FILE *agent, int32_t programSize) {
    return WriteFlashChunks(slot, handle, agent, family, kKindEcho, kDownloadAgentAddress,
                            programSize);
}

// Sends the read request in txBuffer and waits for its echo, by the time limits of a
// step. A USB adapter may hand over the echo and the first data in one read, so the echo
// is taken when the received bytes begin with it; the bytes behind it are data and go to
// the file. False when no echo came. Not through the engine: its echo rule takes only a
// reply of exactly the echo's length.
bool RequestMemory(int slot, int family, ZentravPortHandle handle, FILE *file, uint32_t *data) {
    PortChannel &channel = g_portChannels[slot];
    const uint32_t echoLength = static_cast<uint32_t>(channel.expectedLength);
    PlatformPurge(handle);
    PlatformWrite(handle, &channel, channel.txBuffer, static_cast<uint32_t>(channel.txLength));
    PlatformFlush(handle, &channel);

    uint32_t got = 0;
    const uint32_t slowMs =
        SlowLineMs(static_cast<uint64_t>(channel.txLength) + echoLength, LineRateOf(handle));
    const uint32_t start = PlatformTick();
    uint32_t lastByte = start;
    for (;;) {
        uint32_t queued = PlatformQueuedBytes(handle, &channel);
        if (queued > 0 && got < kRxBufferSize) {
            uint32_t room = kRxBufferSize - got;
            uint32_t piece = PlatformRead(handle, &channel, channel.rxBuffer + got,
                                          queued < room ? queued : room);
            if (piece > 0) {
                got += piece < room ? piece : room;
                lastByte = PlatformTick();
            }
        }
        if (got >= echoLength) {
            channel.rxCount = got;
            if (CompareEcho(slot, family) != 1)
                return false;
            fwrite(channel.rxBuffer + echoLength, 1, got - echoLength, file);
            *data = got - echoLength;
            return true;
        }
        uint32_t now = PlatformTick();
        if (now - lastByte >= kStepIdleMs + slowMs ||
            now - start >= kStepTotalMs + kStepIdleMs + 2 * slowMs ||
            (queued == 0 && NoteIfGone(handle, channel)))
            return false;
        // The host's window stays responsive while the echo is awaited, as in any step.
        ServiceHost(slot);
        if (TakeCancel(slot))
            return false;
        PlatformSleep(1);
    }
}

} // namespace

extern "C" int SetDownloadAgentPath(const char *path) {
    size_t length = path != nullptr ? strlen(path) : 0;
    if (length >= kAgentPathSize)
        return API_FAIL;
    std::lock_guard<std::mutex> lock(g_agentPathMutex);
    memcpy(g_agentPath, path != nullptr ? path : "", length + 1);
    return API_SUCCESS;
}

extern "C" int SetDlda(int port, ZentravPortHandle handle, int family, const char *path) {
    int slot = ValidSlotOf(port);
    // Only family 0 has a chunk size, so only family 0 is loaded.
    if (slot < 0 || family != 0)
        return API_FAIL;
    return RunOperation(slot, [&] {
        int32_t programSize = 0;
        errno = 0;
        FILE *agent = OpenAgent(path, &programSize);
        if (agent == nullptr) {
            NoteSystemError(slot, errno != 0 ? PlatformFileError()
                                             : PlatformErrorCode(PlatformError::NotExecutable));
            return static_cast<int>(FILE_NOT_EXIST);
        }
        int result = LoadAgent(slot, handle, family, agent, programSize);
        fclose(agent);
        return result;
    });
}

int WriteChildFileToFlash(int port, ZentravPortHandle *handle, FILE *file, int family,
                          uint8_t *head, int childIndex) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr || file == nullptr || head == nullptr || childIndex < 0 ||
        static_cast<uint32_t>(childIndex) >= updatefile::kMaxChildren)
        return API_FAIL;
    const uint8_t *descriptor = head + kDescriptorsAt + kDescriptorSize * childIndex;
    const updatefile::Descriptor child = updatefile::ReadDescriptor(descriptor);
    const uint32_t address = child.address;
    const uint32_t length = child.length;
    uint64_t offset = updatefile::ChildOffset(head, static_cast<uint32_t>(childIndex));
    uint64_t dataAt = offset + kDescriptorSize;

    // A child whose data runs past the end of the file cannot be whole, whatever its sum.
    long size = StreamSize(file);
    if (size < 0 || !updatefile::DataFits(offset, length, static_cast<uint64_t>(size)))
        return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
    if (length > updatefile::kMaxChildSize)
        return UpdateFlashData_OPEN_FILE_FAIL;

    // The child is read once, into one block: the descriptor as it was read (the child at
    // the application head is written with it in front, filling the 16 bytes below the
    // application address), then the data. The sum is checked on exactly these bytes and
    // exactly these are sent, so a file that changes or fails to read while the flash runs
    // can neither slip stale bytes onto the device nor pass for whole.
    const size_t blockSize = kDescriptorSize + length;
    uint8_t *block = static_cast<uint8_t *>(malloc(blockSize));
    if (block == nullptr)
        return UpdateFlashData_OPEN_FILE_FAIL;
    memcpy(block, descriptor, kDescriptorSize);
    uint8_t *data = block + kDescriptorSize;
    if (fseek(file, static_cast<long>(dataAt), SEEK_SET) != 0 ||
        fread(data, 1, length, file) != length) {
        // The file held the child a moment ago: it shrank, or the medium failed.
        free(block);
        return UpdateFlashData_OPEN_FILE_FAIL;
    }
    if (updatefile::ByteSum(data, length) != child.checksum) {
        free(block);
        return WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
    }
    int result = address == kApplicationHeadAddress
                     ? WriteFlashBytes(slot, *handle, block, family, kKindEcho, address,
                                       static_cast<int32_t>(blockSize))
                     : WriteFlashBytes(slot, *handle, data, family, kKindEcho, address,
                                       static_cast<int32_t>(length));
    free(block);
    return result;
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
    uint8_t head[updatefile::kHeadSize] = {};
    // A file that is not a whole head, or names more children than there are descriptor
    // slots, is refused before anything reaches the device.
    if (fread(head, 1, sizeof head, file) != sizeof head)
        return UpdateFlashData_OPEN_FILE_FAIL;
    uint32_t children = updatefile::ChildCount(head);
    if (children > updatefile::kMaxChildren)
        return UpdateFlashData_OPEN_FILE_FAIL;

    for (uint32_t i = 0; i < children; ++i) {
        uint8_t *descriptor = head + kDescriptorsAt + kDescriptorSize * i;
        uint32_t offset = updatefile::ChildOffset(head, i);
        // A descriptor cut off by the end of the file is as bad as cut-off data.
        if (offset > static_cast<uint32_t>(LONG_MAX) ||
            fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
            fread(descriptor, 1, kDescriptorSize, file) != kDescriptorSize)
            return ferror(file) ? UpdateFlashData_OPEN_FILE_FAIL
                                : WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR;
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
    // The agent is checked before anything is sent: a session started for a read that
    // cannot happen would only have to be undone. It stays open until it is loaded.
    char agentPath[kAgentPathSize];
    int32_t programSize = 0;
    errno = 0;
    FILE *agent =
        AgentPath(agentPath, sizeof agentPath) ? OpenAgent(agentPath, &programSize) : nullptr;
    if (agent == nullptr) {
        NoteSystemError(slot, errno != 0 ? PlatformFileError()
                                         : PlatformErrorCode(PlatformError::NotExecutable));
        return FILE_NOT_EXIST;
    }
    FILE *file = path != nullptr ? fopen(path, "wb") : nullptr;
    if (file == nullptr) {
        NoteSystemError(slot, path != nullptr ? PlatformFileError()
                                              : PlatformErrorCode(PlatformError::InvalidArgument));
        fclose(agent);
        return FILE_NOT_EXIST;
    }

    int result = HandshakeM22Series(slot, handle, family);
    if (result != API_SUCCESS) {
        fclose(agent);
        fclose(file);
        return result;
    }
    // From here on the device is out of its application: whatever fails, it is sent back
    // before the call returns, so that it answers the next command without a power cycle.
    result = LoadAgent(slot, *handle, family, agent, programSize);
    fclose(agent);
    if (result == API_SUCCESS)
        result = JumpToAddrM22Series(slot, handle, kDownloadAgentAddress, family, 0);
    if (result == API_SUCCESS) {
        ClearPacketBuffers(slot);
        CreateDataPkt(slot, nullptr, family, kPacketRead, address, length);
        uint32_t received = 0;
        if (!RequestMemory(slot, family, *handle, file, &received) ||
            !ReceiveMemory(slot, *handle, length, file, received))
            result = SEND_PACKAGE_TIME_OUT;
    }
    bool written = ferror(file) == 0;
    written = fclose(file) == 0 && written;
    int back = JumpToAddrM22Series(slot, handle, kApplicationAddress, family, 1);
    // The first failure is what the host needs to hear about.
    if (result != API_SUCCESS)
        return result;
    if (back != API_SUCCESS)
        return back;
    // The device did its part and is back in its application; a file that did not take
    // every byte (a full disk) still makes the read a failure.
    return written ? API_SUCCESS : FILE_NOT_EXIST;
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
    if (!PauseUnlessCancelled(slot, kEraseSettleMs))
        return OPERATION_CANCELLED;
    // The reply's status field is the exchange's result: 1 erased, anything else failed.
    if (RunStep(slot, family, kKindChecked, kStepTotalMs, kStepIdleMs, handle) != API_SUCCESS)
        return ClearFlash_FAIL;
    return API_SUCCESS;
}
