#include "rounds/gpx.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "ZentravComm.h"

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace zentrav {

namespace {

// Validity flag bits of a logger record: bit k is the fix quality k of GGA.
const char *FixOfLog(int valid) {
    if (valid & 0x0002) {
        return "3d";
    }
    if (valid & 0x0004) {
        return "dgps";
    }
    if (valid & 0x0008) {
        return "pps";
    }
    if (valid & 0x0001) {
        return "none";
    }
    return nullptr;
}

} // namespace

std::string XmlEscaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                out += c;
            }
        }
    }
    return out;
}

std::string CNumber(double value, int decimals) {
    char text[64];
    std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "0";
    }
    std::string out(text, result.ptr);
    if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') {
        out.erase(0, 1); // no "-0.000000"
    }
    return out;
}

double CRounded(double value, int decimals) {
    std::string text = CNumber(value, decimals);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::string GpxTime(int64_t secondsSinceEpoch, std::optional<int> milliseconds) {
    std::optional<ZonedTime> time = InZone(TimeZone{}, secondsSinceEpoch);
    if (!time) {
        return "";
    }
    std::string text = DateText(*time) + "T" + ClockText(*time);
    if (milliseconds && *milliseconds >= 0 && *milliseconds < 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", *milliseconds);
        text += fraction;
    }
    return text + "Z";
}

std::string StrokeName(int round, int hole, int stroke) {
    return "R" + std::to_string(round) + " H" + std::to_string(hole) + " S" +
           std::to_string(stroke);
}

std::string LengthText(double metres) {
    return CNumber(metres, 1) + " m (" + CNumber(metres / kMetresPerYard, 1) + " yd)";
}

GpxWriter::GpxWriter(FILE *out) : out_(out) {}

void GpxWriter::Begin() {
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<gpx version=\"1.1\" creator=\"zentrav " ZENTRAV_VERSION "\""
               " xmlns=\"http://www.topografix.com/GPX/1/1\""
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
               " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1"
               " http://www.topografix.com/GPX/1/1/gpx.xsd\">\n",
               out_);
}

void GpxWriter::End() {
    std::fputs("</gpx>\n", out_);
}

void GpxWriter::Point(const char *element, const char *indent, const GpxPoint &point) {
    std::fprintf(out_, "%s<%s lat=\"%s\" lon=\"%s\">", indent, element,
                 CNumber(point.latitude, 8).c_str(), CNumber(point.longitude, 8).c_str());
    // Children in the order of the GPX 1.1 schema.
    if (point.elevation) {
        std::fprintf(out_, "<ele>%s</ele>", CNumber(*point.elevation, 3).c_str());
    }
    if (point.time) {
        std::string time = GpxTime(*point.time, point.milliseconds);
        if (!time.empty()) {
            std::fprintf(out_, "<time>%s</time>", time.c_str());
        }
    }
    if (!point.name.empty()) {
        std::fprintf(out_, "<name>%s</name>", XmlEscaped(point.name).c_str());
    }
    if (!point.description.empty()) {
        std::fprintf(out_, "<desc>%s</desc>", XmlEscaped(point.description).c_str());
    }
    if (point.fix != nullptr) {
        std::fprintf(out_, "<fix>%s</fix>", point.fix);
    }
    if (point.satellites) {
        std::fprintf(out_, "<sat>%d</sat>", *point.satellites);
    }
    if (point.hdop) {
        std::fprintf(out_, "<hdop>%s</hdop>", CNumber(*point.hdop, 2).c_str());
    }
    std::fprintf(out_, "</%s>\n", element);
}

void GpxWriter::Waypoint(const GpxPoint &point) {
    Point("wpt", "  ", point);
}

void GpxWriter::BeginTrack(const std::string &name) {
    std::fprintf(out_, "  <trk>\n    <name>%s</name>\n", XmlEscaped(name).c_str());
}

void GpxWriter::BeginSegment() {
    std::fputs("    <trkseg>\n", out_);
}

void GpxWriter::TrackPoint(const GpxPoint &point) {
    Point("trkpt", "      ", point);
}

void GpxWriter::EndSegment() {
    std::fputs("    </trkseg>\n", out_);
}

void GpxWriter::EndTrack() {
    std::fputs("  </trk>\n", out_);
}

namespace {

GpxPoint PointOfPosition(const Position &position) {
    GpxPoint point;
    point.latitude = position.latitude;
    point.longitude = position.longitude;
    point.time = position.time;
    point.fix = position.fix ? nullptr : "none";
    return point;
}

std::string RoundTitle(const Round &round, const TimeZone &zone) {
    std::string title =
        "Round " + std::to_string(round.number) + ", course " + std::to_string(round.courseId);
    if (round.startTime) {
        if (std::optional<ZonedTime> start = InZone(zone, *round.startTime)) {
            title += ", " + DateText(*start);
        }
    }
    return title;
}

} // namespace

void WriteRoundsGpx(const RecordRounds &rounds, const TimeZone &zone, GpxWriter &gpx) {
    gpx.Begin();
    // The schema puts every waypoint before the first track.
    for (const Round &round : rounds.rounds) {
        for (const Hole &hole : round.holes) {
            for (const Position &position : hole.positions) {
                if (!position.usable()) {
                    continue;
                }
                GpxPoint point = PointOfPosition(position);
                point.name = StrokeName(round.number, hole.number, position.seq);
                if (position.shotMetres) {
                    point.description = LengthText(*position.shotMetres);
                } else if (!position.fix) {
                    point.description = "no fix";
                }
                gpx.Waypoint(point);
            }
        }
    }
    for (const Round &round : rounds.rounds) {
        gpx.BeginTrack(RoundTitle(round, zone));
        for (const Hole &hole : round.holes) {
            gpx.BeginSegment();
            for (const Position &position : hole.positions) {
                if (position.usable()) {
                    gpx.TrackPoint(PointOfPosition(position));
                }
            }
            gpx.EndSegment();
        }
        gpx.EndTrack();
    }
    gpx.End();
}

GpxPoint GpxPointOfLog(const LogPointRecord &log) {
    uint32_t mask = log.formatMask;
    GpxPoint point;
    point.latitude = log.latitude;
    point.longitude = log.longitude;
    if (mask & 0x1) {
        point.time = log.time;
        if (mask & 0x40000) {
            point.milliseconds = log.fix.milliseconds;
        }
    }
    if (mask & 0x2) {
        point.fix = FixOfLog(log.fix.valid);
    }
    if (mask & 0x10) {
        point.elevation = log.height;
    }
    if (mask & 0x400) {
        point.hdop = log.hdop / 100.0;
    }
    if (mask & 0x1000) {
        point.satellites = log.satellitesUsed;
    }
    return point;
}

} // namespace zentrav
