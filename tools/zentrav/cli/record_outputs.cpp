#include "cli/record_outputs.h"

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/rounds_cli.h"
#include "output/files.h"
#include "output/text.h"

namespace zentrav {

void AddRecordOutputOptions(CLI::App &command, RecordOutputs &outputs, bool alsoForm) {
    std::string prefix = alsoForm ? "Also convert it to this " : "";
    std::string suffix = alsoForm ? " file" : " file to write";
    command
        .add_option("--csv", outputs.csvPath,
                    prefix + "CSV" + suffix + " (times in the zone of --tz)")
        ->type_name("FILE");
    command
        .add_option("--kml", outputs.kmlPath,
                    prefix + "KML" + suffix + " (times in the zone of --tz)")
        ->type_name("FILE");
    command
        .add_option("--gpx", outputs.gpxPath,
                    prefix + "GPX" + suffix +
                        ": a track per round, a segment per hole, a waypoint per stroke; "
                        "- for standard output")
        ->type_name("FILE");
    AddTimeZoneOption(command, outputs.zoneText, "UTC");
}

PreparedRecordOutputs PrepareRecordOutputs(const RecordOutputs &outputs,
                                           const std::string &operation) {
    PreparedRecordOutputs prepared;
    prepared.zone = ParseTimeZone(outputs.zoneText, operation);
    if (outputs.gpxPath == "-") {
        MutableGlobals().quiet = true;
    }
    auto prepare = [&operation](const std::string &path) {
        return path.empty() ? nullptr : std::make_unique<PendingOutput>(path, operation);
    };
    prepared.csv = prepare(outputs.csvPath);
    prepared.kml = prepare(outputs.kmlPath);
    prepared.gpx = prepare(outputs.gpxPath);
    return prepared;
}

void WriteRecordOutputs(const std::string &operation, const std::string &recordPath,
                        PreparedRecordOutputs &outputs) {
    // Every output is complete before the first takes its place: a failure leaves them all
    // as they were.
    if (outputs.csv) {
        ConvertRecordFile(operation, 0, recordPath, *outputs.csv, outputs.zone);
    }
    if (outputs.kml) {
        ConvertRecordFile(operation, 1, recordPath, *outputs.kml, outputs.zone);
    }
    if (outputs.gpx) {
        FileHandle file = OpenInput(recordPath, operation, "record file");
        RecordRounds rounds = ReadRounds(file.get(), recordPath, operation);
        if (std::ferror(file.get())) {
            throw Failure(kExitFailed,
                          operation + " failed: cannot read '" + DisplayPath(recordPath) + "'");
        }
        GpxWriter gpx(outputs.gpx->Open());
        WriteRoundsGpx(rounds, outputs.zone, gpx);
    }
    CommitAll({outputs.csv.get(), outputs.kml.get(), outputs.gpx.get()});
    if (outputs.csv) {
        Note("wrote CSV " + DisplayPath(outputs.csv->finalPath()));
    }
    if (outputs.kml) {
        Note("wrote KML " + DisplayPath(outputs.kml->finalPath()));
    }
    if (outputs.gpx) {
        Note("wrote GPX " + DisplayPath(outputs.gpx->finalPath()));
    }
}

} // namespace zentrav
