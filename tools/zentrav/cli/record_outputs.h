// The conversions of a record file that download and convert write: CSV and KML through
// the library (in the zone of --tz), and GPX.
#ifndef ZENTRAV_RECORD_OUTPUTS_H
#define ZENTRAV_RECORD_OUTPUTS_H

#include <memory>
#include <string>

#include "output/files.h"
#include "rounds/timezone.h"

namespace CLI {
class App;
}

namespace zentrav {

struct RecordOutputs {
    std::string csvPath, kmlPath, gpxPath;
    std::string zoneText;
    bool any() const { return !csvPath.empty() || !kmlPath.empty() || !gpxPath.empty(); }
};

// --csv, --kml, --gpx and --tz; `what` begins the help of the three files ("CSV file to
// write", "Also convert it to this CSV file").
void AddRecordOutputOptions(CLI::App &command, RecordOutputs &outputs, bool alsoForm);

// The outputs, checked and waiting for their content: nothing appears under their names
// until WriteRecordOutputs has completed each.
struct PreparedRecordOutputs {
    TimeZone zone;
    std::unique_ptr<PendingOutput> csv, kml, gpx;
};

// Checks --tz (a usage error for an unknown zone) and the destinations before any work is
// done; with --gpx - standard output holds the GPX alone, so the informational lines are
// left out.
PreparedRecordOutputs PrepareRecordOutputs(const RecordOutputs &outputs,
                                           const std::string &operation);

void WriteRecordOutputs(const std::string &operation, const std::string &recordPath,
                        PreparedRecordOutputs &outputs);

} // namespace zentrav

#endif
