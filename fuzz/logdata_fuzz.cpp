// Arbitrary logger memory through the log reader, and the records it reads (or the raw
// input taken as a record) through the NMEA and KML writers.
//
// Input: the logger memory image. It is walked as a host walks it (every 64 KiB sector,
// format changes applied), then read from offset 4 with the first four bytes as the
// format mask, so that every format is reached whatever the headers say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"

namespace {

constexpr long kSectorSize = 65536;
constexpr long kHeaderSize = 512;

FILE *Sink() {
    static FILE *sink = fopen("/dev/null", "wb");
    return sink;
}

// Reads records until the log ends or a record is not valid. Every record read moves the
// position by at least two bytes, so the walk ends within size / 2 records; the bound
// only turns a reader that stops moving into a finding.
void WalkRecords(FILE *file, LogPointRecord *point, size_t size) {
    for (size_t records = 0;; ++records) {
        if (records > size) {
            fprintf(stderr, "the walk does not end\n");
            __builtin_trap();
        }
        long before = ftell(file);
        unsigned result = ParseLogData(file, point);
        if (result == 0) {
            if (point->byteCount < 2 || ftell(file) != before + static_cast<long>(point->byteCount))
                __builtin_trap();
            MtkPktToNmea(Sink(), *point, 0x3F);
        } else if (result == 1) {
            if (point->marker.markerType == 2)
                point->formatMask = point->marker.markerValue;
        } else {
            // Not valid and end of log both leave the position at the record's start.
            if (ftell(file) != before)
                __builtin_trap();
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || Sink() == nullptr)
        return 0;
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (file == nullptr)
        return 0;

    for (long sector = 0; sector < static_cast<long>(size); sector += kSectorSize) {
        LogPointRecord point;
        std::memset(&point, 0, sizeof point);
        GetSectorTime(file, static_cast<int>(sector));
        if (!IsSectValid(file, static_cast<int>(sector), &point.formatMask))
            continue;
        fseek(file, sector + kHeaderSize, SEEK_SET);
        WalkRecords(file, &point, size);
    }

    if (size >= 4) {
        LogPointRecord point;
        std::memset(&point, 0, sizeof point);
        std::memcpy(&point.formatMask, data, 4);
        fseek(file, 4, SEEK_SET);
        WalkRecords(file, &point, size);
    }
    fclose(file);

    // The writers on records of any content: counts beyond their tables, extreme and
    // not-a-number values, times without a calendar form.
    LogPointRecord raw;
    std::memset(&raw, 0, sizeof raw);
    std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
    MtkPktToNmea(Sink(), raw, 0xFFFFFFFFu);
    KmlPointRecord kml;
    std::memset(&kml, 0, sizeof kml);
    std::memcpy(&kml, data, size < sizeof kml ? size : sizeof kml);
    for (int kind = -1; kind <= 4; ++kind)
        for (int section = 0; section <= 2; ++section)
            MakeKmlContent(static_cast<int>(size), section, kind, kml, Sink());
    return 0;
}
