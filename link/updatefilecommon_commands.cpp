// Command sentences: building them with their checksum, and finding where a received
// sentence ends.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/updatefilecommon.h"

namespace {

// "%02X" of a valid checksum and CR LF; a checksum of -1 prints as eight digits.
constexpr int kChecksumTextLength = 2 + 2;
constexpr int kInvalidChecksumTextLength = 8 + 2;
// Characters a sentence may take before the zero byte that ends txBuffer.
constexpr int kMaxPacketLength = ZENTRAV_MAX_SENTENCE_LENGTH + kChecksumTextLength;
static_assert(kMaxPacketLength == static_cast<int>(kTxBufferSize) - 1,
              "the longest whole sentence fills txBuffer but for its zero byte");
// Too long text is cut here so that the invalid checksum text, CR LF and the NUL fit.
constexpr int kMaxCutLength = kMaxPacketLength - kInvalidChecksumTextLength;

int ChecksumTextLength(int checksum) {
    return checksum < 0 ? kInvalidChecksumTextLength : kChecksumTextLength;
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
    int checksum = wanted > kMaxPacketLength ? -1 : CalcNMEAChecksum(text, length);
    if (length + ChecksumTextLength(checksum) > kMaxPacketLength) {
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

extern "C" int GetTxPacket(int port, void *buffer, int size) {
    if (!IsValidSlot(port))
        return -1;
    const PortChannel &channel = g_portChannels[port];
    int length = channel.txLength < 0 ? 0 : channel.txLength;
    if (length > static_cast<int>(kTxBufferSize))
        length = static_cast<int>(kTxBufferSize);
    if (buffer != nullptr && size > 0)
        memcpy(buffer, channel.txBuffer, static_cast<size_t>(length < size ? length : size));
    return length;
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

namespace {

// One field of a reply after `at`, up to its "," or "*": false when the sentence ends
// first.
bool NextField(const char *&at, const char *end, const char *&field, size_t &length) {
    field = at;
    while (at < end && *at != ',' && *at != '*' && *at != '\r' && *at != '\n')
        ++at;
    length = static_cast<size_t>(at - field);
    if (at >= end || (*at != ',' && *at != '*'))
        return false;
    ++at;
    return true;
}

// The whole field as a number: decimal digits, or 1 to 8 hexadecimal ones.
bool FieldNumber(const char *field, size_t length, bool hexadecimal, uint32_t *value) {
    if (length == 0 || length > (hexadecimal ? 8u : 9u))
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = field[i];
        int digit = c >= '0' && c <= '9'                  ? c - '0'
                    : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : -1;
        if (digit < 0)
            return false;
        v = v * (hexadecimal ? 16u : 10u) + static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

} // namespace

bool AnswersAwaited(const AwaitedReply &awaited, const char *sentence, uint32_t length) {
    if (sentence == nullptr || length < 5)
        return false;
    bool proprietary = memcmp(sentence, "$PZRV", 5) == 0;
    if (!proprietary && !(awaited.eitherPrefix && memcmp(sentence, "$PMTK", 5) == 0))
        return false;
    const char *at = sentence + 5;
    const char *end = sentence + length;
    const char *field = nullptr;
    size_t fieldLength = 0;
    uint32_t value = 0;
    if (!NextField(at, end, field, fieldLength) ||
        !FieldNumber(field, fieldLength, false, &value) ||
        value != static_cast<uint32_t>(awaited.command))
        return false;
    if (awaited.subCommand >= 0 && (!NextField(at, end, field, fieldLength) ||
                                    !FieldNumber(field, fieldLength, false, &value) ||
                                    value != static_cast<uint32_t>(awaited.subCommand)))
        return false;
    if (awaited.thirdField == AwaitedReply::Field::Any)
        return true;
    bool hexadecimal = awaited.thirdField == AwaitedReply::Field::Hexadecimal;
    return NextField(at, end, field, fieldLength) &&
           FieldNumber(field, fieldLength, hexadecimal, &value) && value == awaited.third;
}
