// The downloaded record file: reading its 24-byte entries and converting them into a CSV
// table or a KML document.
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "conversion/timetext.h"

namespace {

using conversion::kTimeTextSize;

// Output is written in large blocks; the buffer is the stream's, so memory use stays the
// same for any number of entries.
constexpr size_t kOutputBufferSize = 64 * 1024;

enum OutputKind { kOutputCsv = 0, kOutputKml = 1 };

size_t ReadField(FILE *stream, void *field, size_t size) {
    return fread(field, 1, size, stream);
}

// Reads the next entry into *entry (cleared first). False at the end marker, at the end of
// the file and on a read error: the device copies only what it wrote, so a download may
// end without a marker, and a last entry shorter than 24 bytes is dropped rather than
// shown with fields that were never read.
bool NextEntry(FILE *records, DevRecordEntry *entry) {
    std::memset(entry, 0, sizeof *entry);
    ReadLogInfoM22Series(records, entry, 0);
    if (entry->time == -1)
        return false;
    return !feof(records) && !ferror(records);
}

void WriteCsv(FILE *records, FILE *output, int family) {
    fseek(records, 0, SEEK_SET);
    if (family != 0)
        return;
    fprintf(output, "%s", "UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n");
    DevRecordEntry entry;
    char time[kTimeTextSize];
    while (NextEntry(records, &entry)) {
        conversion::LocalTimeText(entry.time, "%Y/%m/%d %X", conversion::kCsvNoTimeText, time,
                                  sizeof time);
        fprintf(output, "%s,%.8f,%.8f,%d,%d,%d,%d,%d\r\n", time,
                static_cast<double>(entry.latitude), static_cast<double>(entry.longitude),
                entry.valid, entry.courseId, entry.holeNo, entry.seq, entry.strokes);
    }
}

// One pass over the entries, each written by MakeKmlContent in `section`.
void WriteKmlPass(FILE *records, FILE *output, int family, int section, int *index) {
    fseek(records, 0, SEEK_SET);
    if (family != 0)
        return;
    KmlPointRecord point;
    std::memset(&point, 0, sizeof point);
    while (NextEntry(records, &point.recordEntry))
        MakeKmlContent((*index)++, section, 2, point, output);
}

void WriteKml(FILE *records, FILE *output, int family) {
    int index = 0;
    char text[kTimeTextSize];
    MakeKmlTitle(output);
    WriteKmlPass(records, output, family, 0, &index);

    // The track: one opaque yellow line through every entry, in file order.
    fprintf(output, "%s", "<Placemark>\r\n");
    fprintf(output, "%s", "<Style>\r\n");
    fprintf(output, "%s", "<LineStyle>\r\n");
    snprintf(text, sizeof text, "%08X", 0xFF00FFFFu);
    WriteKmlLabel(output, "color", text);
    snprintf(text, sizeof text, "%d", 2);
    WriteKmlLabel(output, "width", text);
    fprintf(output, "%s", "</LineStyle>\r\n");
    fprintf(output, "%s", "</Style>\r\n");
    fprintf(output, "%s", "<LineString>\r\n");
    fprintf(output, "<%s>\r\n", "coordinates");
    WriteKmlPass(records, output, family, 1, &index);
    fprintf(output, "</%s>\r\n", "coordinates");
    fprintf(output, "%s", "</LineString>\r\n");
    fprintf(output, "%s", "</Placemark>\r\n\r\n");

    MakeKmlEnd(output);
}

} // namespace

extern "C" {

void ReadLogInfoM22Series(FILE *stream, DevRecordEntry *entry, int) {
    if (stream == nullptr || entry == nullptr)
        return;
    // Field by field, as the device lays them out; a missing field keeps what it held.
    ReadField(stream, &entry->time, 4);
    ReadField(stream, &entry->latitude, 4);
    ReadField(stream, &entry->longitude, 4);
    ReadField(stream, &entry->valid, 1);
    ReadField(stream, entry->reserved, 3);
    ReadField(stream, &entry->courseId, 4);
    ReadField(stream, &entry->holeNo, 1);
    ReadField(stream, &entry->seq, 1);
    ReadField(stream, &entry->strokes, 2);
}

int ConvertBinFile(int outputKind, const char *recordFileName, const char *outputFileName,
                   int family) {
    // Both opens come first: the output is created (or emptied) even without a record file.
    FILE *records = recordFileName != nullptr ? fopen(recordFileName, "rb") : nullptr;
    FILE *output = outputFileName != nullptr ? fopen(outputFileName, "wb") : nullptr;
    if (records == nullptr || output == nullptr) {
        if (records != nullptr)
            fclose(records);
        if (output != nullptr)
            fclose(output);
        return FILE_NOT_EXIST;
    }
    setvbuf(output, nullptr, _IOFBF, kOutputBufferSize);

    // Kind 2 (NMEA) has no form for record entries; like any other kind it leaves the
    // output empty.
    if (outputKind == kOutputCsv)
        WriteCsv(records, output, family);
    else if (outputKind == kOutputKml)
        WriteKml(records, output, family);

    // A disk that fills up, or a record file that cannot be read, must not pass for a
    // complete conversion.
    bool readFailed = ferror(records) != 0;
    bool writeFailed = ferror(output) != 0;
    fclose(records);
    if (fclose(output) != 0)
        writeFailed = true;
    return readFailed || writeFailed ? ConvertBinFile_FAIL : API_SUCCESS;
}

} // extern "C"
