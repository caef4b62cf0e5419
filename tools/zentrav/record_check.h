// Whether a file is a record file as the device's download makes it: whole 24-byte
// entries, up to the end marker, whose first entry and most others have plausible times
// and positions (a single damaged entry is the readers' to show). Checked before a
// conversion, so that a CSV or any other file given by mistake is refused instead of
// turned into a table of nonsense.
#ifndef ZENTRAV_RECORD_CHECK_H
#define ZENTRAV_RECORD_CHECK_H

#include <cstdio>
#include <string>

namespace zentrav {

// Reads stream from its start (and rewinds it); a Failure (exit status 1) naming the
// first fault and --force. `shownName` is "'rounds.bin'" or "standard input".
void CheckRecordFile(FILE *stream, long long size, const std::string &shownName,
                     const std::string &operation);

// A record area holds at most 4 MiB; standard input is read up to a little more.
constexpr long long kMaxRecordStream = 16LL * 1024 * 1024;

} // namespace zentrav

#endif
