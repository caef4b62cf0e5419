// KML writer: document frame, labelled elements, and the placemark and track-line writers
// of the four point kinds.
//
// Every line goes out with exactly one CR LF, blank lines included, whatever the platform:
// outputs are opened in binary mode and the literals carry their own CR LF.
#include <cstdarg>
#include <cstdio>

#include "ZentravComm.h"
#include "conversion/timetext.h"

namespace {

using conversion::kTimeTextSize;

// Longest element text any value can produce: the kind-0 description with two doubles
// of 309 integer digits, three floats of 39, a 259-byte time text and the literal, about
// 1200 bytes. Texts therefore never need cutting; snprintf still bounds them.
constexpr size_t kElementTextSize = 2048;

int WriteLabelArguments(FILE *stream, const char *name, const char *format, va_list arguments) {
    char text[kElementTextSize];
    vsnprintf(text, sizeof text, format, arguments);
    return WriteKmlLabel(stream, name, text);
}

__attribute__((format(printf, 3, 4))) int WriteFormattedLabel(FILE *stream, const char *name,
                                                              const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = WriteLabelArguments(stream, name, format, arguments);
    va_end(arguments);
    return written;
}

void KmlTimeText(int32_t seconds, char (&text)[kTimeTextSize]) {
    conversion::LocalTimeText(seconds, "%Y/%m/%d/%X", conversion::kKmlNoTimeText, text,
                              sizeof text);
}

void OpenPlacemark(FILE *stream) {
    fprintf(stream, "%s", "<Placemark>\r\n");
}

// Every LookAt block opens with the point's position.
void OpenLookAt(FILE *stream, double longitude, double latitude) {
    fprintf(stream, "%s", "<LookAt>\r\n");
    WriteFormattedLabel(stream, "longitude", "%.6f", longitude);
    WriteFormattedLabel(stream, "latitude", "%.6f", latitude);
}

// range and altitudeMode close every LookAt block, whatever the kind; a blank line follows.
void CloseLookAt(FILE *stream) {
    WriteFormattedLabel(stream, "range", "%d", 1000);
    WriteFormattedLabel(stream, "altitudeMode", "%s", "RelativeToGround");
    fprintf(stream, "%s", "</LookAt>\r\n\r\n");
}

// The Point block: one coordinates element, as the kind formats it.
__attribute__((format(printf, 2, 3))) void WritePoint(FILE *stream, const char *format, ...) {
    fprintf(stream, "%s", "<Point>\r\n");
    va_list arguments;
    va_start(arguments, format);
    WriteLabelArguments(stream, "coordinates", format, arguments);
    va_end(arguments);
    fprintf(stream, "%s", "</Point>\r\n");
}

void ClosePlacemark(FILE *stream) {
    fprintf(stream, "%s", "</Placemark>\r\n\r\n");
}

// --- Placemarks --------------------------------------------------------------------------

void PlacemarkLogPoint(int index, const KmlPointRecord &record, FILE *stream) {
    const KmlLogPoint &point = record.logPoint;
    double height = point.height, speed = point.speed, heading = point.heading;
    char time[kTimeTextSize];
    KmlTimeText(point.time, time);

    OpenPlacemark(stream);
    WriteFormattedLabel(stream, "name", "%d, %d, %.6f, %.6f M", index, point.valid, speed,
                        point.distance);
    OpenLookAt(stream, point.longitude, point.latitude);
    WriteFormattedLabel(stream, "altitude", "%.6f", height);
    WriteFormattedLabel(stream, "heading", "%.6f", heading);
    CloseLookAt(stream);
    WritePoint(stream, "%.6f,%.6f,%.6f", point.longitude, point.latitude, height);
    WriteFormattedLabel(stream, "description",
                        "<![CDATA[INDEX: %d<br />LOCAL: %s<br />VALID: %d<br />LATITUDE: "
                        "%.6f<br />LONGTITUDE: %.6f<br />HEIGHT: %.6f<br />SPEED : %.6f<br "
                        "/>HEADING: %.6f<br />]]>",
                        index, time, point.valid, point.latitude, point.longitude, height, speed,
                        heading);
    ClosePlacemark(stream);
}

// Calendar points carry their own broken-down time: no zone is applied.
void PlacemarkCalendarPoint(int index, const KmlPointRecord &record, FILE *stream) {
    const KmlCalendarPoint &point = record.calendarPoint;
    char time[kTimeTextSize];
    snprintf(time, sizeof time, "%d/%d/%d/-%d/%d/%d", point.year, point.month, point.day,
             point.hour, point.minute, point.second);

    OpenPlacemark(stream);
    WriteFormattedLabel(stream, "name", "%d-%d %s", point.firstNameNumber, point.secondNameNumber,
                        time);
    OpenLookAt(stream, point.longitude, point.latitude);
    WriteFormattedLabel(stream, "altitude", "%d", point.height);
    CloseLookAt(stream);
    WritePoint(stream, "%.6f,%.6f,%d", point.longitude, point.latitude, point.height);
    WriteFormattedLabel(stream, "description",
                        "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: "
                        "%.6f<br />HEIGHT: %d<br />]]>",
                        index, time, point.latitude, point.longitude, point.height);
    ClosePlacemark(stream);
}

void PlacemarkRecordEntry(int index, const KmlPointRecord &record, FILE *stream) {
    const DevRecordEntry &entry = record.recordEntry;
    double latitude = entry.latitude, longitude = entry.longitude;
    char time[kTimeTextSize];
    KmlTimeText(entry.time, time);

    OpenPlacemark(stream);
    WriteFormattedLabel(stream, "name", "%d-%d %s", entry.holeNo, entry.seq, time);
    OpenLookAt(stream, longitude, latitude);
    CloseLookAt(stream);
    WritePoint(stream, "%.6f,%.6f,0", longitude, latitude);
    WriteFormattedLabel(stream, "description",
                        "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: "
                        "%.6f<br />]]>",
                        index, time, latitude, longitude);
    ClosePlacemark(stream);
}

void PlacemarkTimedPoint(int index, const KmlPointRecord &record, FILE *stream) {
    const KmlTimedPoint &point = record.timedPoint;
    double height = point.height, speed = point.speed;
    char time[kTimeTextSize];
    KmlTimeText(point.time, time);

    OpenPlacemark(stream);
    WriteFormattedLabel(stream, "name", "%d. %s", index, time);
    OpenLookAt(stream, point.longitude, point.latitude);
    CloseLookAt(stream);
    WritePoint(stream, "%.6f,%.6f,%.6f", point.longitude, point.latitude, height);
    WriteFormattedLabel(stream, "description",
                        "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: "
                        "%.6f<br />HEIGHT: %.6f<br />SPEED : %.6f<br />]]>",
                        index, time, point.latitude, point.longitude, height, speed);
    ClosePlacemark(stream);
}

// --- Track coordinate lines (the index is not shown) ---------------------------------------

void CoordinatesLogPoint(int, const KmlPointRecord &record, FILE *stream) {
    const KmlLogPoint &point = record.logPoint;
    fprintf(stream, "%.6f,%.6f,%.6f\r\n", point.longitude, point.latitude,
            static_cast<double>(point.height));
}

void CoordinatesCalendarPoint(int, const KmlPointRecord &record, FILE *stream) {
    const KmlCalendarPoint &point = record.calendarPoint;
    fprintf(stream, "%.6f,%.6f,%d", point.longitude, point.latitude, point.height);
    fprintf(stream, "%s", "\r\n");
}

void CoordinatesRecordEntry(int, const KmlPointRecord &record, FILE *stream) {
    const DevRecordEntry &entry = record.recordEntry;
    fprintf(stream, "%.6f,%.6f,0\r\n", static_cast<double>(entry.longitude),
            static_cast<double>(entry.latitude));
}

void CoordinatesTimedPoint(int, const KmlPointRecord &record, FILE *stream) {
    const KmlTimedPoint &point = record.timedPoint;
    fprintf(stream, "%.6f,%.6f,%.6f\r\n", point.longitude, point.latitude,
            static_cast<double>(point.height));
}

using PointWriter = void (*)(int index, const KmlPointRecord &record, FILE *stream);

// Indexed by point kind: log point, calendar point, record entry, timed point.
constexpr int kPointKindCount = 4;
constexpr PointWriter kPlacemarkWriters[kPointKindCount] = {
    PlacemarkLogPoint, PlacemarkCalendarPoint, PlacemarkRecordEntry, PlacemarkTimedPoint};
constexpr PointWriter kCoordinateWriters[kPointKindCount] = {
    CoordinatesLogPoint, CoordinatesCalendarPoint, CoordinatesRecordEntry, CoordinatesTimedPoint};

} // namespace

extern "C" {

int MakeKmlTitle(FILE *stream) {
    if (stream == nullptr)
        return -1;
    fprintf(stream, "%s", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    fprintf(stream, "%s", "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n");
    fprintf(stream, "%s", "<Document id=\"MadeByZRV\">\r\n");
    return WriteKmlLabel(stream, "name", "My Trips");
}

int MakeKmlEnd(FILE *stream) {
    if (stream == nullptr)
        return -1;
    fprintf(stream, "%s", "</Document>\r\n");
    return fprintf(stream, "%s", "</kml>\r\n");
}

int WriteKmlLabel(FILE *stream, const char *name, const char *text) {
    if (stream == nullptr)
        return -1;
    if (name == nullptr)
        name = "";
    if (text == nullptr)
        text = "";
    return fprintf(stream, "<%s>%s</%s>\r\n", name, text, name);
}

void MakeKmlContent(int index, int section, int kind, KmlPointRecord record, FILE *stream) {
    if (stream == nullptr || kind < 0 || kind >= kPointKindCount)
        return;
    if (section == 0)
        kPlacemarkWriters[kind](index, record, stream);
    else if (section == 1)
        kCoordinateWriters[kind](index, record, stream);
}

} // extern "C"
