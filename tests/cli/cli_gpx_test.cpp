// GPX from record files and logger logs, read back by three independent readers from
// Debian: gpsbabel, GDAL's GPX driver (ogrinfo) and python3-gpxpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "support/cli_runner.h"
#include "support/conversion_support.h"
#include "support/record_entries.h"
#include "support/rounds_fixture.h"

namespace {

struct ReadPoint {
    double latitude = 0, longitude = 0;
    std::string time; // 2024-05-01T08:00:00Z, milliseconds when not zero
    std::string name;
    std::optional<double> elevation;
};

struct GpxReading {
    long tracks = -1, segments = -1;
    std::vector<ReadPoint> trackPoints, waypoints;
};

bool Have(const std::string &program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

RunResult Shell(const std::string &command) {
    return RunProgram("/bin/sh", {"-c", command});
}

std::string Quote(const std::string &text) {
    return "'" + text + "'";
}

// "2024/05/01" and "08:00:00.836" (or with '-' and a 'T') to one form.
std::string NormalTime(std::string date, std::string clock) {
    for (char &c : date) {
        if (c == '/') {
            c = '-';
        }
    }
    size_t zone = clock.find_first_of("+Z");
    if (zone != std::string::npos) {
        clock.erase(zone);
    }
    if (clock.size() > 8 && clock.substr(8).find_first_not_of(".0") == std::string::npos) {
        clock.erase(8);
    }
    return date.empty() ? "" : date + "T" + clock + "Z";
}

std::vector<std::string> SplitCsv(const std::string &line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<ReadPoint> GpsbabelPoints(const std::string &gpx, const char *kind) {
    RunResult run = Shell(std::string("gpsbabel ") + kind + " -i gpx -f " + Quote(gpx) +
                          " -o unicsv,utc=0 -F -");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<ReadPoint> points;
    std::vector<std::string> lines = Lines(run.out);
    if (lines.empty()) {
        return points;
    }
    std::vector<std::string> header = SplitCsv(lines[0]);
    auto column = [&](const char *name) {
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    int lat = column("Latitude"), lon = column("Longitude"), date = column("Date"),
        time = column("Time"), name = column("Name"), ele = column("Altitude");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = SplitCsv(lines[i]);
        ReadPoint point;
        point.latitude = std::stod(f.at(lat));
        point.longitude = std::stod(f.at(lon));
        if (date >= 0 && time >= 0) {
            point.time = NormalTime(f.at(date), f.at(time));
        }
        if (name >= 0) {
            point.name = f.at(name);
        }
        if (ele >= 0 && !f.at(ele).empty()) {
            point.elevation = std::stod(f.at(ele));
        }
        points.push_back(point);
    }
    return points;
}

GpxReading ReadWithGpsbabel(const std::string &gpx) {
    GpxReading reading;
    reading.trackPoints = GpsbabelPoints(gpx, "-t");
    reading.waypoints = GpsbabelPoints(gpx, "-w");
    return reading;
}

long OgrCount(const std::string &gpx, const char *layer) {
    RunResult run = Shell("ogrinfo -ro -so " + Quote(gpx) + " " + layer);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    size_t at = run.out.find("Feature Count: ");
    return at == std::string::npos ? -1 : std::stol(run.out.substr(at + 15));
}

std::vector<ReadPoint> OgrPoints(const std::string &gpx, const char *layer) {
    RunResult run = Shell("ogrinfo -ro -q " + Quote(gpx) + " " + layer);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<ReadPoint> points;
    ReadPoint point;
    for (const std::string &line : Lines(run.out)) {
        auto value = [&](const char *field) -> std::optional<std::string> {
            std::string start = std::string("  ") + field + " (";
            if (line.rfind(start, 0) != 0) {
                return std::nullopt;
            }
            size_t at = line.find(" = ");
            return at == std::string::npos ? std::string() : line.substr(at + 3);
        };
        if (std::optional<std::string> time = value("time")) {
            size_t space = time->find(' ');
            point.time = NormalTime(time->substr(0, space), time->substr(space + 1));
        } else if (std::optional<std::string> name = value("name")) {
            point.name = *name;
        } else if (std::optional<std::string> ele = value("ele")) {
            point.elevation = std::stod(*ele);
        } else if (line.rfind("  POINT (", 0) == 0) {
            std::sscanf(line.c_str(), "  POINT (%lf %lf)", &point.longitude, &point.latitude);
            points.push_back(point);
            point = ReadPoint();
        }
    }
    return points;
}

GpxReading ReadWithOgr(const std::string &gpx) {
    GpxReading reading;
    reading.tracks = OgrCount(gpx, "tracks");
    reading.trackPoints = OgrPoints(gpx, "track_points");
    reading.waypoints = OgrPoints(gpx, "waypoints");
    EXPECT_EQ(OgrCount(gpx, "track_points"), static_cast<long>(reading.trackPoints.size()));
    return reading;
}

const char *kGpxpyScript = R"(
import sys, gpxpy
g = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))
def when(t):
    if t is None: return '-'
    s = t.strftime('%Y-%m-%dT%H:%M:%S')
    if t.microsecond: s += '.%03d' % (t.microsecond // 1000)
    return s + 'Z'
def ele(p): return '-' if p.elevation is None else repr(p.elevation)
print('tracks', len(g.tracks), sum(len(t.segments) for t in g.tracks))
for t in g.tracks:
    for s in t.segments:
        for p in s.points:
            print('trkpt', repr(p.latitude), repr(p.longitude), when(p.time), ele(p))
for p in g.waypoints:
    print('wpt', repr(p.latitude), repr(p.longitude), when(p.time), ele(p), p.name)
)";

GpxReading ReadWithGpxpy(const std::string &gpx, const std::string &folder) {
    WriteFile(folder + "/read_gpx.py", kGpxpyScript);
    RunResult run = RunProgram("/usr/bin/python3", {folder + "/read_gpx.py", gpx});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    GpxReading reading;
    for (const std::string &line : Lines(run.out)) {
        std::istringstream words(line);
        std::string kind, time, ele;
        words >> kind;
        if (kind == "tracks") {
            words >> reading.tracks >> reading.segments;
            continue;
        }
        ReadPoint point;
        words >> point.latitude >> point.longitude >> time >> ele;
        point.time = time == "-" ? "" : time;
        if (ele != "-") {
            point.elevation = std::stod(ele);
        }
        std::getline(words >> std::ws, point.name);
        (kind == "trkpt" ? reading.trackPoints : reading.waypoints).push_back(point);
    }
    return reading;
}

// Same number of points, each at the same place and time (and name, elevation where both
// have one), as the source.
void ExpectSamePoints(const std::vector<ReadPoint> &expected, const std::vector<ReadPoint> &read,
                      const std::string &what, double tolerance) {
    ASSERT_EQ(expected.size(), read.size()) << what;
    int reported = 0;
    for (size_t i = 0; i < expected.size() && reported < 5; ++i) {
        const ReadPoint &e = expected[i], &r = read[i];
        bool same = std::fabs(e.latitude - r.latitude) <= tolerance &&
                    std::fabs(e.longitude - r.longitude) <= tolerance && e.time == r.time &&
                    (e.name.empty() || e.name == r.name) &&
                    (!e.elevation || !r.elevation || std::fabs(*e.elevation - *r.elevation) < 0.06);
        if (!same) {
            ++reported;
            ADD_FAILURE() << what << " point " << i << ": expected " << e.latitude << ","
                          << e.longitude << " " << e.time << " " << e.name << ", read "
                          << r.latitude << "," << r.longitude << " " << r.time << " " << r.name;
        }
    }
}

std::string IsoUtc(int64_t seconds) {
    std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm calendar{};
    gmtime_r(&moment, &calendar);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &calendar);
    return text;
}

bool HaveReaders() {
    return Have("gpsbabel") && Have("ogrinfo") &&
           std::system("/usr/bin/python3 -c 'import gpxpy' >/dev/null 2>&1") == 0;
}

void ExpectWellFormed(const std::string &gpx) {
    if (Have("xmllint")) {
        RunResult run = Shell("xmllint --noout " + Quote(gpx));
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    std::string text = ReadFile(gpx);
    EXPECT_NE(text.find("<gpx version=\"1.1\""), std::string::npos);
    EXPECT_NE(text.find("xmlns=\"http://www.topografix.com/GPX/1/1\""), std::string::npos);
}

TEST(CliGpx, RoundsOfARecordFileAsEveryReaderSeesThem) {
    if (!HaveReaders()) {
        GTEST_SKIP() << "gpsbabel, ogrinfo or python3-gpxpy missing (.ci/install-deps)";
    }
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds));
    RunResult run = RunZentrav({"convert", folder / "rounds.bin", "--gpx", folder / "rounds.gpx"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote GPX " + folder / "rounds.gpx" + "\n");
    std::string gpx = folder / "rounds.gpx";
    ExpectWellFormed(gpx);

    // Every entry but the two impossible ones, in file order, as a track point and as a
    // waypoint named by round, hole and stroke.
    const int rounds[] = {1, 1, 1, 1, 1, 1, 0, 0, 1, 2, 2, 2, 2, 3, 3, 4, 4};
    std::vector<ReadPoint> expected;
    for (size_t i = 0; i < kRounds.size(); ++i) {
        const TestEntry &entry = kRounds[i];
        if (rounds[i] == 0) {
            continue;
        }
        ReadPoint point;
        point.latitude = entry.latitude;
        point.longitude = entry.longitude;
        point.time = IsoUtc(entry.time);
        expected.push_back(point);
    }
    std::vector<ReadPoint> named = expected;
    for (size_t i = 0, at = 0; i < kRounds.size(); ++i) {
        if (rounds[i] != 0) {
            named[at++].name = "R" + std::to_string(rounds[i]) + " H" +
                               std::to_string(kRounds[i].hole) + " S" +
                               std::to_string(kRounds[i].seq);
        }
    }
    ASSERT_EQ(expected.size(), 15u);

    GpxReading babel = ReadWithGpsbabel(gpx);
    ExpectSamePoints(expected, babel.trackPoints, "gpsbabel track", 1.5e-6);
    ExpectSamePoints(named, babel.waypoints, "gpsbabel waypoints", 1.5e-6);

    GpxReading ogr = ReadWithOgr(gpx);
    EXPECT_EQ(ogr.tracks, 4);
    ExpectSamePoints(expected, ogr.trackPoints, "ogrinfo track", 1e-7);
    ExpectSamePoints(named, ogr.waypoints, "ogrinfo waypoints", 1e-7);

    GpxReading python = ReadWithGpxpy(gpx, folder.path());
    EXPECT_EQ(python.tracks, 4);
    EXPECT_EQ(python.segments, 6) << "a segment per hole";
    ExpectSamePoints(expected, python.trackPoints, "gpxpy track", 1e-7);
    ExpectSamePoints(named, python.waypoints, "gpxpy waypoints", 1e-7);

    std::string text = ReadFile(gpx);
    EXPECT_NE(text.find("<name>R1 H1 S1</name><desc>no fix</desc><fix>none</fix></wpt>"),
              std::string::npos);
    EXPECT_NE(text.find("<name>R1 H2 S1</name><desc>260.1 m (284.5 yd)</desc></wpt>"),
              std::string::npos);
    EXPECT_NE(text.find("<name>Round 3, course 1001, 2024-05-02</name>"), std::string::npos);
}

TEST(CliGpx, EmptyRecordFileGivesAValidEmptyDocument) {
    ScratchDir folder;
    WriteFile(folder / "empty.bin", "");
    RunResult run = RunZentrav({"convert", folder / "empty.bin", "--gpx", folder / "empty.gpx"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectWellFormed(folder / "empty.gpx");
    if (!HaveReaders()) {
        GTEST_SKIP() << "readers missing";
    }
    GpxReading python = ReadWithGpxpy(folder / "empty.gpx", folder.path());
    EXPECT_EQ(python.tracks, 0);
    EXPECT_TRUE(python.waypoints.empty());
    EXPECT_TRUE(ReadWithGpsbabel(folder / "empty.gpx").trackPoints.empty());
    EXPECT_EQ(OgrCount(folder / "empty.gpx", "track_points"), 0);
}

TEST(CliGpx, StandardOutputHoldsTheDocumentAlone) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds));
    RunResult file = RunZentrav({"convert", folder / "rounds.bin", "--gpx", folder / "a.gpx"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    RunResult out =
        RunZentrav({"convert", folder / "rounds.bin", "--csv", folder / "a.csv", "--gpx", "-"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, ReadFile(folder / "a.gpx"));
    EXPECT_TRUE(FileExists(folder / "a.csv"));
    EXPECT_FALSE(FileExists("-"));

    std::string log = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/mtk_logger.bin";
    if (FileExists(log)) {
        RunResult logger = RunZentrav({"logger", log, "--gpx", "-"});
        ASSERT_EQ(logger.exitCode, 0) << logger.err;
        EXPECT_EQ(logger.out.rfind("<?xml", 0), 0u) << "no sector table before the document";
        EXPECT_EQ(logger.out.substr(logger.out.size() - 7), "</gpx>\n");
    }
}

// Numbers and times do not follow the host's locale or zone.
TEST(CliGpx, SameBytesWhateverTheLocaleAndZone) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds));
    RunResult plain = RunZentrav({"convert", folder / "rounds.bin", "--gpx", "-"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // A decimal-comma locale built into the scratch folder, as the host could have one.
    std::string build =
        "localedef -i de_DE -f UTF-8 " + Quote(folder / "de_DE.UTF-8") + " >/dev/null 2>&1";
    bool built = std::system(build.c_str()) == 0;
    RunOptions german;
    german.environment = {"LOCPATH=" + folder.path(), "LC_ALL=de_DE.UTF-8",
                          "TZ=America/Los_Angeles"};
    RunResult other =
        RunZentrav({"convert", folder / "rounds.bin", "--gpx", "-", "--tz", "UTC"}, german);
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out, plain.out) << (built ? "with" : "without") << " a de_DE locale";
    EXPECT_NE(plain.out.find("lat=\"36.56859970\" lon=\"-121.94960022\""), std::string::npos);
}

TEST(CliGpx, OutputThatCannotBeWrittenLeavesNothing) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRounds));
    RunResult noFolder =
        RunZentrav({"convert", folder / "rounds.bin", "--gpx", folder / "no-folder/r.gpx"});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_EQ(
        noFolder.err.find("zentrav: convert failed: cannot create '" + folder / "no-folder/r.gpx'"),
        0u)
        << noFolder.err;
    EXPECT_EQ(std::count(noFolder.err.begin(), noFolder.err.end(), '\n'), 1);
    RunResult intoFolder = RunZentrav({"convert", folder / "rounds.bin", "--gpx", folder.path()});
    EXPECT_EQ(intoFolder.exitCode, 1);
    EXPECT_EQ(intoFolder.err,
              "zentrav: convert failed: cannot write '" + folder.path() + "': it is a folder\n");
    std::string log = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/mtk_logger.bin";
    if (FileExists(log)) {
        RunResult logger = RunZentrav({"logger", log, "--gpx", folder / "no-folder/l.gpx"});
        EXPECT_EQ(logger.exitCode, 1);
        EXPECT_NE(logger.err.find("logger failed: cannot create"), std::string::npos) << logger.err;
    }
    EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"rounds.bin"}));
}

// GPSBabel's CSV of each real log, as the source: the same points, times and elevations.
std::vector<ReadPoint> PointsOfMtkCsv(const std::string &csv) {
    std::vector<ReadPoint> points;
    std::vector<std::string> lines = Lines(ReadFile(csv));
    std::vector<std::string> header = SplitCsv(lines.at(0));
    auto column = [&](const char *name) {
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                return i;
            }
        }
        return header.size();
    };
    size_t date = column("DATE"), time = column("TIME"), lat = column("LATITUDE"),
           ns = column("N/S"), lon = column("LONGITUDE"), ew = column("E/W"),
           height = column("HEIGHT");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = SplitCsv(lines[i]);
        if (f.size() < header.size()) {
            continue;
        }
        ReadPoint point;
        point.latitude = std::stod(f[lat]) * (f[ns] == "S" ? -1 : 1);
        point.longitude = std::stod(f[lon]) * (f[ew] == "W" ? -1 : 1);
        point.time = NormalTime(f[date], f[time]);
        point.elevation = std::stod(f[height]);
        points.push_back(point);
    }
    return points;
}

// zentrav logger's GPX of a log holds the points GPSBabel's CSV of it lists, as GPSBabel,
// GDAL and gpxpy read that GPX.
void ExpectLoggerGpxAsGpsbabelReadsTheLog(const std::string &log, const std::string &csv,
                                          size_t points, int tracks) {
    std::vector<ReadPoint> source = PointsOfMtkCsv(csv);
    ASSERT_EQ(source.size(), points);
    ScratchDir folder;
    std::string gpx = folder / "log.gpx";
    RunResult run = RunZentrav({"logger", log, "--gpx", gpx});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n" + std::to_string(points) + " points\n"), std::string::npos)
        << run.out;
    ExpectWellFormed(gpx);
    // The CSV has six decimals.
    ExpectSamePoints(source, ReadWithGpsbabel(gpx).trackPoints, "gpsbabel", 1.5e-6);
    GpxReading ogr = ReadWithOgr(gpx);
    EXPECT_EQ(ogr.tracks, tracks) << "one track per sector";
    ExpectSamePoints(source, ogr.trackPoints, "ogrinfo", 1.5e-6);
    GpxReading python = ReadWithGpxpy(gpx, folder.path());
    EXPECT_EQ(python.tracks, tracks);
    ExpectSamePoints(source, python.trackPoints, "gpxpy", 1.5e-6);
}

// The project's own log, read by GPSBabel here: every point, the one without a fix too.
TEST(CliGpx, OwnLoggerLogAsGpsbabelReadsIt) {
    if (!HaveReaders()) {
        GTEST_SKIP() << "gpsbabel, ogrinfo or python3-gpxpy missing (.ci/install-deps)";
    }
    ScratchDir folder;
    std::string csv = folder / "log.csv";
    RunResult babel = Shell("gpsbabel -i mtk-bin,csv=" + Quote(csv) + " -f " +
                            Quote(ZENTRAV_LOGGER_LOG) + " -o gpx -F /dev/null");
    ASSERT_EQ(babel.exitCode, 0) << babel.err;
    EXPECT_EQ(babel.err, "") << "GPSBabel found no damaged record";
    ExpectLoggerGpxAsGpsbabelReadsTheLog(ZENTRAV_LOGGER_LOG, csv, 300, 2);
    EXPECT_NE(ReadFile(csv).find(",2024/05/04,15:39:50.750,No fix,36.571993,N,121.916524,W,"),
              std::string::npos);
}

TEST(CliGpx, RealLoggerLogsAsGpsbabelReadsThem) {
    if (!HaveReaders()) {
        GTEST_SKIP() << "gpsbabel, ogrinfo or python3-gpxpy missing (.ci/install-deps)";
    }
    struct Case {
        const char *log;
        size_t points;
    };
    for (const Case &c : {Case{"mtk_logger", 817}, Case{"mtk_logger_bt-qt1000xt", 585}}) {
        SCOPED_TRACE(c.log);
        std::string base = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/" + c.log;
        if (!FileExists(base + ".bin")) {
            GTEST_SKIP() << "no " << base << ".bin";
        }
        ExpectLoggerGpxAsGpsbabelReadsTheLog(base + ".bin", base + ".csv", c.points, 1);
    }
}

TEST(CliGpx, LoggerFieldsWhereTheLogHasThem) {
    std::string base = std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/";
    if (!FileExists(base + "mtk_logger.bin")) {
        GTEST_SKIP() << "no real logs";
    }
    ScratchDir folder;
    ASSERT_EQ(RunZentrav({"logger", base + "mtk_logger.bin", "--gpx", folder / "a.gpx"}).exitCode,
              0);
    ASSERT_EQ(RunZentrav({"logger", base + "mtk_logger_bt-qt1000xt.bin", "--gpx", folder / "b.gpx"})
                  .exitCode,
              0);
    // Milliseconds, height and satellites, no dilution in the first; dilution, no
    // milliseconds in the second.
    std::string a = ReadFile(folder / "a.gpx"), b = ReadFile(folder / "b.gpx");
    EXPECT_NE(a.find("<trkpt lat=\"57.71958095\" lon=\"12.01637208\"><ele>98.470</ele>"
                     "<time>2008-01-27T13:03:22.836Z</time><fix>none</fix><sat>0</sat></trkpt>"),
              std::string::npos);
    EXPECT_EQ(a.find("<hdop>"), std::string::npos);
    EXPECT_NE(b.find("<ele>-64.153</ele><time>2015-07-15T10:53:26Z</time><fix>3d</fix>"
                     "<sat>3</sat><hdop>2.09</hdop></trkpt>"),
              std::string::npos);
}

// Two sectors, a format change in the first, and a damaged point whose place is off the
// earth: a track per sector, each point where it was, the damaged one left out.
TEST(CliGpx, LoggerTrackPerSector) {
    using conversion_test::MtkLogWriter;
    using conversion_test::MtkPoint;
    MtkLogWriter writer;
    writer.BeginSector(0x1 | 0x2 | 0x4 | 0x8);
    MtkPoint point;
    point.time = 1201439002; // 2008-01-27 13:03:22 UTC
    point.latitude = 57.5;
    point.longitude = 12.25;
    writer.Point(point);
    writer.FormatChange(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x400 | 0x1000);
    point.time += 10;
    point.height = 12.5f;
    point.hdop = 150;
    point.satellitesUsed = 7;
    writer.Point(point);
    point.time += 10;
    point.latitude = 123.0; // off the earth
    writer.Point(point);
    writer.BeginSector(0x1 | 0x2 | 0x4 | 0x8);
    point.time += 3600;
    point.latitude = -33.5;
    point.longitude = -70.75;
    point.valid = 0x0001;
    writer.Point(point);
    ScratchDir folder;
    WriteFile(folder / "log.bin", writer.Finish());
    RunResult run = RunZentrav({"logger", folder / "log.bin", "--gpx", folder / "log.gpx"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("4 points\n"), std::string::npos) << run.out;
    std::string gpx = ReadFile(folder / "log.gpx");
    ExpectWellFormed(folder / "log.gpx");
    EXPECT_NE(gpx.find("    <name>Sector 0</name>\n    <trkseg>\n"
                       "      <trkpt lat=\"57.50000000\" lon=\"12.25000000\">"
                       "<time>2008-01-27T13:03:22Z</time><fix>3d</fix></trkpt>\n"
                       "      <trkpt lat=\"57.50000000\" lon=\"12.25000000\"><ele>12.500</ele>"
                       "<time>2008-01-27T13:03:32Z</time><fix>3d</fix><sat>7</sat>"
                       "<hdop>1.50</hdop></trkpt>\n    </trkseg>\n  </trk>\n"),
              std::string::npos)
        << gpx;
    EXPECT_NE(gpx.find("    <name>Sector 1</name>\n    <trkseg>\n"
                       "      <trkpt lat=\"-33.50000000\" lon=\"-70.75000000\">"
                       "<time>2008-01-27T14:03:42Z</time><fix>none</fix></trkpt>\n"),
              std::string::npos)
        << gpx;
    EXPECT_EQ(gpx.find("123.0"), std::string::npos);
    if (HaveReaders()) {
        GpxReading python = ReadWithGpxpy(folder / "log.gpx", folder.path());
        EXPECT_EQ(python.tracks, 2);
        EXPECT_EQ(python.trackPoints.size(), 3u);
        EXPECT_EQ(ReadWithOgr(folder / "log.gpx").tracks, 2);
    }
}

} // namespace
