// Arbitrary received lines through the sentence dispatcher and every reply handler.
//
// Input: byte 0 picks the reply kind, byte 1 the slot, family, download file and where
// the sentence lies, bytes 2-3 the recorded length (logSize); the rest is the sentence.
// A recorded length too large for its field must leave logSize as it was. After each run
// the neighbouring records, the bytes of the slot's own record that no
// handler may write, and the sentence with a canary after it must be as they were.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "link/portchannel.h"
#include "link/updatefilecommon.h"

namespace {

// The rule kinds that cut sentences, alone and with the listen bit, plus kinds that
// only listen or take no sentence at all.
constexpr int kKinds[] = {0x0020, 0x0040, 0x0100, 0x4000, 0x8000, 0x0200,
                          0x0220, 0x0600, 0x8200, 0x4240, 0x0001, 0x0000};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
constexpr int kSlots[] = {0, 5, kPortSlotCount - 1};
constexpr int kHeaderSize = 4;
constexpr size_t kCanarySize = 64;
constexpr uint8_t kBeforeGuard = 0x5A;
constexpr uint8_t kAfterGuard = 0xC3;
constexpr uint8_t kReservedGuard = 0x3C;
constexpr uint8_t kCanary = 0xE7;

// Byte ranges of a record that only the host or the record download writes.
struct Range {
    size_t begin;
    size_t end;
};
constexpr Range kUntouchable[] = {
    {offsetof(DeviceInfoRecord, settingsOut0), offsetof(DeviceInfoRecord, identityText3)},
    {offsetof(DeviceInfoRecord, settingsIn0), offsetof(DeviceInfoRecord, logSize)},
    {offsetof(DeviceInfoRecord, reserved852), offsetof(DeviceInfoRecord, logValue6)},
    {offsetof(DeviceInfoRecord, reserved920), offsetof(DeviceInfoRecord, releaseText1)},
    {offsetof(DeviceInfoRecord, downloadFile), offsetof(DeviceInfoRecord, replyData)},
    {offsetof(DeviceInfoRecord, reserved3628), sizeof(DeviceInfoRecord)},
};

FILE *g_scratchFile;

void CheckProgress(int percent) {
    if (percent < 0)
        abort();
}

FILE *ScratchFile() {
    if (g_scratchFile == nullptr)
        g_scratchFile = tmpfile();
    else if (ftell(g_scratchFile) > (1 << 20)) {
        // Keep the scratch file small over millions of runs.
        fflush(g_scratchFile);
        if (ftruncate(fileno(g_scratchFile), 0) != 0)
            abort();
        rewind(g_scratchFile);
    }
    return g_scratchFile;
}

// True when the sentence is a recorded-length reply whose value cannot fit 32 bits, read
// as the handler sees the field (cut to 127 characters): such a reply must leave logSize.
bool LengthTooLarge(const char *sentence, size_t length) {
    static const char *const kPrefixes[] = {"$PMTK182,3,8,", "$PZRV182,3,8,"};
    const size_t prefixLength = 13;
    if (length <= prefixLength)
        return false;
    bool matches = false;
    for (const char *prefix : kPrefixes)
        matches = matches || memcmp(sentence, prefix, prefixLength) == 0;
    if (!matches)
        return false;
    const char *rest = sentence + prefixLength;
    size_t left = length - prefixLength;
    const char *end = static_cast<const char *>(memchr(rest, ',', left));
    if (end == nullptr)
        end = static_cast<const char *>(memchr(rest, '*', left));
    if (end == nullptr)
        return false;
    size_t field = static_cast<size_t>(end - rest);
    if (field > 127)
        field = 127;
    size_t at = 0;
    while (at < field && (rest[at] == ' ' || (rest[at] >= '\t' && rest[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < field && (rest[at] == '+' || rest[at] == '-'))
        negative = rest[at++] == '-';
    auto hex = [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (at + 2 < field && rest[at] == '0' && (rest[at + 1] == 'x' || rest[at + 1] == 'X') &&
        hex(rest[at + 2]))
        at += 2;
    while (at < field && rest[at] == '0')
        ++at;
    size_t digits = 0;
    while (at + digits < field && hex(rest[at + digits]))
        ++digits;
    return digits > 8 || (negative && digits > 0);
}

bool IsFilled(const void *bytes, uint8_t value, size_t count) {
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < count; ++i)
        if (b[i] != value)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeaderSize)
        return 0;
    int kind = kKinds[data[0] % kKindCount];
    uint8_t flags = data[1];
    int slot = kSlots[(flags & 0x03) % 3];
    int family = (flags >> 2) & 1;
    bool fileOpen = (flags >> 3) & 1;
    bool onHeap = (flags >> 4) & 1;
    uint32_t logSize = static_cast<uint32_t>(data[2] | data[3] << 8);
    const char *input = reinterpret_cast<const char *>(data + kHeaderSize);
    size_t length = size - kHeaderSize;
    // A line the engine hands over fits the line buffer with its zero byte and a canary.
    if (length > kLineBufferSize - 1 - kCanarySize)
        length = kLineBufferSize - 1 - kCanarySize;

    DeviceInfoRecord &record = g_deviceInfo[slot];
    if (slot > 0)
        memset(&g_deviceInfo[slot - 1], kBeforeGuard, sizeof(DeviceInfoRecord));
    if (slot < kPortSlotCount - 1)
        memset(&g_deviceInfo[slot + 1], kAfterGuard, sizeof(DeviceInfoRecord));
    memset(&record, 0, sizeof record);
    uint8_t *recordBytes = reinterpret_cast<uint8_t *>(&record);
    for (const Range &range : kUntouchable)
        memset(recordBytes + range.begin, kReservedGuard, range.end - range.begin);
    record.logSize = logSize;
    record.downloadFile = fileOpen ? 1 : 0;
    uint32_t downloadFlag = record.downloadFile;
    g_portChannels[slot].download.file = fileOpen ? ScratchFile() : nullptr;
    g_progressCallback = CheckProgress;

    // In the slot's line buffer as the engine passes it, or in a block of exactly its size
    // so that a read past the zero byte is caught.
    char *sentence;
    char *heapCopy = nullptr;
    if (onHeap) {
        heapCopy = static_cast<char *>(malloc(length + 1));
        sentence = heapCopy;
    } else {
        sentence = g_portChannels[slot].lineBuffer;
        memset(sentence + length + 1, kCanary, kCanarySize);
    }
    memcpy(sentence, input, length);
    sentence[length] = '\0';

    DispatchSentence(slot, family, kind, sentence, static_cast<int>(length), &record);
    if (LengthTooLarge(input, length) && record.logSize != logSize)
        abort();

    if (slot > 0 && !IsFilled(&g_deviceInfo[slot - 1], kBeforeGuard, sizeof(DeviceInfoRecord)))
        abort();
    if (slot < kPortSlotCount - 1 &&
        !IsFilled(&g_deviceInfo[slot + 1], kAfterGuard, sizeof(DeviceInfoRecord)))
        abort();
    for (const Range &range : kUntouchable) {
        if (range.begin == offsetof(DeviceInfoRecord, downloadFile)) {
            if (record.downloadFile != downloadFlag)
                abort();
            continue;
        }
        if (!IsFilled(recordBytes + range.begin, kReservedGuard, range.end - range.begin))
            abort();
    }
    if (memcmp(sentence, input, length) != 0 || sentence[length] != '\0')
        abort();
    if (!onHeap && !IsFilled(sentence + length + 1, kCanary, kCanarySize))
        abort();

    free(heapCopy);
    g_portChannels[slot].download.file = nullptr;
    g_progressCallback = nullptr;
    return 0;
}
