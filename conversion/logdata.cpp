// MediaTek logger data reader: sector headers, marker records and data records of the
// logger's binary log.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "support/byteorder.h"

namespace {

constexpr size_t kSectorHeaderSize = ZENTRAV_SECTOR_HEADER_SIZE;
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

// Clears a record. The C library's memset, called, is several times quicker on a record
// of this size than the string instruction the compiler would put in its place.
void Clear(LogPointRecord *point) {
    static void *(*const volatile clear)(void *, int, size_t) = std::memset;
    clear(point, 0, sizeof *point);
}

void ClearKeepingMask(LogPointRecord *point) {
    uint32_t mask = point->formatMask;
    Clear(point);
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

// The bytes of the record at the current position. Where the stream's buffer already
// holds the longest record a format can give, the record is read in place; otherwise its
// bytes are read as they are needed, bytes beyond the end of the file reading as zero,
// just as fields that a short read leaves cleared.
struct RecordBytes {
    explicit RecordBytes(FILE *stream) : file(stream), bytes(copy) {
#if defined(__GLIBC__)
        // As an inline getc does: between the read pointer and the read end lie the next
        // bytes of the stream, unless it is writing.
        if (file->_IO_write_ptr <= file->_IO_write_base && file->_IO_read_ptr != nullptr &&
            file->_IO_read_end - file->_IO_read_ptr >= static_cast<long>(sizeof copy)) {
            bytes = reinterpret_cast<const uint8_t *>(file->_IO_read_ptr);
            requested = available = sizeof copy;
            inPlace = true;
        }
#endif
    }

    // Reads up to `length` bytes of the record in all (never more than a record can take).
    void Ensure(size_t length) {
        if (length > sizeof copy)
            length = sizeof copy;
        if (length > requested) {
            size_t got = fread(copy + requested, 1, length - requested, file);
            available += got;
            if (got < length - requested)
                std::memset(copy + available, 0, length - available);
            requested = length;
        }
    }

    FILE *file;
    const uint8_t *bytes;
    uint8_t copy[kMaxDataRecordSize];
    size_t requested = 0; // bytes asked for so far; the first `requested` bytes are valid
    size_t available = 0; // bytes the file gave (fewer only at its end)
    bool inPlace = false;
};

// Holds the stream's lock for one record, so that the reads inside skip the C library's
// own locking, an atomic operation each.
class StreamLock {
  public:
    explicit StreamLock(FILE *file) : file_(file) {
#if defined(_WIN32)
        _lock_file(file_);
#else
        flockfile(file_);
#endif
    }
    ~StreamLock() {
#if defined(_WIN32)
        _unlock_file(file_);
#else
        funlockfile(file_);
#endif
    }
    StreamLock(const StreamLock &) = delete;
    StreamLock &operator=(const StreamLock &) = delete;

  private:
    FILE *file_;
};

// Leaves the position behind the first `consumed` bytes of the record. Where the GNU
// C library still holds those bytes in the stream's buffer, pushing them back moves its
// read pointer and nothing else, leaving the stream as if they had never been read, where
// a seek costs a system call. Otherwise (bytes read past the buffer, another C library)
// the position is set anew.
void GiveBack(const RecordBytes &input, size_t consumed) {
#if defined(__GLIBC__)
    if (input.inPlace) {
        input.file->_IO_read_ptr += consumed;
        return;
    }
#endif
    size_t extra = input.available - consumed;
    if (extra == 0)
        return;
#if defined(__GLIBC__)
    constexpr int kInBackup = 0x100; // the stream reads pushed-back bytes of its own
    FILE *file = input.file;
    if ((file->_flags & kInBackup) == 0 && file->_IO_read_ptr != nullptr &&
        file->_IO_read_base != nullptr &&
        static_cast<size_t>(file->_IO_read_ptr - file->_IO_read_base) >= extra &&
        std::memcmp(file->_IO_read_ptr - extra, input.bytes + consumed, extra) == 0) {
        while (extra > 0 && ungetc(input.bytes[consumed + extra - 1], file) != EOF)
            --extra;
        if (extra == 0)
            return;
    }
#endif
    fseek(input.file, -static_cast<long>(extra), SEEK_CUR);
}

// Where the fields of a data record go under one format mask, in file order, and how
// many bytes each part takes. Fields that follow each other in the record as in the file
// are joined into one run, copied at once. The two satellite-count bytes count as leading
// fields; a satellite group's run starts with its identity when the format has one.
struct Layout {
    uint32_t mask = 0;
    FieldPlace leading[sizeof kLeadingFields / sizeof kLeadingFields[0] + 2] = {};
    uint32_t leadingCount = 0;
    uint32_t leadingWidth = 0;
    bool identity = false; // the four identity bytes open the satellite group
    FieldPlace group[1 + sizeof kSatelliteMeasures / sizeof kSatelliteMeasures[0]] = {};
    uint32_t groupCount = 0;
    uint32_t groupWidth = 0;
    uint32_t measuresWidth = 0;
    FieldPlace trailing[sizeof kTrailingFields / sizeof kTrailingFields[0]] = {};
    uint32_t trailingCount = 0;
    uint32_t trailingWidth = 0; // the "*" and checksum not included
};

void Append(const FieldPlace &place, FieldPlace *runs, uint32_t *count, uint32_t *width) {
    FieldPlace *last = *count > 0 ? &runs[*count - 1] : nullptr;
    if (last != nullptr && last->offset + last->width == place.offset)
        last->width += place.width;
    else
        runs[(*count)++] = place;
    *width += place.width;
}

template <size_t N>
void AppendSetFields(const FieldPlace (&fields)[N], uint32_t mask, FieldPlace *runs,
                     uint32_t *count, uint32_t *width) {
    for (const FieldPlace &place : fields)
        if (HasBit(mask, place.bit))
            Append(place, runs, count, width);
}

Layout LayoutOf(uint32_t mask) {
    Layout layout;
    layout.mask = mask;
    AppendSetFields(kLeadingFields, mask, layout.leading, &layout.leadingCount,
                    &layout.leadingWidth);
    if (HasBit(mask, kSatelliteCountsBit))
        for (uint32_t i = 0; i < 2; ++i)
            Append({kSatelliteCountsBit, 1, kSatelliteCountsOffset + i}, layout.leading,
                   &layout.leadingCount, &layout.leadingWidth);
    layout.identity = HasBit(mask, kSatelliteIdentityBit);
    if (layout.identity)
        Append(kSatelliteIdentity, layout.group, &layout.groupCount, &layout.groupWidth);
    AppendSetFields(kSatelliteMeasures, mask, layout.group, &layout.groupCount, &layout.groupWidth);
    layout.measuresWidth = layout.groupWidth - (layout.identity ? kSatelliteIdentity.width : 0);
    AppendSetFields(kTrailingFields, mask, layout.trailing, &layout.trailingCount,
                    &layout.trailingWidth);
    return layout;
}

// The layout of the mask; a walk meets the same mask record after record, so the last
// one is kept (one per thread: the functions may run on several at once).
const Layout &LayoutFor(uint32_t mask) {
    thread_local Layout last = LayoutOf(0);
    if (last.mask != mask)
        last = LayoutOf(mask);
    return last;
}

// Copies `width` bytes with a few loads and stores of fixed widths, overlapping where
// the width is not one of them: runs are short, and a call would cost more.
void CopyRun(uint8_t *to, const uint8_t *from, uint32_t width) {
    if (width >= 8) {
        uint32_t done = 0;
        for (; done + 8 <= width; done += 8)
            std::memcpy(to + done, from + done, 8);
        if (done < width)
            std::memcpy(to + width - 8, from + width - 8, 8);
    } else if (width >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + width - 4, from + width - 4, 4);
    } else if (width >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + width - 2, from + width - 2, 2);
    } else if (width == 1) {
        *to = *from;
    }
}

const uint8_t *CopyRuns(const FieldPlace *runs, uint32_t count, uint8_t *base,
                        const uint8_t *from) {
    for (uint32_t i = 0; i < count; ++i) {
        CopyRun(base + runs[i].offset, from, runs[i].width);
        from += runs[i].width;
    }
    return from;
}

// XOR of the first `length` bytes.
uint8_t XorOf(const uint8_t *bytes, size_t length) {
    uint64_t words = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        words ^= word;
    }
    uint8_t checksum = 0;
    for (int shift = 0; shift < 64; shift += 8)
        checksum ^= static_cast<uint8_t>(words >> shift);
    for (; i < length; ++i)
        checksum ^= bytes[i];
    return checksum;
}

// Satellite groups in a record: as many as the count in the first identity says, at
// least one (also when the count is 0 or there is no identity) and at most 32.
uint32_t GroupRepeats(const Layout &layout, const uint8_t *bytes) {
    int count = layout.identity ? bytes[layout.leadingWidth + 2] : 0;
    return static_cast<uint32_t>(count < 1 ? 1 : count > kMaxSatellites ? kMaxSatellites : count);
}

// Bytes of the record, its trailer included. With identityOnly the satellite group is
// taken as the four identity bytes alone.
uint32_t RecordLength(const Layout &layout, uint32_t repeats, bool identityOnly) {
    uint32_t group = (layout.identity ? kSatelliteIdentity.width : 0) +
                     (identityOnly ? 0 : layout.measuresWidth);
    return layout.leadingWidth + group * repeats + layout.trailingWidth + 2;
}

// Reads a data record from its bytes into a cleared record, with its byte count, and
// tells whether its trailer ("*" and the XOR of the field bytes) matches. With
// identityOnly, the satellite group is taken as the four identity bytes alone: what
// loggers write when no satellite is in view, whatever the elevation, azimuth and SNR
// bits of the format say. The fields follow each other without gaps, so the XOR of the
// field bytes is the XOR of the bytes before the trailer.
bool ReadDataRecord(const RecordBytes &input, const Layout &layout, LogPointRecord *point,
                    bool identityOnly) {
    uint32_t repeats = GroupRepeats(layout, input.bytes);
    uint32_t length = RecordLength(layout, repeats, identityOnly);
    // Never more than was asked for: the caller asks for the whole record, and bytes past
    // the end of the file read as zero.
    if (length > input.requested)
        return false;
    uint8_t *record = reinterpret_cast<uint8_t *>(point);
    const uint8_t *from = CopyRuns(layout.leading, layout.leadingCount, record, input.bytes);
    for (uint32_t satellite = 0; satellite < repeats; ++satellite) {
        uint8_t *entry = record + kSatellitesOffset + kSatelliteEntrySize * satellite;
        if (!identityOnly) {
            from = CopyRuns(layout.group, layout.groupCount, entry, from);
        } else if (layout.identity) {
            CopyRun(entry + kSatelliteIdentity.offset, from, kSatelliteIdentity.width);
            from += kSatelliteIdentity.width;
        }
    }
    from = CopyRuns(layout.trailing, layout.trailingCount, record, from);
    point->byteCount = length;
    size_t fields = static_cast<size_t>(from - input.bytes);
    return length <= input.available && from[0] == '*' && from[1] == XorOf(input.bytes, fields);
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

unsigned ParseDataRecord(RecordBytes &input, const Layout &layout, LogPointRecord *point) {
    input.Ensure(RecordLength(layout, GroupRepeats(layout, input.bytes), false));
    if (ReadDataRecord(input, layout, point, false))
        return kDataRecord;
    // A record without satellites that failed only because its group was read whole.
    if (point->satellites[0].count == 0 && layout.identity && layout.measuresWidth > 0) {
        LogPointRecord retry;
        Clear(&retry);
        retry.formatMask = point->formatMask;
        if (ReadDataRecord(input, layout, &retry, true) && retry.satellites[0].count == 0) {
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
    if (header[ZENTRAV_SECTOR_MARK_OFFSET] != '*')
        return false;
    for (size_t i = ZENTRAV_SECTOR_FILL_OFFSET; i < kSectorHeaderSize; ++i)
        if (header[i] != ZENTRAV_SECTOR_FILL_BYTE)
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
    if (check != header[ZENTRAV_SECTOR_CHECK_OFFSET])
        return false;
    uint32_t mask = LittleEndian32(header + ZENTRAV_SECTOR_FORMAT_OFFSET);
    if (format != nullptr)
        *format = mask;
    return mask != kErasedMask;
}

unsigned int ParseLogData(FILE *file, LogPointRecord *point) {
    if (file == nullptr || point == nullptr)
        return kNotValid;
    ClearKeepingMask(point);
    StreamLock lock(file);
    // The record is read in at most three parts, as far as the format and the satellite
    // count say it reaches, so that bytes rarely have to be given back.
    RecordBytes input(file);
    const Layout &layout = LayoutFor(point->formatMask);
    uint32_t head = layout.leadingWidth + layout.groupWidth;
    input.Ensure(head > 4 ? head : 4);
    unsigned result = kNotValid;
    uint32_t kind = input.available >= 4 ? LittleEndian32(input.bytes) : 0;
    if (kind == 0xAAAAAAAAu) {
        input.Ensure(kMarkerSize);
        result = ParseMarkerRecord(input, point);
    } else if (kind == 0xFFFFFFFFu) {
        result = kEndOfLog;
    } else {
        result = ParseDataRecord(input, layout, point);
    }
    GiveBack(input, result == kDataRecord || result == kMarkerRecord ? point->byteCount : 0);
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
