// GPX 1.1 documents: waypoints and tracks of the rounds in a record file and of the
// sectors of a logger log. Numbers are written in the C locale whatever the host's.
#ifndef ZENTRAV_ROUNDS_GPX_H
#define ZENTRAV_ROUNDS_GPX_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "rounds/rounds.h"
#include "rounds/timezone.h"

struct LogPointRecord;

namespace zentrav {

struct GpxPoint {
    double latitude = 0, longitude = 0;
    std::optional<double> elevation;
    std::optional<int64_t> time; // seconds since 1970-01-01 UTC
    std::optional<int> milliseconds;
    const char *fix = nullptr; // "none", "2d", "3d", "dgps", "pps", or left out
    std::optional<int> satellites;
    std::optional<double> hdop;
    std::string name, description;
};

// Writes to a stream; write errors show in the stream's error flag.
class GpxWriter {
  public:
    explicit GpxWriter(FILE *out);
    void Begin();
    void Waypoint(const GpxPoint &point);
    void BeginTrack(const std::string &name);
    void BeginSegment();
    void TrackPoint(const GpxPoint &point);
    void EndSegment();
    void EndTrack();
    void End();

  private:
    void Point(const char *element, const char *indent, const GpxPoint &point);
    FILE *out_;
};

// Text with &, <, >, " and ' as XML references, and bytes that XML 1.0 forbids (control
// characters) left out.
std::string XmlEscaped(const std::string &text);
// A number with `decimals` places, '.' as the decimal point in every locale.
std::string CNumber(double value, int decimals);
// The value that CNumber's text of it reads back as: 36.5686, not 36.568599700927734 (a
// float widened) nor 36.568599999999996 (a rounding by multiplication). For JSON.
double CRounded(double value, int decimals);
// "2024-05-01T08:00:00Z", or with milliseconds "...:00.836Z".
std::string GpxTime(int64_t secondsSinceEpoch, std::optional<int> milliseconds = std::nullopt);

// A track per round, a segment per hole, a waypoint per stroke. Entries with an
// impossible time or position are left out; positions without a fix carry fix "none".
void WriteRoundsGpx(const RecordRounds &rounds, const TimeZone &zone, GpxWriter &gpx);

// The point of a logger record, with the fields its format mask says the log holds.
GpxPoint GpxPointOfLog(const LogPointRecord &point);

// The name and round of the stroke waypoints: "R2 H7 S3".
std::string StrokeName(int round, int hole, int stroke);
// "231.4 m (253.1 yd)".
std::string LengthText(double metres);

} // namespace zentrav

#endif
