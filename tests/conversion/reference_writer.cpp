// The CSV and KML writer as it was before the writers formatted numbers themselves.
#include "reference_writer.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace conversion_test {
namespace {

void ReferenceTimeText(int64_t seconds, const char *format, const char *fallback,
                       char (&text)[260]) {
    std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    tzset();
    if (seconds >= 0 && localtime_r(&moment, &calendar) != nullptr && calendar.tm_year >= 70 &&
        std::strftime(text, sizeof text, format, &calendar) > 0)
        return;
    snprintf(text, sizeof text, "%s", fallback);
}

void KmlTime(int32_t seconds, char (&text)[260]) {
    ReferenceTimeText(seconds, "%Y/%m/%d/%X", "0000/00/00/00:00:00", text);
}

__attribute__((format(printf, 3, 4))) void Label(FILE *stream, const char *name, const char *format,
                                                 ...) {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    fprintf(stream, "<%s>%s</%s>\r\n", name, text, name);
}

void LookAt(FILE *stream, double longitude, double latitude) {
    fprintf(stream, "%s", "<LookAt>\r\n");
    Label(stream, "longitude", "%.6f", longitude);
    Label(stream, "latitude", "%.6f", latitude);
}

void EndLookAt(FILE *stream) {
    Label(stream, "range", "%d", 1000);
    Label(stream, "altitudeMode", "%s", "RelativeToGround");
    fprintf(stream, "%s", "</LookAt>\r\n\r\n");
}

} // namespace

void ReferencePlacemark(int index, int kind, const KmlPointRecord &record, FILE *stream) {
    char time[260];
    fprintf(stream, "%s", "<Placemark>\r\n");
    if (kind == 0) {
        const KmlLogPoint &p = record.logPoint;
        double height = p.height, speed = p.speed, heading = p.heading;
        KmlTime(p.time, time);
        Label(stream, "name", "%d, %d, %.6f, %.6f M", index, p.valid, speed, p.distance);
        LookAt(stream, p.longitude, p.latitude);
        Label(stream, "altitude", "%.6f", height);
        Label(stream, "heading", "%.6f", heading);
        EndLookAt(stream);
        fprintf(stream, "%s", "<Point>\r\n");
        Label(stream, "coordinates", "%.6f,%.6f,%.6f", p.longitude, p.latitude, height);
        fprintf(stream, "%s", "</Point>\r\n");
        Label(stream, "description",
              "<![CDATA[INDEX: %d<br />LOCAL: %s<br />VALID: %d<br />LATITUDE: %.6f<br "
              "/>LONGTITUDE: %.6f<br />HEIGHT: %.6f<br />SPEED : %.6f<br />HEADING: %.6f<br "
              "/>]]>",
              index, time, p.valid, p.latitude, p.longitude, height, speed, heading);
    } else if (kind == 1) {
        const KmlCalendarPoint &p = record.calendarPoint;
        snprintf(time, sizeof time, "%d/%d/%d/-%d/%d/%d", p.year, p.month, p.day, p.hour, p.minute,
                 p.second);
        Label(stream, "name", "%d-%d %s", p.firstNameNumber, p.secondNameNumber, time);
        LookAt(stream, p.longitude, p.latitude);
        Label(stream, "altitude", "%d", p.height);
        EndLookAt(stream);
        fprintf(stream, "%s", "<Point>\r\n");
        Label(stream, "coordinates", "%.6f,%.6f,%d", p.longitude, p.latitude, p.height);
        fprintf(stream, "%s", "</Point>\r\n");
        Label(stream, "description",
              "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: %.6f<br "
              "/>HEIGHT: %d<br />]]>",
              index, time, p.latitude, p.longitude, p.height);
    } else if (kind == 2) {
        const DevRecordEntry &e = record.recordEntry;
        double latitude = e.latitude, longitude = e.longitude;
        KmlTime(e.time, time);
        Label(stream, "name", "%d-%d %s", e.holeNo, e.seq, time);
        LookAt(stream, longitude, latitude);
        EndLookAt(stream);
        fprintf(stream, "%s", "<Point>\r\n");
        Label(stream, "coordinates", "%.6f,%.6f,0", longitude, latitude);
        fprintf(stream, "%s", "</Point>\r\n");
        Label(stream, "description",
              "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: %.6f<br "
              "/>]]>",
              index, time, latitude, longitude);
    } else {
        const KmlTimedPoint &p = record.timedPoint;
        double height = p.height, speed = p.speed;
        KmlTime(p.time, time);
        Label(stream, "name", "%d. %s", index, time);
        LookAt(stream, p.longitude, p.latitude);
        EndLookAt(stream);
        fprintf(stream, "%s", "<Point>\r\n");
        Label(stream, "coordinates", "%.6f,%.6f,%.6f", p.longitude, p.latitude, height);
        fprintf(stream, "%s", "</Point>\r\n");
        Label(stream, "description",
              "<![CDATA[INDEX: %d<br />LOCAL: %s<br />LATITUDE: %.6f<br />LONGTITUDE: %.6f<br "
              "/>HEIGHT: %.6f<br />SPEED : %.6f<br />]]>",
              index, time, p.latitude, p.longitude, height, speed);
    }
    fprintf(stream, "%s", "</Placemark>\r\n\r\n");
}

void ReferenceCoordinates(int kind, const KmlPointRecord &record, FILE *stream) {
    if (kind == 0)
        fprintf(stream, "%.6f,%.6f,%.6f\r\n", record.logPoint.longitude, record.logPoint.latitude,
                static_cast<double>(record.logPoint.height));
    else if (kind == 1)
        fprintf(stream, "%.6f,%.6f,%d\r\n", record.calendarPoint.longitude,
                record.calendarPoint.latitude, record.calendarPoint.height);
    else if (kind == 2)
        fprintf(stream, "%.6f,%.6f,0\r\n", static_cast<double>(record.recordEntry.longitude),
                static_cast<double>(record.recordEntry.latitude));
    else
        fprintf(stream, "%.6f,%.6f,%.6f\r\n", record.timedPoint.longitude,
                record.timedPoint.latitude, static_cast<double>(record.timedPoint.height));
}

namespace {

// Field by field, as the device lays them out; a missing field keeps what it held.
bool NextEntry(FILE *records, DevRecordEntry *entry) {
    std::memset(entry, 0, sizeof *entry);
    size_t widths[] = {4, 4, 4, 1, 3, 4, 1, 1, 2};
    uint8_t *field = reinterpret_cast<uint8_t *>(entry);
    for (size_t width : widths) {
        size_t got = fread(field, 1, width, records);
        (void)got;
        field += width;
    }
    return entry->time != -1 && !feof(records) && !ferror(records);
}

void ReferenceKmlPass(FILE *records, FILE *out, int section, int *index) {
    fseek(records, 0, SEEK_SET);
    KmlPointRecord record;
    std::memset(&record, 0, sizeof record);
    while (NextEntry(records, &record.recordEntry)) {
        if (section == 0)
            ReferencePlacemark((*index)++, 2, record, out);
        else
            ReferenceCoordinates(2, record, out);
    }
}

} // namespace

void ReferenceConversion(int kind, FILE *records, FILE *out) {
    if (kind == 0) {
        fseek(records, 0, SEEK_SET);
        fprintf(out, "%s", "UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n");
        DevRecordEntry e;
        while (NextEntry(records, &e)) {
            char time[260];
            ReferenceTimeText(e.time, "%Y/%m/%d %X", "0000/00/00 00:00:00", time);
            fprintf(out, "%s,%.8f,%.8f,%d,%d,%d,%d,%d\r\n", time, static_cast<double>(e.latitude),
                    static_cast<double>(e.longitude), e.valid, e.courseId, e.holeNo, e.seq,
                    e.strokes);
        }
        return;
    }
    fprintf(out, "%s",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n"
            "<Document id=\"MadeByZRV\">\r\n<name>My Trips</name>\r\n");
    int index = 0;
    ReferenceKmlPass(records, out, 0, &index);
    fprintf(out, "%s",
            "<Placemark>\r\n<Style>\r\n<LineStyle>\r\n<color>FF00FFFF</color>\r\n"
            "<width>2</width>\r\n</LineStyle>\r\n</Style>\r\n<LineString>\r\n"
            "<coordinates>\r\n");
    ReferenceKmlPass(records, out, 1, &index);
    fprintf(out, "%s",
            "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n\r\n</Document>\r\n"
            "</kml>\r\n");
}

} // namespace conversion_test
