// The KML point writers as the record file conversion uses them: into its own text
// buffer, with the zone read once for the whole conversion; the record file's entries and
// the text of each.
#ifndef ZENTRAV_CONVERSION_MAKEKML_H
#define ZENTRAV_CONVERSION_MAKEKML_H

#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "conversion/textout.h"
#include "conversion/timetext.h"

namespace conversion {

// The document's frame as MakeKmlTitle and MakeKmlEnd write it: its first lines up to the
// name, the name's label, and its last lines.
inline constexpr char kKmlDocumentStart[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n"
                                            "<Document id=\"MadeByZRV\">\r\n";
inline constexpr char kKmlDocumentName[] = "<name>My Trips</name>\r\n";
inline constexpr char kKmlDocumentEnd[] = "</Document>\r\n</kml>\r\n";

// What MakeKmlContent writes for the point: its placemark (section 0) or its coordinate
// line (section 1); nothing for another section or a kind outside 0 to 3.
void WriteKmlPoint(TextOut &out, LocalClock &clock, int index, int section, int kind,
                   const KmlPointRecord &record);

// A record entry's placemark and its track line as WriteKmlPoint writes them, its time
// text given: made on another thread than the one that asked for the local time. `time`
// is read in pieces of kTimeTextOverread bytes: that many must be readable from it, past
// its end too.
constexpr size_t kTimeTextOverread = 32;
void WriteKmlEntryPlacemark(TextOut &out, int index, const DevRecordEntry &entry, const char *time,
                            size_t timeLength);
void WriteKmlEntryCoordinates(TextOut &out, const DevRecordEntry &entry);
// A record entry's CSV line.
void WriteCsvLine(TextOut &out, const DevRecordEntry &entry, const char *time, size_t timeLength);

// The time texts of the two layouts: the separator between date and time, and what stands
// for a time without a local form.
inline size_t KmlTimeText(LocalClock &clock, int32_t time, char *text) {
    return clock.Text(time, '/', kKmlNoTimeText, text);
}
inline size_t CsvTimeText(LocalClock &clock, int32_t time, char *text) {
    return clock.Text(time, ' ', kCsvNoTimeText, text);
}

// The entries of the record file, read in blocks: a read per entry costs the stream's
// lock and a call each.
class EntryReader {
  public:
    explicit EntryReader(FILE *records) : records_(records) { fseek(records_, 0, SEEK_SET); }

    // Reads the next entry into *entry. False at the end marker, at the end of the file
    // and on a read error: the device copies only what it wrote, so a download may end
    // without a marker, and a last entry shorter than 24 bytes is dropped rather than
    // shown with fields that were never read.
    bool Next(DevRecordEntry *entry) {
        if (length_ - at_ >= sizeof *entry) {
            std::memcpy(entry, block_ + at_, sizeof *entry);
            at_ += sizeof *entry;
            return entry->time != -1;
        }
        std::memset(entry, 0, sizeof *entry);
        if (!ended_)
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

// What ConvertBinFile does between opening its two files and closing them: the record
// file read from `records` (from its start), the CSV or KML text written and flushed to
// `output`. API_SUCCESS, or ConvertBinFile_FAIL when either stream reported an error.
int ConvertRecordStream(int outputKind, FILE *records, FILE *output, int family);

} // namespace conversion

#endif
