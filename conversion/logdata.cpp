// MediaTek logger data reader: sector headers, marker records and data records of the
// logger's binary log.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "support/byteorder.h"

namespace {

constexpr size_t kSectorHeaderSize = 512;
constexpr size_t kMarkerSize = 16;
constexpr int kMaxSatellites = 32;
constexpr uint32_t kErasedMask = 0xFFFFFFFFu;

enum ParseResult : unsigned { kDataRecord = 0, kMarkerRecord = 1, kEndOfLog = 2, kNotValid = 3 };

// One field of a data record: its bit of the format mask, its width in the file and its
// place in the LogPointRecord.
struct FieldPlace {
    uint32_t bit;
    uint32_t width;
    uint32_t offset;
};

// Fields before the satellite counts, in file order.
constexpr FieldPlace kLeadingFields[] = {
    {0, 4, 40},  // time
    {1, 2, 8},   // validity flags
    {2, 8, 48},  // latitude
    {3, 8, 56},  // longitude
    {4, 4, 24},  // height
    {5, 4, 28},  // speed
    {6, 4, 32},  // heading
    {7, 2, 14},  // raw 2-byte field
    {8, 4, 36},  // raw 4-byte field
    {9, 2, 16},  // PDOP
    {10, 2, 18}, // HDOP
    {11, 2, 20}, // VDOP
};
constexpr uint32_t kSatelliteCountsBit = 12;
constexpr uint32_t kSatelliteCountsOffset = 44;

// The satellite group, once per satellite; offsets within a 10-byte satellite entry.
constexpr uint32_t kSatelliteIdentityBit = 13;
constexpr FieldPlace kSatelliteIdentity = {13, 4, 0};
constexpr FieldPlace kSatelliteMeasures[] = {
    {14, 2, 4}, // elevation
    {15, 2, 6}, // azimuth
    {16, 2, 8}, // signal-to-noise ratio
};
constexpr uint32_t kSatellitesOffset = 72;
constexpr uint32_t kSatelliteEntrySize = 10;
// Low byte of entry 0's satellite count.
constexpr uint32_t kSatelliteCountOffset = kSatellitesOffset + 2;

// Fields after the satellite group, in file order.
constexpr FieldPlace kTrailingFields[] = {
    {17, 2, 10}, // raw 2-byte field
    {18, 2, 12}, // milliseconds
    {19, 8, 64}, // distance
};

bool HasBit(uint32_t mask, uint32_t bit) {
    return (mask >> bit) & 1u;
}

void ClearKeepingMask(LogPointRecord *point) {
    uint32_t mask = point->formatMask;
    std::memset(point, 0, sizeof *point);
    point->formatMask = mask;
}

constexpr size_t WidthOf(const FieldPlace *fields, size_t count) {
    size_t width = 0;
    for (size_t i = 0; i < count; ++i)
        width += fields[i].width;
    return width;
}

// The longest data record: every field, 32 satellites of 10 bytes and the trailer.
constexpr size_t kMaxDataRecordSize =
    WidthOf(kLeadingFields, sizeof kLeadingFields / sizeof kLeadingFields[0]) + 2 +
    kMaxSatellites * kSatelliteEntrySize +
    WidthOf(kTrailingFields, sizeof kTrailingFields / sizeof kTrailingFields[0]) + 2;
static_assert(kMaxDataRecordSize == 382, "46 + 2 + 320 + 12 + 2 bytes");

// The bytes of the record at the current position, read as they are needed. Bytes
// beyond the end of the file read as zero, just as fields that a short read leaves
// cleared.
struct RecordBytes {
    explicit RecordBytes(FILE *stream) : file(stream) { std::memset(bytes, 0, sizeof bytes); }

    // Reads up to `length` bytes of the record in all (never more than a record can take).
    void Ensure(size_t length) {
        if (length > sizeof bytes)
            length = sizeof bytes;
        if (length > requested) {
            available += fread(bytes + requested, 1, length - requested, file);
            requested = length;
        }
    }

    FILE *file;
    uint8_t bytes[kMaxDataRecordSize];
    size_t requested = 0; // bytes asked for so far
    size_t available = 0; // bytes the file gave (fewer only at its end)
};

uint32_t WidthOfSetFields(const FieldPlace *fields, size_t count, uint32_t mask) {
    uint32_t width = 0;
    for (size_t i = 0; i < count; ++i)
        if (HasBit(mask, fields[i].bit))
            width += fields[i].width;
    return width;
}

template <size_t N> uint32_t WidthOfSetFields(const FieldPlace (&fields)[N], uint32_t mask) {
    return WidthOfSetFields(fields, N, mask);
}

// Bytes before the satellite group, of one repetition of the group, and after it (the
// trailer included).
uint32_t LeadingWidth(uint32_t mask) {
    return WidthOfSetFields(kLeadingFields, mask) + (HasBit(mask, kSatelliteCountsBit) ? 2 : 0);
}
uint32_t GroupWidth(uint32_t mask) {
    return (HasBit(mask, kSatelliteIdentityBit) ? kSatelliteIdentity.width : 0) +
           WidthOfSetFields(kSatelliteMeasures, mask);
}
uint32_t TrailingWidth(uint32_t mask) {
    return WidthOfSetFields(kTrailingFields, mask) + 2;
}

// Takes the fields of one data record from the bytes into a cleared record, keeping the
// XOR of the field bytes and the byte count.
class DataRecordReader {
  public:
    DataRecordReader(const RecordBytes &input, LogPointRecord *point)
        : input_(input), bytes_(reinterpret_cast<uint8_t *>(point)), point_(point) {}

    void ReadAt(uint32_t offset, uint32_t width) {
        uint8_t *field = bytes_ + offset;
        for (uint32_t i = 0; i < width; ++i) {
            field[i] = Next();
            checksum_ ^= field[i];
        }
        point_->byteCount += width;
    }

    void ReadField(const FieldPlace &place, uint32_t base = 0) {
        if (HasBit(point_->formatMask, place.bit))
            ReadAt(base + place.offset, place.width);
    }

    // The record ends with "*" and the XOR of its field bytes.
    bool TrailerMatches() {
        uint8_t star = Next();
        uint8_t checksum = Next();
        point_->byteCount += 2;
        return cursor_ <= input_.available && star == '*' && checksum == checksum_;
    }

  private:
    uint8_t Next() {
        uint8_t byte = cursor_ < input_.available ? input_.bytes[cursor_] : 0;
        ++cursor_;
        return byte;
    }

    const RecordBytes &input_;
    uint8_t *bytes_;
    LogPointRecord *point_;
    size_t cursor_ = 0;
    uint8_t checksum_ = 0;
};

// Reads a data record from its bytes. With identityOnly, the satellite group is taken as
// the four identity bytes alone: what loggers write when no satellite is in view,
// whatever the elevation, azimuth and SNR bits of the format say.
bool ReadDataRecord(const RecordBytes &input, LogPointRecord *point, bool identityOnly) {
    DataRecordReader reader(input, point);
    for (const FieldPlace &place : kLeadingFields)
        reader.ReadField(place);
    if (HasBit(point->formatMask, kSatelliteCountsBit)) {
        reader.ReadAt(kSatelliteCountsOffset, 1);
        reader.ReadAt(kSatelliteCountsOffset + 1, 1);
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(point);
    // Read at least once, also when the count turns out to be 0.
    for (int satellite = 0;; ++satellite) {
        uint32_t entry = kSatellitesOffset + kSatelliteEntrySize * satellite;
        reader.ReadField(kSatelliteIdentity, entry);
        if (!identityOnly)
            for (const FieldPlace &place : kSatelliteMeasures)
                reader.ReadField(place, entry);
        int count = bytes[kSatelliteCountOffset];
        if (satellite + 1 >= count || satellite + 1 >= kMaxSatellites)
            break;
    }
    for (const FieldPlace &place : kTrailingFields)
        reader.ReadField(place);
    return reader.TrailerMatches();
}

bool HasSatelliteMeasures(uint32_t mask) {
    for (const FieldPlace &place : kSatelliteMeasures)
        if (HasBit(mask, place.bit))
            return true;
    return false;
}

unsigned ParseMarkerRecord(const RecordBytes &input, LogPointRecord *point) {
    const uint8_t *marker = input.bytes;
    bool valid = input.available >= kMarkerSize;
    // Bytes 7 to 11 (type and value) are not covered by any check.
    for (int i = 0; i < 7; ++i)
        valid = valid && marker[i] == 0xAA;
    for (size_t i = 12; i < kMarkerSize; ++i)
        valid = valid && marker[i] == 0xBB;
    if (!valid)
        return kNotValid;
    point->byteCount = kMarkerSize;
    point->marker.markerType = marker[7];
    point->marker.markerValue = LittleEndian32(marker + 8);
    return kMarkerRecord;
}

unsigned ParseDataRecord(RecordBytes &input, LogPointRecord *point) {
    // The satellite count stands in the first identity; the group repeats once per
    // satellite, at least once and at most 32 times.
    uint32_t mask = point->formatMask;
    uint32_t leading = LeadingWidth(mask);
    int count = HasBit(mask, kSatelliteIdentityBit) ? input.bytes[leading + 2] : 0;
    int repeats = count < 1 ? 1 : count > kMaxSatellites ? kMaxSatellites : count;
    input.Ensure(leading + GroupWidth(mask) * static_cast<uint32_t>(repeats) + TrailingWidth(mask));

    if (ReadDataRecord(input, point, false))
        return kDataRecord;
    // A record without satellites that failed only because its group was read whole.
    if (point->satellites[0].count == 0 && HasBit(point->formatMask, kSatelliteIdentityBit) &&
        HasSatelliteMeasures(point->formatMask)) {
        LogPointRecord retry;
        std::memset(&retry, 0, sizeof retry);
        retry.formatMask = point->formatMask;
        if (ReadDataRecord(input, &retry, true) && retry.satellites[0].count == 0) {
            *point = retry;
            return kDataRecord;
        }
    }
    point->byteCount = 0;
    return kNotValid;
}

} // namespace

extern "C" {

bool IsSectValid(FILE *file, int offset, uint32_t *format) {
    if (file == nullptr || offset < 0 || fseek(file, offset, SEEK_SET) != 0)
        return false;
    uint8_t header[kSectorHeaderSize] = {};
    size_t got = fread(header, 1, sizeof header, file);
    (void)got; // a short header keeps zeros and fails the check below
    if (header[506] != '*')
        return false;
    for (size_t i = 508; i < kSectorHeaderSize; ++i)
        if (header[i] != 0xBB)
            return false;
    // The check byte is the OR of five XOR groups over bytes 2 to 19, as the loggers
    // compute it (an XOR of the groups rejects real headers).
    uint8_t groups[5] = {};
    for (int i = 2; i <= 5; ++i)
        groups[0] ^= header[i];
    groups[1] = header[6] ^ header[7];
    for (int i = 8; i <= 11; ++i)
        groups[2] ^= header[i];
    for (int i = 12; i <= 15; ++i)
        groups[3] ^= header[i];
    for (int i = 16; i <= 19; ++i)
        groups[4] ^= header[i];
    uint8_t check = groups[0] | groups[1] | groups[2] | groups[3] | groups[4];
    if (check != header[507])
        return false;
    uint32_t mask = LittleEndian32(header + 2);
    if (format != nullptr)
        *format = mask;
    return mask != kErasedMask;
}

unsigned int ParseLogData(FILE *file, LogPointRecord *point) {
    if (file == nullptr || point == nullptr)
        return kNotValid;
    ClearKeepingMask(point);
    // The record is read in at most three parts, as far as the format and the satellite
    // count say it reaches, so that the position rarely has to step back: each step costs
    // the C library a system call.
    RecordBytes input(file);
    uint32_t mask = point->formatMask;
    uint32_t head = LeadingWidth(mask) + GroupWidth(mask);
    input.Ensure(head > 4 ? head : 4);
    unsigned result = kNotValid;
    uint32_t kind = input.available >= 4 ? LittleEndian32(input.bytes) : 0;
    if (kind == 0xAAAAAAAAu) {
        input.Ensure(kMarkerSize);
        result = ParseMarkerRecord(input, point);
    } else if (kind == 0xFFFFFFFFu) {
        result = kEndOfLog;
    } else {
        result = ParseDataRecord(input, point);
    }
    size_t consumed = result == kDataRecord || result == kMarkerRecord ? point->byteCount : 0;
    if (consumed != input.available)
        fseek(file, static_cast<long>(consumed) - static_cast<long>(input.available), SEEK_CUR);
    return result;
}

int GetSectorTime(FILE *file, int offset) {
    LogPointRecord point;
    std::memset(&point, 0, sizeof point);
    if (!IsSectValid(file, offset, &point.formatMask))
        return -1;
    fseek(file, static_cast<long>(offset) + static_cast<long>(kSectorHeaderSize), SEEK_SET);
    for (;;) {
        switch (ParseLogData(file, &point)) {
        case kDataRecord:
            return static_cast<int>(point.time);
        case kMarkerRecord:
            if (point.marker.markerType == 2)
                point.formatMask = point.marker.markerValue;
            break;
        default:
            return -1;
        }
    }
}

} // extern "C"
