// The round map for mapping programs: KML 2.2 with a folder per round and, in it, a
// folder per hole holding a line through the hole's shots and a placemark per shot.
// Positions without a fix, or at an impossible place, are left out. (The device
// library's KML is another thing: its fixed layout joins every entry of a file.)
#ifndef ZENTRAV_ROUNDS_ROUNDMAP_KML_H
#define ZENTRAV_ROUNDS_ROUNDMAP_KML_H

#include <string>
#include <vector>

#include "rounds/report.h"
#include "rounds/scorecard.h"

namespace zentrav {

// A hole's line needs two positions with a fix; a hole with fewer has its placemark
// (or nothing) and no line.
void WriteRoundsKml(TextSink &out, const std::vector<ReportRound> &rounds,
                    const ReportOptions &options);

} // namespace zentrav

#endif
