// The KML writer on a stream of the host's: frame, labels, the four point kinds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "ZentravComm.h"
#include "in_zone.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

constexpr int32_t kMay2012 = 1335830400; // 2012-05-01 00:00:00 UTC

KmlPointRecord BlankRecord() {
    KmlPointRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

class KmlWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(nullptr, stream_); }
    void TearDown() override {
        if (stream_ != nullptr)
            fclose(stream_);
    }
    std::string Written() { return StreamText(stream_); }
    std::string Content(int index, int section, int kind, const KmlPointRecord &record) {
        FILE *stream = tmpfile();
        MakeKmlContent(index, section, kind, record, stream);
        std::string text = StreamText(stream);
        fclose(stream);
        return text;
    }
    FILE *stream_ = tmpfile();
};

TEST_F(KmlWriterTest, DocumentFrame) {
    EXPECT_EQ(23, MakeKmlTitle(stream_)); // the length of its last line
    EXPECT_EQ(8, MakeKmlEnd(stream_));
    EXPECT_EQ(Crlf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
                   "<Document id=\"MadeByZRV\">\n"
                   "<name>My Trips</name>\n"
                   "</Document>\n"
                   "</kml>\n"),
              Written());
}

TEST_F(KmlWriterTest, LabelIsWrittenAsGiven) {
    EXPECT_EQ(21, WriteKmlLabel(stream_, "width", "2<&>"));
    EXPECT_EQ(9, WriteKmlLabel(stream_, "a", ""));
    EXPECT_EQ("<width>2<&></width>\r\n<a></a>\r\n", Written());
    EXPECT_EQ(-1, WriteKmlLabel(nullptr, "a", "b"));
    EXPECT_EQ(-1, MakeKmlTitle(nullptr));
    EXPECT_EQ(-1, MakeKmlEnd(nullptr));
}

// One placemark of each point kind: the whole placemark (section 0) and its coordinates
// line (section 1), in a zone.
struct Placemark {
    const char *what;
    int kind;
    int index;
    const char *zone;
    KmlPointRecord (*record)();
    const char *placemark; // lines ending in "\n", written with CR LF
    const char *coordinates;
};

KmlPointRecord LogPoint() {
    KmlPointRecord record = BlankRecord();
    record.logPoint.valid = 1;
    record.logPoint.height = 98.5f;
    record.logPoint.speed = 12.5f;
    record.logPoint.heading = 270.25f;
    record.logPoint.time = kMay2012;
    record.logPoint.latitude = 57.719581;
    record.logPoint.longitude = -12.016372;
    record.logPoint.distance = 250;
    return record;
}

KmlPointRecord CalendarPoint() {
    KmlPointRecord record = BlankRecord();
    KmlCalendarPoint &point = record.calendarPoint;
    point.year = 2011;
    point.month = 12;
    point.day = 31;
    point.hour = 23;
    point.minute = 59;
    point.second = 58;
    point.firstNameNumber = 12;
    point.secondNameNumber = 65535;
    point.latitude = 35.5;
    point.longitude = 139.25;
    point.height = -42;
    return record;
}

KmlPointRecord RecordEntry() {
    KmlPointRecord record = BlankRecord();
    record.recordEntry = Entry(kMay2012, 35.5f, 139.25f, 1, 77, 5, 3, 2);
    return record;
}

KmlPointRecord TimedPoint() {
    KmlPointRecord record = BlankRecord();
    record.timedPoint.time = kMay2012 + 3661;
    record.timedPoint.latitude = -0.5;
    record.timedPoint.longitude = 0.125;
    record.timedPoint.speed = 3.75f;
    record.timedPoint.height = -1.5f;
    return record;
}

const Placemark kPlacemarks[] = {
    {"log point", 0, 4, "UTC0", &LogPoint,
     "<Placemark>\n"
     "<name>4, 1, 12.500000, 250.000000 M</name>\n"
     "<LookAt>\n"
     "<longitude>-12.016372</longitude>\n"
     "<latitude>57.719581</latitude>\n"
     "<altitude>98.500000</altitude>\n"
     "<heading>270.250000</heading>\n"
     "<range>1000</range>\n"
     "<altitudeMode>RelativeToGround</altitudeMode>\n"
     "</LookAt>\n"
     "\n"
     "<Point>\n"
     "<coordinates>-12.016372,57.719581,98.500000</coordinates>\n"
     "</Point>\n"
     "<description><![CDATA[INDEX: 4<br />LOCAL: 2012/05/01/00:00:00<br />VALID: "
     "1<br />LATITUDE: 57.719581<br />LONGTITUDE: -12.016372<br />HEIGHT: "
     "98.500000<br />SPEED : 12.500000<br />HEADING: 270.250000<br "
     "/>]]></description>\n"
     "</Placemark>\n"
     "\n",
     "-12.016372,57.719581,98.500000\r\n"},
    // Calendar points carry their own time: the zone changes nothing.
    {"calendar point", 1, 3, "JST-9", &CalendarPoint,
     "<Placemark>\n"
     "<name>12-65535 2011/12/31/-23/59/58</name>\n"
     "<LookAt>\n"
     "<longitude>139.250000</longitude>\n"
     "<latitude>35.500000</latitude>\n"
     "<altitude>-42</altitude>\n"
     "<range>1000</range>\n"
     "<altitudeMode>RelativeToGround</altitudeMode>\n"
     "</LookAt>\n"
     "\n"
     "<Point>\n"
     "<coordinates>139.250000,35.500000,-42</coordinates>\n"
     "</Point>\n"
     "<description><![CDATA[INDEX: 3<br />LOCAL: 2011/12/31/-23/59/58<br />"
     "LATITUDE: 35.500000<br />LONGTITUDE: 139.250000<br />HEIGHT: -42<br "
     "/>]]></description>\n"
     "</Placemark>\n"
     "\n",
     "139.250000,35.500000,-42\r\n"},
    // The worked example: a record entry in a zone nine hours east of UTC, and in UTC.
    {"record entry east of UTC", 2, 7, "JST-9", &RecordEntry,
     "<Placemark>\n"
     "<name>5-3 2012/05/01/09:00:00</name>\n"
     "<LookAt>\n"
     "<longitude>139.250000</longitude>\n"
     "<latitude>35.500000</latitude>\n"
     "<range>1000</range>\n"
     "<altitudeMode>RelativeToGround</altitudeMode>\n"
     "</LookAt>\n"
     "\n"
     "<Point>\n"
     "<coordinates>139.250000,35.500000,0</coordinates>\n"
     "</Point>\n"
     "<description><![CDATA[INDEX: 7<br />LOCAL: 2012/05/01/09:00:00"
     "<br />LATITUDE: 35.500000<br />LONGTITUDE: 139.250000<br "
     "/>]]></description>\n"
     "</Placemark>\n"
     "\n",
     "139.250000,35.500000,0\r\n"},
    {"record entry in UTC", 2, 7, "UTC0", &RecordEntry,
     "<Placemark>\n"
     "<name>5-3 2012/05/01/00:00:00</name>\n"
     "<LookAt>\n"
     "<longitude>139.250000</longitude>\n"
     "<latitude>35.500000</latitude>\n"
     "<range>1000</range>\n"
     "<altitudeMode>RelativeToGround</altitudeMode>\n"
     "</LookAt>\n"
     "\n"
     "<Point>\n"
     "<coordinates>139.250000,35.500000,0</coordinates>\n"
     "</Point>\n"
     "<description><![CDATA[INDEX: 7<br />LOCAL: 2012/05/01/00:00:00"
     "<br />LATITUDE: 35.500000<br />LONGTITUDE: 139.250000<br "
     "/>]]></description>\n"
     "</Placemark>\n"
     "\n",
     "139.250000,35.500000,0\r\n"},
    {"timed point", 3, 12, "JST-9", &TimedPoint,
     "<Placemark>\n"
     "<name>12. 2012/05/01/10:01:01</name>\n"
     "<LookAt>\n"
     "<longitude>0.125000</longitude>\n"
     "<latitude>-0.500000</latitude>\n"
     "<range>1000</range>\n"
     "<altitudeMode>RelativeToGround</altitudeMode>\n"
     "</LookAt>\n"
     "\n"
     "<Point>\n"
     "<coordinates>0.125000,-0.500000,-1.500000</coordinates>\n"
     "</Point>\n"
     "<description><![CDATA[INDEX: 12<br />LOCAL: 2012/05/01/10:01:01<br />"
     "LATITUDE: -0.500000<br />LONGTITUDE: 0.125000<br />HEIGHT: -1.500000<br "
     "/>SPEED : 3.750000<br />]]></description>\n"
     "</Placemark>\n"
     "\n",
     "0.125000,-0.500000,-1.500000\r\n"},
};

TEST_F(KmlWriterTest, EachPointKindHasItsPlacemark) {
    for (const Placemark &c : kPlacemarks) {
        SCOPED_TRACE(c.what);
        InZone(c.zone, [&] {
            KmlPointRecord record = c.record();
            EXPECT_EQ(Crlf(c.placemark), Content(c.index, 0, c.kind, record));
            EXPECT_EQ(c.coordinates, Content(c.index, 1, c.kind, record));
        });
    }
}

// A calendar point's fields are written without leading zeros.
TEST_F(KmlWriterTest, CalendarPointTimesHaveNoLeadingZeros) {
    KmlPointRecord record = CalendarPoint();
    KmlCalendarPoint &point = record.calendarPoint;
    point.year = 2012;
    point.month = 3;
    point.day = 4;
    point.hour = 5;
    point.minute = 6;
    point.second = 7;
    EXPECT_NE(std::string::npos,
              Content(0, 0, 1, record).find("<name>12-65535 2012/3/4/-5/6/7</name>"));
}

TEST_F(KmlWriterTest, SectionsAndKindsOutsideTheTablesWriteNothing) {
    KmlPointRecord record = BlankRecord();
    record.recordEntry = Entry(kMay2012, 1, 2);
    for (int section : {2, -1, 100})
        EXPECT_EQ("", Content(0, section, 2, record)) << "section " << section;
    for (int kind : {4, -1, 1000, INT32_MIN})
        for (int section : {0, 1})
            EXPECT_EQ("", Content(0, section, kind, record)) << "kind " << kind;
    MakeKmlContent(0, 0, 2, record, nullptr); // no stream: nothing happens
}

TEST_F(KmlWriterTest, TimesWithoutLocalForm) {
    InZone("UTC0", [&] {
        KmlPointRecord record = BlankRecord();
        record.logPoint.time = -1;
        EXPECT_NE(std::string::npos,
                  Content(0, 0, 0, record).find("LOCAL: 0000/00/00/00:00:00<br />"));
        record = BlankRecord();
        record.timedPoint.time = -86400;
        EXPECT_NE(std::string::npos,
                  Content(0, 0, 3, record).find("<name>0. 0000/00/00/00:00:00</name>"));
    });
}

// The largest values still give whole elements: no text is cut, every CDATA section closes.
TEST_F(KmlWriterTest, ExtremeValuesAreWrittenWhole) {
    InZone("UTC0", [&] {
        KmlPointRecord record = BlankRecord();
        record.logPoint.valid = INT16_MIN;
        record.logPoint.height = -FLT_MAX;
        record.logPoint.speed = FLT_MAX;
        record.logPoint.heading = -FLT_MAX;
        record.logPoint.latitude = -DBL_MAX;
        record.logPoint.longitude = -DBL_MAX;
        record.logPoint.distance = -DBL_MAX;
        std::string text = Content(INT32_MIN, 0, 0, record);
        char maxDouble[400];
        snprintf(maxDouble, sizeof maxDouble, "%.6f", -DBL_MAX);
        ASSERT_EQ(317u, strlen(maxDouble));
        std::string description = text.substr(text.find("<description>"));
        EXPECT_NE(std::string::npos,
                  description.find(std::string("LONGTITUDE: ") + maxDouble + "<br />HEIGHT: "));
        EXPECT_NE(std::string::npos, description.find("<br />]]></description>\r\n"));
        EXPECT_NE(std::string::npos, text.find(std::string("<name>-2147483648, -32768, ")));
        EXPECT_NE(std::string::npos, text.find(std::string(", ") + maxDouble + " M</name>"));
    });
}

} // namespace
