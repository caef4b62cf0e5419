// What the library writes, read back by outside readers: xmllint and GDAL for KML,
// GPSBabel for KML, NMEA and logger logs.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

#include "ZentravComm.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

struct Position {
    double longitude, latitude, altitude;
};

std::ostream &operator<<(std::ostream &out, const Position &p) {
    return out << "(" << p.longitude << " " << p.latitude << " " << p.altitude << ")";
}

// The KML texts hold six decimals; GPSBabel's unicsv prints altitudes with one.
bool Same(const Position &a, const Position &b) {
    return std::fabs(a.longitude - b.longitude) < 1.5e-6 &&
           std::fabs(a.latitude - b.latitude) < 1.5e-6 &&
           std::fabs(a.altitude - b.altitude) < 0.051;
}

void ExpectSamePositions(const std::vector<Position> &expected, const std::vector<Position> &got,
                         const std::string &output) {
    ASSERT_EQ(expected.size(), got.size()) << output;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(Same(expected[i], got[i]))
            << "point " << i << ": " << expected[i] << " read as " << got[i];
}

// Skips the test (GTEST_SKIP returns from the function it stands in) without the reader.
#define REQUIRE_PROGRAM(name)                                                                      \
    do {                                                                                           \
        if (!HaveProgram(name))                                                                    \
            GTEST_SKIP() << name << " is not installed";                                           \
    } while (0)

std::vector<std::string> Split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

// One CSV line; quoted fields (names and descriptions) may hold commas and doubled quotes.
std::vector<std::string> CsvFields(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Rows of a unicsv file as column name -> text.
std::vector<std::vector<std::pair<std::string, std::string>>> UnicsvRows(const std::string &csv) {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> columns = CsvFields(line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> fields = CsvFields(line);
        std::vector<std::pair<std::string, std::string>> row;
        for (size_t i = 0; i < columns.size() && i < fields.size(); ++i)
            row.emplace_back(columns[i], fields[i]);
        rows.push_back(row);
    }
    return rows;
}

std::string Column(const std::vector<std::pair<std::string, std::string>> &row,
                   const std::string &name) {
    for (const auto &field : row)
        if (field.first == name)
            return field.second;
    return std::string();
}

std::vector<Position> UnicsvPositions(const std::string &csv) {
    std::vector<Position> positions;
    for (const auto &row : UnicsvRows(csv)) {
        std::string altitude = Column(row, "Altitude");
        positions.push_back({std::atof(Column(row, "Longitude").c_str()),
                             std::atof(Column(row, "Latitude").c_str()),
                             altitude.empty() ? 0 : std::atof(altitude.c_str())});
    }
    return positions;
}

// Points and line vertices as ogrinfo prints them in WKT, in document order.
void OgrPositions(const std::string &output, std::vector<Position> *points,
                  std::vector<Position> *line) {
    std::istringstream lines(output);
    std::string text;
    auto parse = [](const std::string &coordinates) {
        std::vector<std::string> values = Split(coordinates, ' ');
        Position p{0, 0, 0};
        if (values.size() >= 2) {
            p.longitude = std::atof(values[0].c_str());
            p.latitude = std::atof(values[1].c_str());
        }
        if (values.size() >= 3)
            p.altitude = std::atof(values[2].c_str());
        return p;
    };
    while (std::getline(lines, text)) {
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string inside = text.substr(open + 1, close - open - 1);
        if (text.find("POINT") != std::string::npos)
            points->push_back(parse(inside));
        else if (text.find("LINESTRING") != std::string::npos)
            for (const std::string &vertex : Split(inside, ','))
                line->push_back(parse(vertex));
    }
}

// --- KML --------------------------------------------------------------------------------------

struct KmlCase {
    std::string legend;
    std::string path;
    std::vector<Position> points; // placemarks, in order
    std::vector<Position> track;  // track vertices, in order
};

// A record file converted by ConvertBinFile.
KmlCase ConvertedRecordFile(const ScratchDir &dir) {
    KmlCase c{"record file", dir.file("records.kml"), {}, {}};
    std::string records;
    for (int i = 0; i < 40; ++i) {
        float latitude = -80.0f + i * 4.125f;
        float longitude = 179.5f - i * 8.875f;
        records += EntryBytes(Entry(1335830400 + i * 37, latitude, longitude, 1, 100 + i,
                                    static_cast<uint8_t>(i % 18 + 1), static_cast<uint8_t>(i)));
        c.points.push_back({longitude, latitude, 0});
    }
    c.track = c.points;
    WriteFile(dir.file("records.bin"), records + EndMarker());
    EXPECT_EQ(API_SUCCESS, ConvertBinFile(1, dir.file("records.bin").c_str(), c.path.c_str(), 0));
    return c;
}

// A document a host builds from the writers, with the four point kinds.
KmlCase FourKindDocument(const ScratchDir &dir) {
    KmlCase c{"four kinds", dir.file("kinds.kml"), {}, {}};
    KmlPointRecord records[4];
    std::memset(records, 0, sizeof records);
    records[0].logPoint.time = 1201439002;
    records[0].logPoint.latitude = 57.719581;
    records[0].logPoint.longitude = 12.016372;
    records[0].logPoint.height = 98.47f;
    records[0].logPoint.speed = 3.5f;
    records[0].logPoint.distance = 12.25;
    records[1].calendarPoint.year = 2012;
    records[1].calendarPoint.month = 3;
    records[1].calendarPoint.day = 4;
    records[1].calendarPoint.latitude = -33.875;
    records[1].calendarPoint.longitude = 151.25;
    records[1].calendarPoint.height = -12;
    records[2].recordEntry = Entry(1335830400, 35.5f, 139.25f, 1, 1, 5, 3, 4);
    records[3].timedPoint.time = 1335830400;
    records[3].timedPoint.latitude = 0.000001;
    records[3].timedPoint.longitude = -0.000001;
    records[3].timedPoint.height = 1234.5f;
    c.points = {{12.016372, 57.719581, 98.47},
                {151.25, -33.875, -12},
                {139.25, 35.5, 0},
                {-0.000001, 0.000001, 1234.5}};
    c.track = c.points;

    FILE *stream = fopen(c.path.c_str(), "wb");
    MakeKmlTitle(stream);
    for (int kind = 0; kind < 4; ++kind)
        MakeKmlContent(kind, 0, kind, records[kind], stream);
    fprintf(stream, "<Placemark>\r\n<LineString>\r\n<coordinates>\r\n");
    for (int kind = 0; kind < 4; ++kind)
        MakeKmlContent(kind, 1, kind, records[kind], stream);
    fprintf(stream, "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n");
    MakeKmlEnd(stream);
    fclose(stream);
    return c;
}

TEST(KmlReadersTest, WellFormed) {
    REQUIRE_PROGRAM("xmllint");
    ScratchDir dir;
    std::vector<std::string> paths = {ConvertedRecordFile(dir).path, FourKindDocument(dir).path};

    // No entries, and values at the ends of their ranges.
    WriteFile(dir.file("empty.bin"), EndMarker());
    paths.push_back(dir.file("empty.kml"));
    ASSERT_EQ(API_SUCCESS,
              ConvertBinFile(1, dir.file("empty.bin").c_str(), paths.back().c_str(), 0));
    KmlPointRecord extreme;
    std::memset(&extreme, 0, sizeof extreme);
    extreme.logPoint.time = -5;
    extreme.logPoint.latitude = -DBL_MAX;
    extreme.logPoint.longitude = DBL_MAX;
    extreme.logPoint.distance = -DBL_MAX;
    extreme.logPoint.height = FLT_MAX;
    extreme.logPoint.speed = -FLT_MAX;
    extreme.logPoint.heading = NAN;
    paths.push_back(dir.file("extreme.kml"));
    FILE *stream = fopen(paths.back().c_str(), "wb");
    MakeKmlTitle(stream);
    MakeKmlContent(INT32_MIN, 0, 0, extreme, stream);
    MakeKmlEnd(stream);
    fclose(stream);

    for (const std::string &path : paths) {
        CommandResult result = RunCommand("xmllint --noout " + Quote(path));
        EXPECT_EQ(0, result.status) << path << "\n" << result.output;
    }
}

TEST(KmlReadersTest, GpsbabelReadsTheSameCoordinates) {
    REQUIRE_PROGRAM("gpsbabel");
    ScratchDir dir;
    for (const KmlCase &c : {ConvertedRecordFile(dir), FourKindDocument(dir)}) {
        SCOPED_TRACE(c.legend);
        CommandResult waypoints =
            RunCommand("gpsbabel -i kml -f " + Quote(c.path) + " -o unicsv -F -");
        ASSERT_EQ(0, waypoints.status) << waypoints.output;
        ExpectSamePositions(c.points, UnicsvPositions(waypoints.output), waypoints.output);
        CommandResult track =
            RunCommand("gpsbabel -t -i kml -f " + Quote(c.path) + " -o unicsv -F -");
        ASSERT_EQ(0, track.status) << track.output;
        ExpectSamePositions(c.track, UnicsvPositions(track.output), track.output);
    }
}

TEST(KmlReadersTest, GdalReadsTheSameCoordinates) {
    REQUIRE_PROGRAM("ogrinfo");
    ScratchDir dir;
    for (const KmlCase &c : {ConvertedRecordFile(dir), FourKindDocument(dir)}) {
        // Both of GDAL's KML drivers: the one over libkml, and the plain one when libkml's
        // is skipped.
        for (const char *options : {"", "--config GDAL_SKIP LIBKML "}) {
            SCOPED_TRACE(c.legend + " " + options);
            CommandResult result =
                RunCommand(std::string("ogrinfo -ro -q -al ") + options + Quote(c.path));
            ASSERT_EQ(0, result.status) << result.output;
            EXPECT_EQ(std::string::npos, result.output.find("ERROR")) << result.output;
            std::vector<Position> points, line;
            OgrPositions(result.output, &points, &line);
            ExpectSamePositions(c.points, points, result.output);
            ExpectSamePositions(c.track, line, result.output);
        }
    }
}

// --- NMEA -------------------------------------------------------------------------------------

TEST(NmeaReaderTest, GpsbabelReadsTheSameTimesAndPositions) {
    REQUIRE_PROGRAM("gpsbabel");
    ScratchDir dir;
    std::string path = dir.file("track.nmea");
    struct Expected {
        std::string date, time;
        Position position;
    };
    std::vector<Expected> expected;
    FILE *stream = fopen(path.c_str(), "wb");
    // Both hemispheres, fractions of minutes, and validity flags beyond the usual two
    // (DGPS, several bits at once), each of which must still give readable sentences.
    const uint16_t validity[] = {0x0002, 0x0004, 0x0006, 0x0000, 0x0002, 0x0003};
    for (int i = 0; i < 6; ++i) {
        LogPointRecord point;
        std::memset(&point, 0, sizeof point);
        point.time = 1658147696 + static_cast<uint32_t>(i) * 3671; // from 2022-07-18 12:34:56
        point.fix.milliseconds = static_cast<int16_t>(i * 125);
        point.fix.valid = static_cast<int16_t>(validity[i]);
        point.latitude = i % 2 ? -(12.5 + i * 3.123456) : 47.5 + i * 1.654321;
        point.longitude = i % 3 ? 8.25 + i * 20.5 : -(120.75 + i * 0.000123);
        point.height = 100.5f + static_cast<float>(i) * 10;
        point.speed = 36;
        point.heading = static_cast<float>(i * 45);
        point.hdop = 120;
        point.pdop = 210;
        point.vdop = 170;
        point.satellitesUsed = 4;
        for (int s = 0; s < 5; ++s) {
            point.satellites[s].number = static_cast<uint8_t>(s * 6 + 2);
            point.satellites[s].inUse = s < 4;
            point.satellites[s].count = 5;
            point.satellites[s].elevation = static_cast<int16_t>(10 + s * 15);
            point.satellites[s].azimuth = static_cast<int16_t>(s * 70);
            point.satellites[s].snr = static_cast<int16_t>(20 + s);
        }
        MtkPktToNmea(stream, point, 0x3F);
        std::tm calendar{};
        std::time_t moment = point.time;
        gmtime_r(&moment, &calendar);
        char date[16], time[32];
        std::strftime(date, sizeof date, "%Y/%m/%d", &calendar);
        std::strftime(time, sizeof time, "%H:%M:%S", &calendar);
        std::string clock = time;
        if (point.fix.milliseconds != 0) {
            char fraction[8];
            snprintf(fraction, sizeof fraction, ".%03d", point.fix.milliseconds);
            clock += fraction;
        }
        expected.push_back({date, clock, {point.longitude, point.latitude, point.height}});
    }
    fclose(stream);

    CommandResult result =
        RunCommand("gpsbabel -t -i nmea -f " + Quote(path) + " -o unicsv,utc=0 -F -");
    ASSERT_EQ(0, result.status) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("checksum")) << result.output;
    auto rows = UnicsvRows(result.output);
    ASSERT_EQ(expected.size(), rows.size()) << result.output;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].date, Column(rows[i], "Date"));
        EXPECT_EQ(expected[i].time, Column(rows[i], "Time"));
        Position got{std::atof(Column(rows[i], "Longitude").c_str()),
                     std::atof(Column(rows[i], "Latitude").c_str()),
                     std::atof(Column(rows[i], "Altitude").c_str())};
        EXPECT_TRUE(Same(expected[i].position, got))
            << expected[i].position << " read as " << got << "\n"
            << result.output;
        EXPECT_EQ("4", Column(rows[i], "Satellites"));
    }
}

// --- Logger logs ------------------------------------------------------------------------------

// A log of several sectors whose format changes within a sector, with satellite groups of
// several sizes, empty ones included, read by the library and by GPSBabel.
TEST(LoggerLogReaderTest, GpsbabelReadsTheSamePoints) {
    REQUIRE_PROGRAM("gpsbabel");
    ScratchDir dir;
    MtkLogWriter log;
    const uint32_t formats[] = {
        0x0000003F,                       // time, fix, position, height, speed
        0x000E107F,                       // a logger without satellite details
        0x000B3E3F,                       // identities and SNR, no elevation or azimuth
        0x000FFFFF & ~0x180u & ~0x20000u, // everything but the raw fields
    };
    uint32_t time = 1436957606; // 2015-07-15 10:53:26 UTC
    int written = 0;
    for (int sector = 0; sector < 4; ++sector) {
        log.BeginSector(formats[sector]);
        for (int part = 0; part < 2; ++part) {
            if (part == 1)
                log.FormatChange(formats[(sector + 1) % 4]);
            for (int i = 0; i < 60; ++i, ++written) {
                MtkPoint point;
                point.time = time += 5;
                point.valid = i % 7 == 0 ? 0x0001 : i % 5 == 0 ? 0x0004 : 0x0002;
                point.latitude = 52.634804 + written * 0.0001234;
                point.longitude = -1.263404 - written * 0.000321;
                point.height = -64.153f + static_cast<float>(written);
                point.speed = static_cast<float>(written % 13) * 1.25f;
                point.heading = static_cast<float>(written % 360);
                point.pdop = static_cast<int16_t>(232 + i);
                point.hdop = static_cast<int16_t>(209 + i);
                point.vdop = 100;
                point.raw17 = static_cast<uint16_t>(i % 11 == 0 ? 8 : 1);
                point.milliseconds = static_cast<int16_t>((written * 37) % 1000);
                point.distance = written * 1.5;
                int satellites = i % 9; // 0 to 8, so some points have none in view
                point.satellitesInView = static_cast<uint8_t>(satellites);
                for (int s = 0; s < satellites; ++s) {
                    MtkSatellite satellite;
                    satellite.number = static_cast<uint8_t>(s * 4 + 1);
                    satellite.inUse = s % 3 != 0;
                    satellite.elevation = static_cast<int16_t>(s * 10);
                    satellite.azimuth = static_cast<int16_t>(s * 40);
                    satellite.snr = static_cast<int16_t>(15 + s);
                    point.satellitesUsed += satellite.inUse;
                    point.satellites.push_back(satellite);
                }
                log.Point(point);
            }
        }
    }
    std::string path = dir.file("log.bin");
    WriteFile(path, log.Finish());

    std::vector<LogPointRecord> points = WalkLog(path);
    ASSERT_EQ(static_cast<size_t>(written), points.size());

    std::string csv = dir.file("log.csv");
    CommandResult result = RunCommand("gpsbabel -i mtk-bin,csv=" + Quote(csv) + " -f " +
                                      Quote(path) + " -o gpx -F /dev/null");
    ASSERT_EQ(0, result.status) << result.output;
    EXPECT_EQ("", CompareWithMtkCsv(points, ReadFile(csv)));
}

} // namespace
