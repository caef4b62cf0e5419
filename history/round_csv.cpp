#include "history/round_csv.h"

#include <cstdio>

#include "rounds/gpx.h"

namespace zentrav::history {

std::string RoundCsv(const TimeZone &zone, const KeptRound &kept) {
    std::string csv = "Round,Hole,Par,Stroke,Time,Latitude,Longitude,Valid,Shot metres\r\n";
    const RoundContext &context = kept.round.context;
    for (const Hole &hole : kept.round.round.holes) {
        auto par = context.pars.find(hole.number);
        for (const Position &position : hole.positions) {
            std::string time = position.timeOk ? IsoTime(zone, position.time) : std::string();
            csv += std::to_string(kept.row.id) + "," + std::to_string(hole.number) + "," +
                   (par != context.pars.end() ? std::to_string(par->second) : "") + "," +
                   std::to_string(position.seq) + "," + (time == "-" ? "" : time) + "," +
                   CNumber(position.latitude, 6) + "," + CNumber(position.longitude, 6) + "," +
                   std::to_string(position.valid) + "," +
                   (position.shotMetres ? CNumber(*position.shotMetres, 1) : "") + "\r\n";
        }
    }
    return csv;
}

} // namespace zentrav::history
