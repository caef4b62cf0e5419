// KML writer: document frame, labelled elements, and the placemark and track-line writers
// of the four point kinds.
//
// Every line goes out with exactly one CR LF, blank lines included, whatever the platform:
// outputs are opened in binary mode and the literals carry their own CR LF.
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "conversion/makekml.h"

namespace {

using conversion::kTimeTextSize;
using conversion::LocalClock;
using conversion::TextOut;
// Longitudes and latitudes appear up to three times in a placemark: formatted once.
using Number = TextOut::Number;

// A placemark's text is collected here and written in one piece.
constexpr size_t kPlacemarkBufferSize = 4096;

// One element on its own line, <name>text</name>, the text put between Open and Close.
template <size_t N> void Open(TextOut &out, const char (&name)[N]) {
    out.Put("<");
    out.Put(name);
    out.Put(">");
}

template <size_t N> void Close(TextOut &out, const char (&name)[N]) {
    out.Put("</");
    out.Put(name);
    out.Put(">\r\n");
}

template <size_t N> void FixedElement(TextOut &out, const char (&name)[N], double value) {
    Open(out, name);
    out.Fixed(value, 6);
    Close(out, name);
}

template <size_t N> void IntElement(TextOut &out, const char (&name)[N], long value) {
    Open(out, name);
    out.Int(value);
    Close(out, name);
}

void OpenPlacemark(TextOut &out) {
    out.Put("<Placemark>\r\n");
}

template <size_t N> void NumberElement(TextOut &out, const char (&name)[N], const Number &value) {
    Open(out, name);
    out.Put(value);
    Close(out, name);
}

// Every LookAt block opens with the point's position.
void OpenLookAt(TextOut &out, const Number &longitude, const Number &latitude) {
    out.Put("<LookAt>\r\n");
    NumberElement(out, "longitude", longitude);
    NumberElement(out, "latitude", latitude);
}

// range and altitudeMode close every LookAt block, whatever the kind; a blank line follows.
void CloseLookAt(TextOut &out) {
    IntElement(out, "range", 1000);
    out.Put("<altitudeMode>RelativeToGround</altitudeMode>\r\n");
    out.Put("</LookAt>\r\n\r\n");
}

// The Point block around one coordinates element: longitude and latitude, then the
// kind's height, put by the caller between OpenPoint and ClosePoint.
void OpenPoint(TextOut &out, const Number &longitude, const Number &latitude) {
    out.Put("<Point>\r\n");
    Open(out, "coordinates");
    out.Put(longitude);
    out.Put(",");
    out.Put(latitude);
    out.Put(",");
}

void ClosePoint(TextOut &out) {
    Close(out, "coordinates");
    out.Put("</Point>\r\n");
}

// The description opens with the index and the time text, and the position follows.
void OpenDescription(TextOut &out, int index, const char *time, size_t timeLength) {
    Open(out, "description");
    out.Put("<![CDATA[INDEX: ");
    out.Int(index);
    out.Put("<br />LOCAL: ");
    out.Put(time, timeLength);
    out.Put("<br />");
}

void PutPosition(TextOut &out, const Number &latitude, const Number &longitude) {
    out.Put("LATITUDE: ");
    out.Put(latitude);
    out.Put("<br />LONGTITUDE: ");
    out.Put(longitude);
    out.Put("<br />");
}

void PutHeightAndSpeed(TextOut &out, double height, double speed) {
    out.Put("HEIGHT: ");
    out.Fixed(height, 6);
    out.Put("<br />SPEED : ");
    out.Fixed(speed, 6);
    out.Put("<br />");
}

void CloseDescription(TextOut &out) {
    out.Put("]]>");
    Close(out, "description");
}

void ClosePlacemark(TextOut &out) {
    out.Put("</Placemark>\r\n\r\n");
}

// --- Placemarks --------------------------------------------------------------------------

void PlacemarkLogPoint(TextOut &out, LocalClock &clock, int index, const KmlPointRecord &record) {
    const KmlLogPoint &point = record.logPoint;
    double height = point.height, speed = point.speed, heading = point.heading;
    Number longitude = out.FixedText(point.longitude, 6),
           latitude = out.FixedText(point.latitude, 6);
    char time[kTimeTextSize];
    size_t timeLength = clock.Text(point.time, '/', conversion::kKmlNoTimeText, time);

    OpenPlacemark(out);
    Open(out, "name");
    out.Int(index);
    out.Put(", ");
    out.Int(point.valid);
    out.Put(", ");
    out.Fixed(speed, 6);
    out.Put(", ");
    out.Fixed(point.distance, 6);
    out.Put(" M");
    Close(out, "name");
    OpenLookAt(out, longitude, latitude);
    FixedElement(out, "altitude", height);
    FixedElement(out, "heading", heading);
    CloseLookAt(out);
    OpenPoint(out, longitude, latitude);
    out.Fixed(height, 6);
    ClosePoint(out);
    OpenDescription(out, index, time, timeLength);
    out.Put("VALID: ");
    out.Int(point.valid);
    out.Put("<br />");
    PutPosition(out, latitude, longitude);
    PutHeightAndSpeed(out, height, speed);
    out.Put("HEADING: ");
    out.Fixed(heading, 6);
    out.Put("<br />");
    CloseDescription(out);
    ClosePlacemark(out);
}

// Calendar points carry their own broken-down time: no zone is applied.
void PutCalendarTime(TextOut &out, const KmlCalendarPoint &point) {
    out.Int(point.year);
    out.Put("/");
    out.Int(point.month);
    out.Put("/");
    out.Int(point.day);
    out.Put("/-");
    out.Int(point.hour);
    out.Put("/");
    out.Int(point.minute);
    out.Put("/");
    out.Int(point.second);
}

void PlacemarkCalendarPoint(TextOut &out, LocalClock &, int index, const KmlPointRecord &record) {
    const KmlCalendarPoint &point = record.calendarPoint;
    Number longitude = out.FixedText(point.longitude, 6),
           latitude = out.FixedText(point.latitude, 6);

    OpenPlacemark(out);
    Open(out, "name");
    out.Int(point.firstNameNumber);
    out.Put("-");
    out.Int(point.secondNameNumber);
    out.Put(" ");
    PutCalendarTime(out, point);
    Close(out, "name");
    OpenLookAt(out, longitude, latitude);
    IntElement(out, "altitude", point.height);
    CloseLookAt(out);
    OpenPoint(out, longitude, latitude);
    out.Int(point.height);
    ClosePoint(out);
    Open(out, "description");
    out.Put("<![CDATA[INDEX: ");
    out.Int(index);
    out.Put("<br />LOCAL: ");
    PutCalendarTime(out, point);
    out.Put("<br />");
    PutPosition(out, latitude, longitude);
    out.Put("HEIGHT: ");
    out.Int(point.height);
    out.Put("<br />");
    CloseDescription(out);
    ClosePlacemark(out);
}

// --- Record entries ------------------------------------------------------------------------
// Millions of them in a conversion: each placemark is written in one piece, its fixed
// text as literals of known size between the entry's own, after one check for room.

// A literal of N - 1 bytes: a copy of fixed size, which the compiler turns into a few wide
// moves.
template <size_t N> char *Literal(char *at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// A text of up to kShortText bytes, moved in one piece of that size: the source holds at
// least that many, and the room reserved keeps as many free behind the end.
constexpr size_t kShortText = conversion::kTimeTextOverread;

char *Piece(char *at, const char *text, size_t length) {
    if (length <= kShortText)
        std::memcpy(at, text, kShortText);
    else
        std::memcpy(at, text, length);
    return at + length;
}

char *Piece(char *at, const Number &number) {
    return Piece(at, number.text, number.length);
}

// "%d" of a byte of the entry.
char *SmallNumber(char *at, unsigned value) {
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    if (value < 100) {
        conversion::PutPair(at, value);
        return at + 2;
    }
    at[0] = static_cast<char>('0' + value / 100);
    conversion::PutPair(at + 1, value % 100);
    return at + 3;
}

char *Index(char *at, int value) {
    if (value < 0)
        return conversion::PutInt(at, value, 0);
    char digits[16 + kShortText]; // Piece may read kShortText bytes from the first digit
    char *end = digits + 16;
    char *start = conversion::DigitsBefore(end, static_cast<unsigned>(value));
    return Piece(at, start, static_cast<size_t>(end - start));
}

// The fixed text of a record entry's placemark, between its values.
constexpr char kEntryOpen[] = "<Placemark>\r\n<name>";
constexpr char kEntryLookAt[] = "</name>\r\n<LookAt>\r\n<longitude>";
constexpr char kEntryLatitude[] = "</longitude>\r\n<latitude>";
constexpr char kEntryPoint[] = "</latitude>\r\n<range>1000</range>\r\n"
                               "<altitudeMode>RelativeToGround</altitudeMode>\r\n</LookAt>\r\n\r\n"
                               "<Point>\r\n<coordinates>";
constexpr char kEntryDescription[] = ",0</coordinates>\r\n</Point>\r\n"
                                     "<description><![CDATA[INDEX: ";
constexpr char kEntryLocal[] = "<br />LOCAL: ";
constexpr char kEntryPosition[] = "<br />LATITUDE: ";
constexpr char kEntryLongitude[] = "<br />LONGTITUDE: ";
constexpr char kEntryClose[] = "<br />]]></description>\r\n</Placemark>\r\n\r\n";
constexpr size_t kEntryFixedText = sizeof kEntryOpen + sizeof kEntryLookAt + sizeof kEntryLatitude +
                                   sizeof kEntryPoint + sizeof kEntryDescription +
                                   sizeof kEntryLocal + sizeof kEntryPosition +
                                   sizeof kEntryLongitude + sizeof kEntryClose;

void PlacemarkRecordEntry(TextOut &out, LocalClock &clock, int index,
                          const KmlPointRecord &record) {
    char time[kTimeTextSize];
    size_t timeLength = conversion::KmlTimeText(clock, record.recordEntry.time, time);
    conversion::WriteKmlEntryPlacemark(out, index, record.recordEntry, time, timeLength);
}

void PlacemarkTimedPoint(TextOut &out, LocalClock &clock, int index, const KmlPointRecord &record) {
    const KmlTimedPoint &point = record.timedPoint;
    double height = point.height, speed = point.speed;
    Number longitude = out.FixedText(point.longitude, 6),
           latitude = out.FixedText(point.latitude, 6);
    char time[kTimeTextSize];
    size_t timeLength = clock.Text(point.time, '/', conversion::kKmlNoTimeText, time);

    OpenPlacemark(out);
    Open(out, "name");
    out.Int(index);
    out.Put(". ");
    out.Put(time, timeLength);
    Close(out, "name");
    OpenLookAt(out, longitude, latitude);
    CloseLookAt(out);
    OpenPoint(out, longitude, latitude);
    out.Fixed(height, 6);
    ClosePoint(out);
    OpenDescription(out, index, time, timeLength);
    PutPosition(out, latitude, longitude);
    PutHeightAndSpeed(out, height, speed);
    CloseDescription(out);
    ClosePlacemark(out);
}

// --- Track coordinate lines (the index is not shown) ---------------------------------------

void PutCoordinates(TextOut &out, double longitude, double latitude) {
    out.Fixed(longitude, 6);
    out.Put(",");
    out.Fixed(latitude, 6);
    out.Put(",");
}

void CoordinatesLogPoint(TextOut &out, LocalClock &, int, const KmlPointRecord &record) {
    const KmlLogPoint &point = record.logPoint;
    PutCoordinates(out, point.longitude, point.latitude);
    out.Fixed(point.height, 6);
    out.Put("\r\n");
}

void CoordinatesCalendarPoint(TextOut &out, LocalClock &, int, const KmlPointRecord &record) {
    const KmlCalendarPoint &point = record.calendarPoint;
    PutCoordinates(out, point.longitude, point.latitude);
    out.Int(point.height);
    out.Put("\r\n");
}

void CoordinatesRecordEntry(TextOut &out, LocalClock &, int, const KmlPointRecord &record) {
    conversion::WriteKmlEntryCoordinates(out, record.recordEntry);
}

void CoordinatesTimedPoint(TextOut &out, LocalClock &, int, const KmlPointRecord &record) {
    const KmlTimedPoint &point = record.timedPoint;
    PutCoordinates(out, point.longitude, point.latitude);
    out.Fixed(point.height, 6);
    out.Put("\r\n");
}

using PointWriter = void (*)(TextOut &out, LocalClock &clock, int index,
                             const KmlPointRecord &record);

// Indexed by point kind: log point, calendar point, record entry, timed point.
constexpr int kPointKindCount = 4;
constexpr PointWriter kPlacemarkWriters[kPointKindCount] = {
    PlacemarkLogPoint, PlacemarkCalendarPoint, PlacemarkRecordEntry, PlacemarkTimedPoint};
constexpr PointWriter kCoordinateWriters[kPointKindCount] = {
    CoordinatesLogPoint, CoordinatesCalendarPoint, CoordinatesRecordEntry, CoordinatesTimedPoint};

} // namespace

namespace conversion {

void WriteKmlEntryPlacemark(TextOut &out, int index, const DevRecordEntry &entry, const char *time,
                            size_t timeLength) {
    Number longitude = out.FixedText(entry.longitude, 6);
    Number latitude = out.FixedText(entry.latitude, 6);
    // The values' longest forms (numbers up to kNumberRoom, "-" "<digits>" for the
    // index), and room for the last piece moved whole.
    size_t room = kEntryFixedText + 2 * timeLength + 3 * (longitude.length + latitude.length) + 3 +
                  3 + 1 + 1 + 16 + kShortText;
    char *at = out.Room(room);
    at = Literal(at, kEntryOpen);
    at = SmallNumber(at, entry.holeNo);
    *at++ = '-';
    at = SmallNumber(at, entry.seq);
    *at++ = ' ';
    at = Piece(at, time, timeLength);
    at = Literal(at, kEntryLookAt);
    at = Piece(at, longitude);
    at = Literal(at, kEntryLatitude);
    at = Piece(at, latitude);
    at = Literal(at, kEntryPoint);
    at = Piece(at, longitude);
    *at++ = ',';
    at = Piece(at, latitude);
    at = Literal(at, kEntryDescription);
    at = Index(at, index);
    at = Literal(at, kEntryLocal);
    at = Piece(at, time, timeLength);
    at = Literal(at, kEntryPosition);
    at = Piece(at, latitude);
    at = Literal(at, kEntryLongitude);
    at = Piece(at, longitude);
    at = Literal(at, kEntryClose);
    out.Advance(at);
}

void WriteKmlEntryCoordinates(TextOut &out, const DevRecordEntry &entry) {
    char *at = out.Room(2 * TextOut::kNumberRoom + 8);
    at = out.FixedAt(at, entry.longitude, 6);
    *at++ = ',';
    at = out.FixedAt(at, entry.latitude, 6);
    at = Literal(at, ",0\r\n");
    out.Advance(at);
}

void WriteKmlPoint(TextOut &out, LocalClock &clock, int index, int section, int kind,
                   const KmlPointRecord &record) {
    if (kind < 0 || kind >= kPointKindCount)
        return;
    if (section == 0)
        kPlacemarkWriters[kind](out, clock, index, record);
    else if (section == 1)
        kCoordinateWriters[kind](out, clock, index, record);
}

} // namespace conversion

extern "C" {

int MakeKmlTitle(FILE *stream) {
    if (stream == nullptr)
        return -1;
    fputs(conversion::kKmlDocumentStart, stream);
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
    if (stream == nullptr)
        return;
    char buffer[kPlacemarkBufferSize];
    TextOut out(stream, buffer, sizeof buffer);
    // A host writing point by point gets the zone in force at each call.
    LocalClock clock(false);
    conversion::WriteKmlPoint(out, clock, index, section, kind, record);
}

} // extern "C"
