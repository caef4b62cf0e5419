#include "cli/report_cli.h"

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/rounds_cli.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/roundmap_kml.h"

namespace zentrav {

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

void WriteRoundKml(FILE *out, const history::KeptRound &round, const TimeZone &zone) {
    ReportOptions options;
    options.zone = zone;
    options.title = "Round " + std::to_string(round.row.id);
    FileSink sink(out);
    WriteRoundsKml(sink, {round.round}, options);
}

} // namespace zentrav
