// Whether a file is a record file as the device's download makes it: whole 24-byte
// entries, up to the end marker, whose first entry and most others have plausible times
// and positions (a single damaged entry is the readers' to show). Checked before a
// conversion, so that a CSV or any other file given by mistake is refused instead of
// turned into a table of nonsense.
#ifndef ZENTRAV_ROUNDS_RECORD_CHECK_H
#define ZENTRAV_ROUNDS_RECORD_CHECK_H

#include <cstdio>
#include <string>

namespace zentrav {

struct RecordCheck {
    enum Result { kRecordFile, kNotRecordFile, kReadError };
    Result result = kRecordFile;
    // Of kNotRecordFile, the first fault: "it holds text (a CSV or KML file?)", "entry 1
    // (offset 0) has the time 0", "... (3 of 4 entries are implausible)".
    std::string reason;
};

// Reads stream (of `size` bytes) from its start, and rewinds it.
RecordCheck CheckRecordFile(FILE *stream, long long size);

} // namespace zentrav

#endif
