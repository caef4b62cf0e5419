#include "record_outputs.h"

#include <CLI/CLI.hpp>

#include "cli_common.h"
#include "commands.h"
#include "files.h"
#include "gpx.h"
#include "rounds.h"
#include "text.h"

namespace zentrav {

void AddRecordOutputOptions(CLI::App &command, RecordOutputs &outputs, bool alsoForm) {
    std::string prefix = alsoForm ? "Also convert it to this " : "";
    std::string suffix = alsoForm ? " file" : " file to write";
    command.add_option("--csv", outputs.csvPath,
                       prefix + "CSV" + suffix + " (times in the zone of --tz)");
    command.add_option("--kml", outputs.kmlPath,
                       prefix + "KML" + suffix + " (times in the zone of --tz)");
    command.add_option("--gpx", outputs.gpxPath,
                       prefix + "GPX" + suffix +
                           ": a track per round, a segment per hole, a waypoint per stroke; "
                           "- for standard output");
    AddTimeZoneOption(command, outputs.zoneText, "UTC");
}

TimeZone PrepareRecordOutputs(const RecordOutputs &outputs, const std::string &operation) {
    TimeZone zone = ParseTimeZone(outputs.zoneText, operation);
    if (outputs.gpxPath == "-") {
        MutableGlobals().quiet = true;
    }
    return zone;
}

void WriteRecordOutputs(const std::string &operation, const std::string &recordPath,
                        const RecordOutputs &outputs, const TimeZone &zone) {
    if (!outputs.csvPath.empty()) {
        {
            // The library writes the host's local time: for the call, the chosen zone is it.
            ScopedTimeZone scope(zone);
            ConvertRecordFile(operation, 0, recordPath, outputs.csvPath);
        }
        Note("wrote CSV " + DisplayPath(outputs.csvPath));
    }
    if (!outputs.kmlPath.empty()) {
        {
            ScopedTimeZone scope(zone);
            ConvertRecordFile(operation, 1, recordPath, outputs.kmlPath);
        }
        Note("wrote KML " + DisplayPath(outputs.kmlPath));
    }
    if (!outputs.gpxPath.empty()) {
        FileHandle file = OpenInput(recordPath, operation, "record file");
        RecordRounds rounds = ReadRounds(file.get(), recordPath, operation);
        if (std::ferror(file.get())) {
            throw Failure(kExitFailed,
                          operation + " failed: cannot read '" + DisplayPath(recordPath) + "'");
        }
        WriteGpxOutput(outputs.gpxPath, operation,
                       [&](GpxWriter &gpx) { WriteRoundsGpx(rounds, zone, gpx); });
    }
}

} // namespace zentrav
