// $PMTK replies of the GPS chip, and the logger replies that come after either prefix.
#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "replies/commands.h"
#include "replies/replies.h"
#include "replies/replies_download.h"
#include "replies/replies_fields.h"

namespace {

// The logger data field carries a whole 2048-byte line as 4096 hex digits.
using LoggerDataReader = FieldReaderOf<kLoggerDataFieldSize>;
static_assert((kLoggerDataFieldSize - 1) / 2 == kReplyDataSize,
              "a full data field decodes into replyData");

constexpr NumberRow kSentences[] = {
    {1, ParseMtkAck},           {10, ParseMtkSystemMessage},
    {11, ParseMtkTextMessage},  {kCommandLogger, ParseLoggerReply},
    {514, ParseMtkOutputRates}, {705, ParseMtkRelease},
};

constexpr NumberRow kLoggerSubCommands[] = {
    {kLoggerStatus, ParseLoggerStatus},
    {kLoggerData, ParseLoggerData},
};

bool StoreLogSize(const char *field, DeviceInfoRecord *record) {
    bool fits = HexFits(field, &record->logSize);
    // Recomputed from whatever logSize holds, also when the field did not convert.
    record->logSectors = (record->logSize >> 16) + ((record->logSize & 0xFFFFu) != 0 ? 1u : 0u);
    return fits;
}

// Each store gives false when the value does not fit its field.
struct StatusItem {
    int item;
    bool (*store)(const char *field, DeviceInfoRecord *record);
};

bool StoreDecimal(const char *field, int32_t *target) {
    safe_sscanf(field, "%d", target);
    return true;
}

constexpr StatusItem kStatusItems[] = {
    {1, [](const char *f, DeviceInfoRecord *r) { return HexFits(f, &r->logValue1); }},
    {2, [](const char *f, DeviceInfoRecord *r) { return HexFits(f, &r->logValue2); }},
    {3, [](const char *f, DeviceInfoRecord *r) { return StoreDecimal(f, &r->logValue3); }},
    {4, [](const char *f, DeviceInfoRecord *r) { return StoreDecimal(f, &r->logValue4); }},
    {5, [](const char *f, DeviceInfoRecord *r) { return StoreDecimal(f, &r->logValue5); }},
    {6, [](const char *f, DeviceInfoRecord *r) { return HexFits(f, &r->logValue6); }},
    {8, StoreLogSize},
    {9, [](const char *f, DeviceInfoRecord *r) { return HexFits(f, &r->logValue9); }},
    {10, [](const char *f, DeviceInfoRecord *r) { return HexFits(f, &r->logValue10); }},
};

// Pairs of digits, high half first; stops at the first pair that is not two digits.
int DecodeHex(const char *text, int characters, uint8_t *bytes, int capacity) {
    int decoded = 0;
    for (int i = 0; i + 1 < characters && decoded < capacity; i += 2) {
        int high = HexDigitValue(text[i]);
        int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes[decoded++] = static_cast<uint8_t>(high << 4 | low);
    }
    return decoded;
}

} // namespace

int ParseMtkSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record, DownloadWindow *download) {
    FieldReader fields = ReaderAfterPrefix(sentence, length);
    int number = fields.Decimal();
    return RouteByNumber(kSentences, number, slot, family, fields, record, download);
}

// The two-field form (command, flag) stores the flag as sub-command too: the third read
// finds no field and converts the flag again.
int ParseMtkAck(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *) {
    FieldReader fields(rest, restLength);
    record->ackCommand = fields.Decimal();
    record->ackSubCommand = fields.Decimal();
    record->ackFlag = fields.Decimal();
    return record->ackFlag;
}

int ParseMtkSystemMessage(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                          DownloadWindow *) {
    FieldReader fields(rest, restLength);
    record->ackFlag = fields.Decimal();
    return record->ackFlag;
}

// "MTKGPS" is the chip's start-up text.
int ParseMtkTextMessage(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                        DownloadWindow *) {
    FieldReader fields(rest, restLength);
    fields.TerminatedText(record->replyData, kReplyDataSize);
    return strcmp(reinterpret_cast<const char *>(record->replyData), "MTKGPS") == 0 ? 1 : 0;
}

// 19 rates: GLL, RMC, VTG, GGA, GSA, GSV, eleven others, ZDA, MCHN. The eleven are dropped.
int ParseMtkOutputRates(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                        DownloadWindow *) {
    FieldReader fields(rest, restLength);
    for (int i = 0; i < 6; ++i)
        record->nmeaRates[i] = fields.Decimal();
    for (int i = 6; i < 17; ++i)
        fields.Decimal();
    record->nmeaRates[6] = fields.Decimal();
    record->nmeaRates[7] = fields.Decimal();
    return 1;
}

int ParseMtkRelease(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                    DownloadWindow *) {
    FieldReader fields(rest, restLength);
    fields.Text(record->releaseText1);
    fields.Text(record->releaseText2);
    memset(record->releaseText3, 0, sizeof record->releaseText3);
    fields.Text(record->releaseText3);
    memset(record->releaseText4, 0, sizeof record->releaseText4);
    fields.Text(record->releaseText4);
    return 1;
}

int ParseLoggerReply(int slot, int family, const char *rest, int restLength,
                     DeviceInfoRecord *record, DownloadWindow *download) {
    FieldReader fields(rest, restLength);
    int subCommand = fields.Decimal();
    return RouteByNumber(kLoggerSubCommands, subCommand, slot, family, fields, record, download);
}

int ParseLoggerStatus(int, int, const char *rest, int restLength, DeviceInfoRecord *record,
                      DownloadWindow *) {
    FieldReader fields(rest, restLength);
    int item = fields.Decimal();
    for (const StatusItem &row : kStatusItems) {
        if (row.item == item) {
            fields.Next();
            // A value too large for its field is no answer to the query: a recorded
            // length of "1FFFFFFFFF" must not become some other length.
            return row.store(fields.text, record) ? 1 : 0;
        }
    }
    return 1;
}

namespace {

void ReportProgress(int slot, uint64_t position, uint32_t total) {
    if (total == 0)
        return;
    double percent = static_cast<double>(position) * 100.0 / static_cast<double>(total);
    // A file far longer than the reported length must not overflow the conversion.
    ReportSlotProgress(slot, percent < static_cast<double>(INT_MAX) ? static_cast<int>(percent)
                                                                    : INT_MAX);
}

// The whole field as 1 to 8 hexadecimal digits: an address that does not read whole is
// not the address the device sent.
bool WholeHex(const char *text, int length, uint32_t *value) {
    if (length < 1 || length > 8)
        return false;
    uint32_t v = 0;
    for (int i = 0; i < length; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

// Where a whole line's address puts it, seen from the stream that asked from
// requestStart: the next line of it, a line it cannot have sent (one behind what was
// placed, or outside what was asked), or one ahead, which tells a loss in this stream or
// comes from another one.
enum class LinePlace { Next, NotOurs, Ahead };

LinePlace PlaceOf(const DownloadWindow &window, uint32_t address) {
    uint32_t offset = address - window.firstAddress;
    if (address < window.firstAddress || offset < window.requestStart || offset >= window.end)
        return LinePlace::NotOurs;
    if (offset == window.position)
        return LinePlace::Next;
    return offset < window.position ? LinePlace::NotOurs : LinePlace::Ahead;
}

// A line of a record download: written only when it decodes whole and carries the bytes
// that belong at the file's current end. Its checksum was checked before it came here.
void PlaceVerifiedLine(int slot, DownloadWindow &window, FILE *file, bool addressWhole,
                       uint32_t address, const LoggerDataReader &data, int decoded,
                       DeviceInfoRecord *record) {
    if (window.broken || window.failed || window.position >= window.end)
        return;
    int digits = data.Stored();
    // A cut field, or a character that is not a digit before the last pair: damaged. A
    // single odd digit at the end is no pair and was sent so; the pairs before it count.
    bool whole = addressWhole && data.length == digits && decoded == digits / 2 &&
                 (digits % 2 == 0 || HexDigitValue(data.text[digits - 1]) >= 0);
    if (!whole) {
        // Damaged: whose it was cannot be told. A line of the stream that this one repeats
        // may still be on its way; one lost in this stream makes every later one
        // unplaceable.
        if (window.accepted || !window.repair)
            window.broken = true;
        return;
    }
    LinePlace place = PlaceOf(window, address);
    if (place == LinePlace::NotOurs) {
        // What a device still sends for an earlier request (a host that left a download
        // running) answers nothing of this one: skipped, and the stream goes on.
        ++window.skipped;
        return;
    }
    if (place == LinePlace::Ahead) {
        // Before this stream's first line, lines of another stream may still be on their
        // way: that of an earlier host, or the one this stream repeats. Only this
        // stream's second line (the one right after its first) tells that its first was
        // lost. Once it flows, a line ahead of it means a line lost in it, which makes
        // every later one unplaceable.
        bool secondLine =
            !window.repair &&
            address - window.firstAddress == window.requestStart + static_cast<uint32_t>(decoded);
        if (window.accepted || secondLine)
            window.broken = true;
        else
            ++window.skipped;
        return;
    }
    uint32_t count = static_cast<uint32_t>(decoded);
    if (count > window.end - window.position)
        count = window.end - window.position; // nothing past the announced length
    window.accepted = true;
    if (count == 0)
        return;
    size_t put = fwrite(record->replyData, 1, count, file);
    window.position += static_cast<uint32_t>(put);
    if (put != count) {
        window.failed = true;
        window.systemError = PlatformFileError();
        return;
    }
    if (window.repair)
        ++window.repaired;
    ReportProgress(slot, window.position, window.total);
}

} // namespace

// One streamed line of a record download, placed through the slot's download window. An
// open file without an armed window takes the bytes in arrival order; the address is only
// kept for the host.
int ParseLoggerData(int slot, int, const char *rest, int restLength, DeviceInfoRecord *record,
                    DownloadWindow *download) {
    LoggerDataReader fields(rest, restLength);
    fields.Hexadecimal(&record->replyAddress);
    uint32_t address = 0;
    bool addressWhole = WholeHex(fields.text, fields.Stored(), &address);
    bool hasData = fields.Next();
    int digits = fields.Stored();
    // Decoded from the buffer, not by the field length: a line without its data field
    // decodes the address text again, as every conversion of a missing field does, and
    // only the count written to the file follows the field length.
    int decoded = DecodeHex(fields.text, static_cast<int>(strlen(fields.text)), record->replyData,
                            kReplyDataSize);

    if (download == nullptr || download->file == nullptr)
        return 1;
    FILE *file = download->file;
    if (download->armed) {
        PlaceVerifiedLine(slot, *download, file, addressWhole && hasData, address, fields,
                          hasData ? decoded : 0, record);
        return 1;
    }
    // A damaged line still adds one byte per two characters, which keeps the 24-byte
    // entries of the file aligned; the bytes that did not decode are written as zeros
    // rather than as whatever an earlier line left in replyData.
    int count = digits / 2;
    if (decoded < count)
        memset(record->replyData + decoded, 0, static_cast<size_t>(count - decoded));
    fwrite(record->replyData, 1, static_cast<size_t>(count), file);

    long position = ftell(file);
    if (position >= 0)
        ReportProgress(slot, static_cast<uint64_t>(position), record->logSize);
    return 1;
}
