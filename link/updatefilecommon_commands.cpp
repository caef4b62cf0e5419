// Command sentences: building them with their checksum, and finding where a received
// sentence ends.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/updatefilecommon.h"

namespace {

// Characters a sentence may take before the zero byte that ends txBuffer.
constexpr int kMaxSentenceLength = static_cast<int>(kTxBufferSize) - 1;
// A checksum of -1 prints as eight digits, then CR LF.
constexpr int kInvalidChecksumRoom = 8 + 2;
// Too long text is cut here so that the invalid checksum text, CR LF and the NUL fit.
constexpr int kMaxCutLength = kMaxSentenceLength - kInvalidChecksumRoom;

int ChecksumTextLength(int checksum) {
    return checksum < 0 ? kInvalidChecksumRoom : 2 + 2;
}

} // namespace

extern "C" void CreateNMEAPkt(int port, const char *format, ...) {
    // The only export that takes a slot and writes straight into the slot tables: a
    // number outside them would write over other memory.
    if (!IsValidSlot(port) || format == nullptr)
        return;
    PortChannel &channel = g_portChannels[port];
    char *text = reinterpret_cast<char *>(channel.txBuffer);
    memset(channel.txBuffer, 0, sizeof channel.txBuffer);
    channel.txLength = 0;

    va_list arguments;
    va_start(arguments, format);
    int wanted = vsnprintf(text, sizeof channel.txBuffer, format, arguments);
    va_end(arguments);
    if (wanted < 0) {
        // Nothing usable was formatted; send only the invalid checksum text.
        memset(channel.txBuffer, 0, sizeof channel.txBuffer);
        wanted = 0;
    }
    int length = wanted;
    int checksum = wanted > kMaxSentenceLength ? -1 : CalcNMEAChecksum(text, length);
    if (length + ChecksumTextLength(checksum) > kMaxSentenceLength) {
        // A cut sentence must not reach the device as a valid shorter command.
        length = kMaxCutLength;
        checksum = -1;
    }
    int added = snprintf(text + length, sizeof channel.txBuffer - static_cast<size_t>(length),
                         "%02X\r\n", static_cast<unsigned>(checksum));
    channel.txLength = length + added;

    channel.expectedLength = channel.txLength;
    memcpy(channel.expectedReply, channel.txBuffer, static_cast<size_t>(channel.txLength));
}

bool FindLineEnd(int slot) {
    PortChannel &channel = g_portChannels[slot];
    uint32_t offset = channel.rxOffset < 0 ? 0 : static_cast<uint32_t>(channel.rxOffset);
    if (offset >= kRxBufferSize)
        return false;
    uint32_t count = channel.rxCount;
    if (count > kRxBufferSize - offset)
        count = kRxBufferSize - offset;
    const void *lineFeed = memchr(channel.rxBuffer + offset, '\n', count);
    if (lineFeed == nullptr)
        return false;
    channel.lineLength =
        static_cast<int32_t>(static_cast<const uint8_t *>(lineFeed) - (channel.rxBuffer + offset)) +
        1;
    return true;
}
