// The downloaded record file: reading its 24-byte entries and converting them into a CSV
// table or a KML document.
#include <cstdio>
#include <cstring>
#include <memory>

#include "ZentravComm.h"
#include "conversion/makekml.h"
#include "conversion/makekml_pipeline.h"
#include "conversion/textout.h"
#include "conversion/timetext.h"
#include "platform/platform.h"

namespace {

using conversion::EntryReader;
using conversion::EntryText;
using conversion::kTimeTextSize;
using conversion::LocalClock;
using conversion::TextOut;

// The record file is read through a stream buffer of this size. The text is collected in
// blocks of the conversion's own, and each block goes to the output in one write, without a
// copy through a stream buffer: ConvertBinFile leaves the output unbuffered. Memory use
// stays the same for any number of entries.
constexpr size_t kStreamBufferSize = 64 * 1024;
constexpr size_t kTextBlockSize = 128 * 1024;

// A record file of more than this many bytes is converted on several threads
// (ConversionPipeline); a shorter one is done before they would have started.
constexpr long kPipelineRecordBytes = 1024 * 1024;

long RecordBytes(FILE *records) {
    long size = fseek(records, 0, SEEK_END) == 0 ? ftell(records) : -1;
    fseek(records, 0, SEEK_SET);
    return size;
}

// The conversion on the calling thread alone, as ConversionPipeline takes it.
class DirectText {
  public:
    explicit DirectText(FILE *output)
        : buffer_(new char[kTextBlockSize]), out_(output, buffer_.get(), kTextBlockSize) {}

    template <size_t N> void Text(const char (&literal)[N]) { out_.Put(literal); }
    void Entries(EntryReader &reader, EntryText kind, LocalClock &clock, int *index) {
        DevRecordEntry entry;
        char time[kTimeTextSize];
        while (reader.Next(&entry)) {
            if (kind == EntryText::kKmlCoordinates) {
                conversion::WriteKmlEntryCoordinates(out_, entry);
            } else if (kind == EntryText::kKmlPlacemark) {
                size_t length = conversion::KmlTimeText(clock, entry.time, time);
                conversion::WriteKmlEntryPlacemark(out_, *index, entry, time, length);
            } else {
                size_t length = conversion::CsvTimeText(clock, entry.time, time);
                conversion::WriteCsvLine(out_, entry, time, length);
            }
            ++*index;
        }
    }
    void Finish() { out_.Flush(); }

  private:
    std::unique_ptr<char[]> buffer_;
    TextOut out_;
};

enum OutputKind { kOutputCsv = ZENTRAV_OUTPUT_CSV, kOutputKml = ZENTRAV_OUTPUT_KML };

template <typename Destination>
void WriteCsv(FILE *records, Destination &to, LocalClock &clock, int family) {
    EntryReader reader(records);
    if (family != 0)
        return;
    to.Text("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n");
    int index = 0;
    to.Entries(reader, EntryText::kCsvLine, clock, &index);
}

// As MakeKmlTitle, MakeKmlContent (each entry's placemark, then a pass of their track
// lines), WriteKmlLabel and MakeKmlEnd write it.
template <typename Destination>
void WriteKml(FILE *records, Destination &to, LocalClock &clock, int family) {
    int index = 0;
    to.Text(conversion::kKmlDocumentStart);
    to.Text(conversion::kKmlDocumentName);
    {
        EntryReader reader(records);
        if (family == 0)
            to.Entries(reader, EntryText::kKmlPlacemark, clock, &index);
    }
    // The track: one opaque yellow line (colour FF00FFFF) of width 2 through every entry,
    // in file order.
    to.Text("<Placemark>\r\n<Style>\r\n<LineStyle>\r\n<color>FF00FFFF</color>\r\n"
            "<width>2</width>\r\n</LineStyle>\r\n</Style>\r\n<LineString>\r\n"
            "<coordinates>\r\n");
    {
        EntryReader reader(records);
        if (family == 0)
            to.Entries(reader, EntryText::kKmlCoordinates, clock, &index);
    }
    to.Text("</coordinates>\r\n</LineString>\r\n</Placemark>\r\n\r\n");
    to.Text(conversion::kKmlDocumentEnd);
}

template <typename Destination>
void Write(int outputKind, FILE *records, Destination &to, LocalClock &clock, int family) {
    if (outputKind == kOutputCsv)
        WriteCsv(records, to, clock, family);
    else
        WriteKml(records, to, clock, family);
    to.Finish();
}

} // namespace

void conversion::WriteCsvLine(TextOut &out, const DevRecordEntry &entry, const char *time,
                              size_t timeLength) {
    out.Put(time, timeLength);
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

int conversion::ConvertRecordStream(int outputKind, FILE *records, FILE *output, int family) {
    // Kind 2 (NMEA) has no form for record entries; like any other kind it leaves the
    // output empty.
    if (outputKind == kOutputCsv || outputKind == kOutputKml) {
        // The zone is read once for the whole conversion.
#if !defined(_WIN32)
        tzset();
#endif
        LocalClock clock(true);
        bool converted = false;
        // The workers write numbers and times in the C locale's way; where this thread's
        // locale or rounding differs, it converts on its own.
        if (RecordBytes(records) > kPipelineRecordBytes && NumbersAsInCLocale() &&
            clock.TextsAreFields()) {
            ConversionPipeline pipeline(output);
            if (pipeline.Started()) {
                Write(outputKind, records, pipeline, clock, family);
                if (pipeline.Failed())
                    return ConvertBinFile_FAIL;
                converted = true;
            }
        }
        if (!converted) {
            DirectText direct(output);
            Write(outputKind, records, direct, clock, family);
        }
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
    FILE *output = outputFileName != nullptr ? PlatformCreateOutputFile(outputFileName) : nullptr;
    if (records == nullptr || output == nullptr) {
        if (records != nullptr)
            fclose(records);
        if (output != nullptr)
            fclose(output);
        return FILE_NOT_EXIST;
    }
    setvbuf(records, nullptr, _IOFBF, kStreamBufferSize);
    setvbuf(output, nullptr, _IONBF, 0);
    int result = conversion::ConvertRecordStream(outputKind, records, output, family);
    fclose(records);
    if (fclose(output) != 0)
        result = ConvertBinFile_FAIL;
    return result;
}

} // extern "C"
