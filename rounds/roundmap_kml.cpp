#include "rounds/roundmap_kml.h"

#include "rounds/gpx.h"

namespace zentrav {

namespace {

// "lon,lat,0": KML's order, and degrees with the six places the receiver gives.
std::string Coordinates(const Position &position) {
    return CNumber(position.longitude, 6) + "," + CNumber(position.latitude, 6) + ",0";
}

// Escaped as in the report: broken UTF-8 from a course name must not break the file.
std::string Text(const char *element, const std::string &text) {
    return std::string("<") + element + ">" + HtmlEscaped(text) + "</" + element + ">";
}

} // namespace

void WriteRoundsKml(TextSink &out, const std::vector<ReportRound> &rounds,
                    const ReportOptions &options) {
    out.Write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n");
    out.Write("  " + Text("name", options.title) + "\n");
    out.Write("  <Style id=\"hole-line\"><LineStyle><color>ff2f5d2f</color><width>3</width>"
              "</LineStyle></Style>\n"
              "  <Style id=\"shot\"><IconStyle><scale>0.8</scale></IconStyle></Style>\n"
              "  <Style id=\"first-shot\"><IconStyle><color>ff2b39c0</color><scale>1.1</scale>"
              "</IconStyle></Style>\n");
    for (const ReportRound &report : rounds) {
        const Round &round = report.round;
        out.Write("  <Folder>\n    " + Text("name", RoundHeading(report)) + "\n    " +
                  Text("description", RoundWhen(report, options.zone) + "; " +
                                          std::to_string(round.totalStrokes) + " strokes") +
                  "\n");
        if (round.startTime && round.endTime) {
            out.Write("    <TimeSpan><begin>" + GpxTime(*round.startTime) + "</begin><end>" +
                      GpxTime(*round.endTime) + "</end></TimeSpan>\n");
        }
        for (const Hole &hole : round.holes) {
            std::vector<const Position *> marks;
            for (const Position &position : hole.positions) {
                if (OnMap(position)) {
                    marks.push_back(&position);
                }
            }
            auto par = report.context.pars.find(hole.number);
            std::string about =
                std::to_string(hole.strokes) + " strokes" +
                (par != report.context.pars.end() ? ", par " + std::to_string(par->second)
                                                  : std::string());
            out.Write("    <Folder>\n      " + Text("name", "Hole " + std::to_string(hole.number)) +
                      "\n      " + Text("description", about) + "\n");
            if (marks.size() >= 2) {
                std::string line = "      <Placemark>\n        " +
                                   Text("name", "Hole " + std::to_string(hole.number) + " shots") +
                                   "\n        <styleUrl>#hole-line</styleUrl>\n"
                                   "        <LineString><tessellate>1</tessellate><coordinates>";
                for (const Position *position : marks) {
                    line += (position == marks.front() ? "" : " ") + Coordinates(*position);
                }
                out.Write(line + "</coordinates></LineString>\n      </Placemark>\n");
            }
            for (const Position *position : marks) {
                std::string description = "Stroke " + std::to_string(position->seq) + " of " +
                                          std::to_string(hole.strokes);
                if (position->shotMetres) {
                    description += ", " + LengthIn(options.unit, *position->shotMetres);
                }
                std::string mark = "      <Placemark>\n        " +
                                   Text("name", "Stroke " + std::to_string(position->seq)) +
                                   "\n        " + Text("description", description) + "\n";
                if (position->timeOk) {
                    mark += "        <TimeStamp><when>" + GpxTime(position->time) +
                            "</when></TimeStamp>\n";
                }
                mark += std::string("        <styleUrl>") +
                        (position == marks.front() ? "#first-shot" : "#shot") +
                        "</styleUrl>\n        <Point><coordinates>" + Coordinates(*position) +
                        "</coordinates></Point>\n      </Placemark>\n";
                out.Write(mark);
            }
            out.Write("    </Folder>\n");
        }
        out.Write("  </Folder>\n");
    }
    out.Write("</Document>\n</kml>\n");
}

} // namespace zentrav
