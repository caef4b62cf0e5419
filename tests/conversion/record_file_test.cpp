// The record file and its conversion into CSV and KML, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "ZentravComm.h"
#include "in_zone.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

// 2012-05-01 00:00:00 UTC.
constexpr int32_t kMay2012 = 1335830400;

// Two entries, the end marker, then an entry that must never be read.
std::string TwoEntryFile() {
    return EntryBytes(Entry(kMay2012, 35.5f, 139.25f, 1, 1234, 5, 3, 4)) +
           EntryBytes(Entry(kMay2012 + 60, -33.875f, -151.25f, 0, -2, 18, 255, 65535)) +
           EndMarker() + std::string(20, '\0') +
           EntryBytes(Entry(kMay2012, 1.0f, 2.0f, 9, 9, 9, 9, 9));
}

const char kCsvHeader[] = "UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\n";

const char kKmlStart[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<kml xmlns=\"http://earth.google.com/kml/2.0\">\n"
                         "<Document id=\"MadeByZRV\">\n"
                         "<name>My Trips</name>\n";
const char kTrackStart[] = "<Placemark>\n"
                           "<Style>\n"
                           "<LineStyle>\n"
                           "<color>FF00FFFF</color>\n"
                           "<width>2</width>\n"
                           "</LineStyle>\n"
                           "</Style>\n"
                           "<LineString>\n"
                           "<coordinates>\n";
const char kTrackEnd[] = "</coordinates>\n"
                         "</LineString>\n"
                         "</Placemark>\n"
                         "\n";
const char kKmlEnd[] = "</Document>\n"
                       "</kml>\n";

std::string EmptyKml() {
    return Crlf(std::string(kKmlStart) + kTrackStart + kTrackEnd + kKmlEnd);
}

class RecordFileTest : public ::testing::Test {
  protected:
    int Convert(int kind, const std::string &records, int family = 0) {
        WriteFile(input_, records);
        return ConvertBinFile(kind, input_.c_str(), output_.c_str(), family);
    }
    std::string Output() const { return ReadFile(output_); }

    ScratchDir dir_;
    std::string input_ = dir_.file("records.bin");
    std::string output_ = dir_.file("out.txt");
};

TEST_F(RecordFileTest, CsvRowsInEachTimeZone) {
    struct Case {
        const char *zone;
        const char *first, *second;
    } cases[] = {
        {"UTC0", "2012/05/01 00:00:00", "2012/05/01 00:01:00"},
        {"JST-9", "2012/05/01 09:00:00", "2012/05/01 09:01:00"},
        // Daylight saving applies: 1 May is summer time in central Europe.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2012/05/01 02:00:00", "2012/05/01 02:01:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        InZone(c.zone, [&] {
            ASSERT_EQ(API_SUCCESS, Convert(0, TwoEntryFile()));
            EXPECT_EQ(Crlf(std::string(kCsvHeader) + c.first +
                           ",35.50000000,139.25000000,1,1234,5,3,4\n" + c.second +
                           ",-33.87500000,-151.25000000,0,-2,18,255,65535\n"),
                      Output());
        });
    }
}

TEST_F(RecordFileTest, KmlDocumentInEachTimeZone) {
    struct Case {
        const char *zone;
        const char *first, *second;
    } cases[] = {
        {"UTC0", "2012/05/01/00:00:00", "2012/05/01/00:01:00"},
        {"JST-9", "2012/05/01/09:00:00", "2012/05/01/09:01:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        InZone(c.zone, [&] {
            ASSERT_EQ(API_SUCCESS, Convert(1, TwoEntryFile()));
            std::string first = c.first, second = c.second;
            std::string expected =
                std::string(kKmlStart) +
                "<Placemark>\n"
                "<name>5-3 " +
                first +
                "</name>\n"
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
                "<description><![CDATA[INDEX: 0<br />LOCAL: " +
                first +
                "<br />LATITUDE: 35.500000<br />LONGTITUDE: 139.250000<br />]]></description>\n"
                "</Placemark>\n"
                "\n"
                "<Placemark>\n"
                "<name>18-255 " +
                second +
                "</name>\n"
                "<LookAt>\n"
                "<longitude>-151.250000</longitude>\n"
                "<latitude>-33.875000</latitude>\n"
                "<range>1000</range>\n"
                "<altitudeMode>RelativeToGround</altitudeMode>\n"
                "</LookAt>\n"
                "\n"
                "<Point>\n"
                "<coordinates>-151.250000,-33.875000,0</coordinates>\n"
                "</Point>\n"
                "<description><![CDATA[INDEX: 1<br />LOCAL: " +
                second +
                "<br />LATITUDE: -33.875000<br />LONGTITUDE: -151.250000<br />]]></description>\n"
                "</Placemark>\n"
                "\n" +
                kTrackStart +
                "139.250000,35.500000,0\n"
                "-151.250000,-33.875000,0\n" +
                kTrackEnd + kKmlEnd;
            EXPECT_EQ(Crlf(expected), Output());
        });
    }
}

TEST_F(RecordFileTest, NoEntriesGivesTheFrameOnly) {
    InZone("UTC0", [&] {
        // End marker first, a file without any byte, and a family without an entry layout.
        struct Case {
            const char *legend;
            std::string records;
            int family;
            std::string csv;
        } cases[] = {
            {"end marker first", EndMarker() + TwoEntryFile(), 0, Crlf(kCsvHeader)},
            {"empty file", "", 0, Crlf(kCsvHeader)},
            {"family 1", TwoEntryFile(), 1, ""},
            {"family -1", TwoEntryFile(), -1, ""},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.legend);
            ASSERT_EQ(API_SUCCESS, Convert(0, c.records, c.family));
            EXPECT_EQ(c.csv, Output());
            ASSERT_EQ(API_SUCCESS, Convert(1, c.records, c.family));
            EXPECT_EQ(EmptyKml(), Output());
        }
    });
}

TEST_F(RecordFileTest, OtherOutputKindsLeaveTheOutputEmpty) {
    for (int kind : {2, 7, -1}) {
        SCOPED_TRACE(kind);
        WriteFile(output_, "old contents");
        ASSERT_EQ(API_SUCCESS, Convert(kind, TwoEntryFile()));
        EXPECT_TRUE(FileExists(output_));
        EXPECT_EQ("", Output());
    }
}

TEST_F(RecordFileTest, MissingRecordFileStillCreatesTheOutput) {
    std::string missing = dir_.file("no-such-file.bin");
    EXPECT_EQ(FILE_NOT_EXIST,
              ConvertBinFile(ZENTRAV_OUTPUT_CSV, missing.c_str(), output_.c_str(), 0));
    EXPECT_TRUE(FileExists(output_));
    EXPECT_EQ("", Output());

    WriteFile(output_, "old contents");
    EXPECT_EQ(FILE_NOT_EXIST,
              ConvertBinFile(ZENTRAV_OUTPUT_KML, missing.c_str(), output_.c_str(), 0));
    EXPECT_EQ("", Output());
}

TEST_F(RecordFileTest, OutputThatCannotBeCreated) {
    WriteFile(input_, TwoEntryFile());
    std::string unreachable = dir_.file("no-such-folder/out.csv");
    EXPECT_EQ(FILE_NOT_EXIST,
              ConvertBinFile(ZENTRAV_OUTPUT_CSV, input_.c_str(), unreachable.c_str(), 0));
    EXPECT_EQ(FILE_NOT_EXIST, ConvertBinFile(ZENTRAV_OUTPUT_CSV, nullptr, output_.c_str(), 0));
    EXPECT_EQ(FILE_NOT_EXIST, ConvertBinFile(ZENTRAV_OUTPUT_CSV, input_.c_str(), nullptr, 0));
}

// A full disk must not be reported as a finished conversion.
TEST_F(RecordFileTest, WriteFailureIsReported) {
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    WriteFile(input_, TwoEntryFile());
    EXPECT_EQ(ConvertBinFile_FAIL,
              ConvertBinFile(ZENTRAV_OUTPUT_CSV, input_.c_str(), "/dev/full", 0));
    EXPECT_EQ(ConvertBinFile_FAIL,
              ConvertBinFile(ZENTRAV_OUTPUT_KML, input_.c_str(), "/dev/full", 0));
    // Nothing to write: nothing failed.
    EXPECT_EQ(API_SUCCESS, ConvertBinFile(7, input_.c_str(), "/dev/full", 0));
}

// A record file that opens but cannot be read (a folder, on POSIX) ends the conversion
// instead of producing endless zero entries.
TEST_F(RecordFileTest, UnreadableRecordFileIsReported) {
    std::string folder = dir_.file("");
    EXPECT_EQ(ConvertBinFile_FAIL,
              ConvertBinFile(ZENTRAV_OUTPUT_CSV, folder.c_str(), output_.c_str(), 0));
    EXPECT_EQ(Crlf(kCsvHeader), Output());
}

// A download may end without a marker; a last entry cut short is dropped, never shown
// with fields that were not read.
TEST_F(RecordFileTest, FileEndingWithoutMarker) {
    InZone("UTC0", [&] {
        std::string one = EntryBytes(Entry(kMay2012, 1.5f, 2.5f, 1, 7, 1, 2, 3));
        std::string row = "2012/05/01 00:00:00,1.50000000,2.50000000,1,7,1,2,3\n";
        struct Case {
            const char *legend;
            std::string records;
            std::string csv;
        } cases[] = {
            {"whole entries only", one + one, std::string(kCsvHeader) + row + row},
            {"partial last entry", one + one.substr(0, 10), std::string(kCsvHeader) + row},
            {"time alone", one + one.substr(0, 4), std::string(kCsvHeader) + row},
            {"one byte short", one.substr(0, 23), kCsvHeader},
            {"partial marker", one + "\xFF\xFF", std::string(kCsvHeader) + row},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.legend);
            ASSERT_EQ(API_SUCCESS, Convert(0, c.records));
            EXPECT_EQ(Crlf(c.csv), Output());
        }
        ASSERT_EQ(API_SUCCESS, Convert(1, one + one.substr(0, 10)));
        std::string kml = Output();
        EXPECT_NE(std::string::npos, kml.find("<name>1-2 2012/05/01/00:00:00</name>"));
        EXPECT_EQ(std::string::npos, kml.find("INDEX: 1<"));
        EXPECT_NE(std::string::npos,
                  kml.find(Crlf("<coordinates>\n2.500000,1.500000,0\n</coordinates>")));
    });
}

// Times with no local form: negative ones (other than the end marker) and those that
// fall before 1970 in the local zone.
TEST_F(RecordFileTest, TimesWithoutLocalFormGetAFixedText) {
    struct Case {
        const char *zone;
        int32_t time;
        const char *csv;
        const char *kml;
    } cases[] = {
        {"UTC0", 0, "1970/01/01 00:00:00", "1970/01/01/00:00:00"},
        {"UTC0", -2, "0000/00/00 00:00:00", "0000/00/00/00:00:00"},
        {"UTC0", INT32_MIN, "0000/00/00 00:00:00", "0000/00/00/00:00:00"},
        {"UTC0", INT32_MAX, "2038/01/19 03:14:07", "2038/01/19/03:14:07"},
        {"JST-9", 0, "1970/01/01 09:00:00", "1970/01/01/09:00:00"},
        {"EST5", 3600, "0000/00/00 00:00:00", "0000/00/00/00:00:00"},
        {"EST5", 5 * 3600, "1970/01/01 00:00:00", "1970/01/01/00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time));
        InZone(c.zone, [&] {
            std::string records =
                EntryBytes(Entry(c.time, 0.5f, 0.25f, 1, 1, 1, 1, 1)) + EndMarker();
            ASSERT_EQ(API_SUCCESS, Convert(0, records));
            EXPECT_EQ(Crlf(std::string(kCsvHeader) + c.csv + ",0.50000000,0.25000000,1,1,1,1,1\n"),
                      Output());
            ASSERT_EQ(API_SUCCESS, Convert(1, records));
            EXPECT_NE(std::string::npos,
                      Output().find(std::string("<name>1-1 ") + c.kml + "</name>"));
            EXPECT_NE(std::string::npos, Output().find(std::string("LOCAL: ") + c.kml + "<br />"));
        });
    }
}

// Nothing is merged or sorted: entries go out in file order, repeats included.
TEST_F(RecordFileTest, RepeatedHoleAndSequenceStaySeparate) {
    InZone("UTC0", [&] {
        std::string entry = EntryBytes(Entry(kMay2012, 1.0f, 2.0f, 1, 1, 4, 2, 1));
        std::string later = EntryBytes(Entry(kMay2012 - 60, 1.0f, 2.0f, 1, 1, 4, 2, 1));
        ASSERT_EQ(API_SUCCESS, Convert(1, entry + later + EndMarker()));
        std::string kml = Output();
        size_t first = kml.find("<name>4-2 2012/05/01/00:00:00</name>");
        size_t second = kml.find("<name>4-2 2012/04/30/23:59:00</name>");
        ASSERT_NE(std::string::npos, first);
        ASSERT_NE(std::string::npos, second);
        EXPECT_LT(first, second);
        EXPECT_NE(std::string::npos, kml.find("INDEX: 1<br />"));
    });
}

TEST_F(RecordFileTest, EveryLineEndsWithOneCrLf) {
    InZone("UTC0", [&] {
        for (int kind : {0, 1}) {
            ASSERT_EQ(API_SUCCESS, Convert(kind, TwoEntryFile()));
            std::string text = Output();
            ASSERT_FALSE(text.empty());
            EXPECT_EQ('\n', text.back());
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n') {
                    ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
                }
                if (text[i] == '\r') {
                    ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
                }
            }
        }
    });
}

TEST(ReadLogInfoM22SeriesTest, ReadsTheFieldsAtTheirOffsets) {
    const uint8_t bytes[24] = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x0E, 0x42,
                               0x00, 0x40, 0x0B, 0x43, 0x07, 0xA1, 0xA2, 0xA3,
                               0xFE, 0xFF, 0xFF, 0xFF, 0x12, 0x03, 0xFF, 0xFF};
    FILE *stream = tmpfile();
    ASSERT_NE(nullptr, stream);
    fwrite(bytes, 1, sizeof bytes, stream);
    fwrite(bytes, 1, 10, stream);
    rewind(stream);

    DevRecordEntry entry;
    std::memset(&entry, 0, sizeof entry);
    ReadLogInfoM22Series(stream, &entry, 0);
    EXPECT_EQ(0x12345678, entry.time);
    EXPECT_EQ(35.5f, entry.latitude);
    EXPECT_EQ(139.25f, entry.longitude);
    EXPECT_EQ(7, entry.valid);
    EXPECT_EQ(0, std::memcmp(entry.reserved, "\xA1\xA2\xA3", 3));
    EXPECT_EQ(-2, entry.courseId);
    EXPECT_EQ(0x12, entry.holeNo);
    EXPECT_EQ(3, entry.seq);
    EXPECT_EQ(65535, entry.strokes);
    EXPECT_EQ(24, ftell(stream));

    // A short read keeps what the fields held.
    std::memset(&entry, 0x5A, sizeof entry);
    ReadLogInfoM22Series(stream, &entry, 0);
    EXPECT_EQ(0x12345678, entry.time);
    EXPECT_EQ(0x5A, entry.valid);
    EXPECT_EQ(0x5A5A, entry.strokes);
    fclose(stream);

    ReadLogInfoM22Series(nullptr, &entry, 0); // no stream: nothing happens
}

} // namespace
