// The golfer's views of kept rounds (report, rounds export --kml, serve): rounds of the
// history store as the report and the round map draw them.
#ifndef ZENTRAV_REPORT_CLI_H
#define ZENTRAV_REPORT_CLI_H

#include <string>
#include <vector>

#include "history/rows.h"
#include "rounds/report.h"

namespace zentrav {

// --unit: "m" (or "metres") and "yd" (or "yards"); a usage Failure otherwise.
LengthUnit ParseLengthUnit(const std::string &text, const std::string &operation);

// rounds export ID --kml FILE: the round map of one kept round, into the open file out.
void WriteRoundKml(FILE *out, const history::KeptRound &round, const TimeZone &zone);

} // namespace zentrav

#endif
