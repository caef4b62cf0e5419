// The downloaded record file: reading its 24-byte entries and converting them into a CSV
// table or a KML document.
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "conversion/makekml.h"
#include "conversion/textout.h"
#include "conversion/timetext.h"

namespace {

using conversion::kTimeTextSize;
using conversion::LocalClock;
using conversion::TextOut;

// Both files go through stream buffers of this size, and the text is collected in blocks
// of the conversion's own; memory use stays the same for any number of entries.
constexpr size_t kStreamBufferSize = 64 * 1024;
constexpr size_t kTextBlockSize = 32 * 1024;

// The text of one conversion and the clock of its entries, whose zone is read once.
struct Writing {
    explicit Writing(FILE *output)
        : stream(output), out(output, text, sizeof text), clock(ReadZone()) {}

    static bool ReadZone() {
#if !defined(_WIN32)
        tzset();
#endif
        return true;
    }

    FILE *stream;
    char text[kTextBlockSize];
    TextOut out;
    LocalClock clock;
};

enum OutputKind { kOutputCsv = ZENTRAV_OUTPUT_CSV, kOutputKml = ZENTRAV_OUTPUT_KML };

// The entries of the record file, read in blocks: a read per entry costs the stream's
// lock and a call each.
class EntryReader {
  public:
    explicit EntryReader(FILE *records) : records_(records) { fseek(records_, 0, SEEK_SET); }

    // Reads the next entry into *entry (cleared first). False at the end marker, at the
    // end of the file and on a read error: the device copies only what it wrote, so a
    // download may end without a marker, and a last entry shorter than 24 bytes is dropped
    // rather than shown with fields that were never read.
    bool Next(DevRecordEntry *entry) {
        std::memset(entry, 0, sizeof *entry);
        if (length_ - at_ < sizeof *entry && !ended_)
            Refill();
        size_t got = length_ - at_ < sizeof *entry ? length_ - at_ : sizeof *entry;
        std::memcpy(entry, block_ + at_, got);
        at_ += got;
        return entry->time != -1 && got == sizeof *entry;
    }

  private:
    // Moves what is left of the block to its start and reads until it is full, the file
    // ends or a read fails.
    void Refill() {
        std::memmove(block_, block_ + at_, length_ - at_);
        length_ -= at_;
        at_ = 0;
        size_t wanted = sizeof block_ - length_;
        size_t got = fread(block_ + length_, 1, wanted, records_);
        length_ += got;
        ended_ = got < wanted; // the end of the file, or a read error
    }

    FILE *records_;
    unsigned char block_[1024 * sizeof(DevRecordEntry)];
    size_t length_ = 0;
    size_t at_ = 0;
    bool ended_ = false;
};

void WriteCsv(FILE *records, Writing &writing, int family) {
    EntryReader reader(records);
    if (family != 0)
        return;
    TextOut &out = writing.out;
    out.Put("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n");
    DevRecordEntry entry;
    char time[kTimeTextSize];
    while (reader.Next(&entry)) {
        out.Put(time, writing.clock.Text(entry.time, ' ', conversion::kCsvNoTimeText, time));
        out.Put(",");
        out.Fixed(entry.latitude, 8);
        out.Put(",");
        out.Fixed(entry.longitude, 8);
        out.Put(",");
        out.Int(entry.valid);
        out.Put(",");
        out.Int(entry.courseId);
        out.Put(",");
        out.Int(entry.holeNo);
        out.Put(",");
        out.Int(entry.seq);
        out.Put(",");
        out.Int(entry.strokes);
        out.Put("\r\n");
    }
}

// One pass over the entries, each written as MakeKmlContent writes it in `section`.
void WriteKmlPass(FILE *records, Writing &writing, int family, int section, int *index) {
    EntryReader reader(records);
    if (family != 0)
        return;
    KmlPointRecord point;
    std::memset(&point, 0, sizeof point);
    while (reader.Next(&point.recordEntry))
        conversion::WriteKmlPoint(writing.out, writing.clock, (*index)++, section, 2, point);
    writing.out.Flush();
}

void WriteKml(FILE *records, Writing &writing, int family) {
    FILE *output = writing.stream;
    int index = 0;
    char text[kTimeTextSize];
    MakeKmlTitle(output);
    WriteKmlPass(records, writing, family, 0, &index);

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
    WriteKmlPass(records, writing, family, 1, &index);
    fprintf(output, "</%s>\r\n", "coordinates");
    fprintf(output, "%s", "</LineString>\r\n");
    fprintf(output, "%s", "</Placemark>\r\n\r\n");

    MakeKmlEnd(output);
}

} // namespace

int conversion::ConvertRecordStream(int outputKind, FILE *records, FILE *output, int family) {
    // Kind 2 (NMEA) has no form for record entries; like any other kind it leaves the
    // output empty.
    if (outputKind == kOutputCsv || outputKind == kOutputKml) {
        Writing writing(output);
        if (outputKind == kOutputCsv)
            WriteCsv(records, writing, family);
        else
            WriteKml(records, writing, family);
    }
    fflush(output);
    // A disk that fills up, or a record file that cannot be read, must not pass for a
    // complete conversion.
    return ferror(records) != 0 || ferror(output) != 0 ? ConvertBinFile_FAIL : API_SUCCESS;
}

extern "C" {

void ReadLogInfoM22Series(FILE *stream, DevRecordEntry *entry, int) {
    if (stream == nullptr || entry == nullptr)
        return;
    // The fields lie in the file as in the entry, so one read fills them in order; a
    // missing field keeps what it held.
    uint8_t bytes[sizeof *entry];
    size_t got = fread(bytes, 1, sizeof bytes, stream);
    std::memcpy(entry, bytes, got);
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
    setvbuf(records, nullptr, _IOFBF, kStreamBufferSize);
    setvbuf(output, nullptr, _IOFBF, kStreamBufferSize);
    int result = conversion::ConvertRecordStream(outputKind, records, output, family);
    fclose(records);
    if (fclose(output) != 0)
        result = ConvertBinFile_FAIL;
    return result;
}

} // extern "C"
