#include "cli/report_cli.h"

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/rounds_cli.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/roundmap_kml.h"

namespace zentrav {

ReportRound ReportRoundOf(const store::RoundRow &row) {
    RecordRounds cut;
    ReadRounds(row.entries.data(), row.entries.size(), cut);
    ReportRound report;
    if (!cut.rounds.empty()) {
        report.round = cut.rounds.front();
        // A kept round is one round by construction; should its entries ever cut into
        // more, its later holes still belong to it.
        for (size_t i = 1; i < cut.rounds.size(); ++i) {
            for (const Hole &hole : cut.rounds[i].holes) {
                report.round.holes.push_back(hole);
            }
            report.round.totalStrokes += cut.rounds[i].totalStrokes;
            report.round.endTime = cut.rounds[i].endTime;
        }
    }
    report.round.number = static_cast<int>(row.id);
    report.round.courseId = row.courseId;
    report.context.id = row.id;
    report.context.courseName = row.courseName;
    for (const store::HoleRow &hole : row.holes) {
        if (hole.par) {
            report.context.pars[hole.hole] = *hole.par;
        }
    }
    return report;
}

LengthUnit ParseLengthUnit(const std::string &text, const std::string &operation) {
    if (text == "m" || text == "metres" || text == "meters") {
        return LengthUnit::kMetres;
    }
    if (text == "yd" || text == "yards") {
        return LengthUnit::kYards;
    }
    throw Failure(kExitUsage,
                  operation + ": --unit takes m or yd, not '" + DisplayPath(text) + "'");
}

void WriteRoundKmlFile(const store::RoundRow &row, const TimeZone &zone, const std::string &path,
                       const std::string &operation) {
    ReportOptions options;
    options.zone = zone;
    options.title = "Round " + std::to_string(row.id);
    PendingOutput output(path, operation);
    FILE *out = output.Open();
    FileSink sink(out);
    WriteRoundsKml(sink, {ReportRoundOf(row)}, options);
    if (std::ferror(out)) {
        throw Failure(kExitFailed, operation + " failed: cannot write " +
                                       Quoted(output.finalPath()) + ": " + SystemError());
    }
    output.Commit();
    Note("wrote KML " + DisplayPath(output.finalPath()));
}

} // namespace zentrav
