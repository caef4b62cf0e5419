// The KML point writers as the record file conversion uses them: into its own text
// buffer, with the zone read once for the whole conversion.
#ifndef ZENTRAV_CONVERSION_MAKEKML_H
#define ZENTRAV_CONVERSION_MAKEKML_H

#include <cstdio>

#include "ZentravComm.h"
#include "conversion/textout.h"
#include "conversion/timetext.h"

namespace conversion {

// What MakeKmlContent writes for the point: its placemark (section 0) or its coordinate
// line (section 1); nothing for another section or a kind outside 0 to 3.
void WriteKmlPoint(TextOut &out, LocalClock &clock, int index, int section, int kind,
                   const KmlPointRecord &record);

// What ConvertBinFile does between opening its two files and closing them: the record
// file read from `records` (from its start), the CSV or KML text written and flushed to
// `output`. API_SUCCESS, or ConvertBinFile_FAIL when either stream reported an error.
int ConvertRecordStream(int outputKind, FILE *records, FILE *output, int family);

} // namespace conversion

#endif
