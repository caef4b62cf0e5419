// The KML point writers as the record file conversion uses them: into its own text
// buffer, with the zone read once for the whole conversion.
#ifndef ZENTRAV_CONVERSION_MAKEKML_H
#define ZENTRAV_CONVERSION_MAKEKML_H

#include "ZentravComm.h"
#include "conversion/textout.h"
#include "conversion/timetext.h"

namespace conversion {

// What MakeKmlContent writes for the point: its placemark (section 0) or its coordinate
// line (section 1); nothing for another section or a kind outside 0 to 3.
void WriteKmlPoint(TextOut &out, LocalClock &clock, int index, int section, int kind,
                   const KmlPointRecord &record);

} // namespace conversion

#endif
