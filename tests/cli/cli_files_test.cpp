// Subcommands on files: convert, summary, logger, ini.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZentravComm.h"
#include "support/cli_runner.h"
#include "support/record_entries.h"

namespace {

const std::vector<TestEntry> kRound = {
    {kMorning, 35.5f, 139.25f, 1, 1001, 1, 1, 1},
    {kMorning + 60, 35.501f, 139.251f, 1, 1001, 1, 2, 2},
    {kMorning + 600, 35.51f, 139.26f, 1, 1001, 2, 1, 1},
    {kMorning + 660, 35.511f, 139.261f, 1, 1001, 2, 3, 4},
    {kMorning + 86400, -33.5f, 18.25f, 0, -2, 7, 9, 65535},
};

RunOptions InUtc() {
    RunOptions options;
    options.environment = {"TZ=UTC"};
    return options;
}

TEST(CliConvert, WritesCsvAndKml) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRound));
    RunResult run = RunZentrav({"convert", folder / "rounds.bin", "--csv", folder / "rounds.csv",
                                "--kml", folder / "rounds.kml"},
                               InUtc());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote CSV"), std::string::npos);
    std::string csv = ReadFile(folder / "rounds.csv");
    EXPECT_EQ(csv.rfind("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n", 0), 0u)
        << csv;
    EXPECT_NE(csv.find("2024/05/01 08:00:00,35.50000000,139.25000000,1,1001,1,1,1\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",-2,7,9,65535\r\n"), std::string::npos) << csv;
    std::string kml = ReadFile(folder / "rounds.kml");
    EXPECT_EQ(kml.rfind("<?xml", 0), 0u);
    EXPECT_NE(kml.find("<name>1-1 2024/05/01/08:00:00</name>"), std::string::npos);
    EXPECT_NE(kml.find("</kml>"), std::string::npos);
    // Nothing but the input and the two outputs: no temporary files left behind.
    EXPECT_EQ(FolderEntries(folder.path()),
              (std::vector<std::string>{"rounds.bin", "rounds.csv", "rounds.kml"}));
}

TEST(CliConvert, MissingRecordFileLeavesNoOutput) {
    ScratchDir folder;
    RunResult run = RunZentrav({"convert", folder / "missing.bin", "--csv", folder / "out.csv"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: convert failed: cannot open record file '" +
                           folder / "missing.bin" + "': No such file or directory\n");
    EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

TEST(CliConvert, OutputThatCannotBeCreated) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRound));
    RunResult run =
        RunZentrav({"convert", folder / "rounds.bin", "--csv", folder / "no-folder/out.csv"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("convert failed: cannot create"), std::string::npos) << run.err;
    RunResult intoFolder = RunZentrav({"convert", folder / "rounds.bin", "--kml", folder.path()});
    EXPECT_EQ(intoFolder.exitCode, 1);
    EXPECT_NE(intoFolder.err.find("it is a folder"), std::string::npos) << intoFolder.err;
    EXPECT_EQ(FolderEntries(folder.path()), (std::vector<std::string>{"rounds.bin"}));
}

TEST(CliConvert, ReplacesAnOlderOutput) {
    ScratchDir folder;
    WriteFile(folder / "rounds.bin", RecordFileBytes(kRound));
    WriteFile(folder / "rounds.csv", std::string(100000, 'x'));
    RunResult run =
        RunZentrav({"convert", folder / "rounds.bin", "--csv", folder / "rounds.csv"}, InUtc());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string csv = ReadFile(folder / "rounds.csv");
    EXPECT_EQ(csv.find('x'), std::string::npos);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + static_cast<long>(kRound.size()));
}

TEST(CliSummary, ScorecardPerRound) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRound));
    RunResult run = RunZentrav({"summary", path}, InUtc());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A missing sequence number (hole 2 has strokes 1 and 3) still makes 3 strokes; the
    // device's running stroke count (65535) is not the score.
    EXPECT_EQ(run.out, path +
                           ": 2 rounds, 5 positions; times in UTC\n"
                           "\n"
                           "Round 1: course 1001, 2024-05-01, 08:00:00 to 08:11:00, 2 holes\n"
                           "  Hole  Strokes  First     Last      Shots: stroke, length to the next "
                           "position\n"
                           "     1        2  08:00:00  08:01:00  1: 143.7 m (157.1 yd)  2: -\n"
                           "     2        3  08:10:00  08:11:00  1: 144.0 m (157.5 yd)  3: -\n"
                           "  Total 5 strokes; longest first shot 144.0 m (157.5 yd) on hole 2\n"
                           "\n"
                           "Round 2: course -2, 2024-05-02, 08:00:00 to 08:00:00, 1 hole\n"
                           "  Hole  Strokes  First     Last      Shots: stroke, length to the next "
                           "position\n"
                           "     7        9  08:00:00  08:00:00  9: no fix\n"
                           "  Total 9 strokes\n");
}

TEST(CliSummary, UtcUnlessAskedForTheHostsTime) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes({kRound[0]}));
    RunOptions options;
    options.environment = {"TZ=JST-9"};
    RunResult run = RunZentrav({"summary", path}, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2024-05-01, 08:00:00 to 08:00:00"), std::string::npos) << run.out;
    RunResult local = RunZentrav({"summary", path, "--tz", "local"}, options);
    ASSERT_EQ(local.exitCode, 0) << local.err;
    EXPECT_NE(local.out.find("times in local (JST-9)"), std::string::npos) << local.out;
    EXPECT_NE(local.out.find("2024-05-01, 17:00:00 to 17:00:00"), std::string::npos) << local.out;
}

TEST(CliSummary, Json) {
    ScratchDir folder;
    std::string path = folder / "rounds.bin";
    WriteFile(path, RecordFileBytes(kRound));
    RunResult run = RunZentrav({"summary", path, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json summary = nlohmann::json::parse(run.out);
    EXPECT_EQ(summary["entries"], 5);
    EXPECT_EQ(summary["endMarker"], true);
    ASSERT_EQ(summary["rounds"].size(), 2u);
    const nlohmann::json &round = summary["rounds"][0];
    EXPECT_EQ(round["courseId"], 1001);
    EXPECT_EQ(round["totalStrokes"], 5);
    ASSERT_EQ(round["holes"].size(), 2u);
    EXPECT_EQ(round["holes"][1]["hole"], 2);
    EXPECT_EQ(round["holes"][1]["strokes"], 3);
    EXPECT_EQ(round["holes"][1]["firstTime"], "2024-05-01T08:10:00+00:00");
    EXPECT_EQ(round["holes"][1]["lastTime"], "2024-05-01T08:11:00+00:00");
    EXPECT_EQ(summary["rounds"][1]["courseId"], -2);
    EXPECT_EQ(summary["rounds"][1]["holes"][0]["strokes"], 9);
}

TEST(CliSummary, FilesThatEndEarlyOrHoldNothing) {
    ScratchDir folder;
    struct Case {
        const char *name;
        std::string bytes;
        long entries;
        bool marker;
        long trailing;
    };
    const Case cases[] = {
        {"empty", "", 0, false, 0},
        {"marker only", RecordFileBytes({}), 0, true, 0},
        {"no marker", RecordFileBytes(kRound, false), 5, false, 0},
        {"partial entry", RecordFileBytes(kRound, false) + std::string(10, '\x01'), 5, false, 10},
        // Entries after the end marker are not entries.
        {"after marker", RecordFileBytes({kRound[0]}) + EntryBytes(kRound[1]), 1, true, 0},
    };
    for (const Case &c : cases) {
        std::string path = folder / "case.bin";
        WriteFile(path, c.bytes);
        // A file cut inside an entry is refused unless forced (see CliRecordCheck).
        RunResult run = RunZentrav({"summary", path, "--json", "--force"});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        nlohmann::json summary = nlohmann::json::parse(run.out);
        EXPECT_EQ(summary["entries"], c.entries) << c.name;
        EXPECT_EQ(summary["endMarker"], c.marker) << c.name;
        EXPECT_EQ(summary["trailingBytes"], c.trailing) << c.name;
        RunResult text = RunZentrav({"summary", path, "--force"});
        EXPECT_EQ(text.exitCode, 0) << c.name;
        EXPECT_EQ(text.out.find("No end marker") != std::string::npos, !c.marker) << text.out;
    }
}

TEST(CliSummary, MissingFile) {
    RunResult run = RunZentrav({"summary", "/nonexistent/rounds.bin"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: summary failed: cannot open record file "
                       "'/nonexistent/rounds.bin': No such file or directory\n");
    EXPECT_EQ(run.out, "");
}

std::string LoggerData(const char *name) {
    return std::string(ZENTRAV_SHARED_DATA_DIR) + "/mtk-logger/" + name;
}

TEST(CliLogger, SectorListOfRealLogs) {
    struct Case {
        const char *file;
        const char *format;
        long points;
    };
    for (const Case &c : {Case{"mtk_logger.bin", "0x000E107F", 817},
                          Case{"mtk_logger_bt-qt1000xt.bin", "0x000B3E3F", 585}}) {
        std::string path = LoggerData(c.file);
        if (!FileExists(path)) {
            GTEST_SKIP() << "no " << path;
        }
        RunResult run = RunZentrav({"logger", path});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string row =
            std::string("     0  0x000000  yes    ") + c.format + "  " +
            std::to_string(c.points).insert(0, 6 - std::to_string(c.points).size(), ' ');
        EXPECT_NE(run.out.find(row), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::to_string(c.points) + " points\n"), std::string::npos)
            << run.out;
    }
}

TEST(CliLogger, NmeaAndKmlOfARealLog) {
    std::string path = LoggerData("mtk_logger.bin");
    if (!FileExists(path)) {
        GTEST_SKIP() << "no " << path;
    }
    ScratchDir folder;
    RunResult run = RunZentrav({"logger", path, "--nmea", folder / "log.nmea", "--mask", "GGA,RMC",
                                "--kml", folder / "log.kml"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string nmea = ReadFile(folder / "log.nmea");
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(nmea, "[Time]\r\n"), 817u);
    EXPECT_EQ(count(nmea, "$GPGGA,"), 817u);
    EXPECT_EQ(count(nmea, "$GPRMC,"), 817u);
    EXPECT_EQ(count(nmea, "$GPGSA,"), 0u);
    std::string kml = ReadFile(folder / "log.kml");
    EXPECT_EQ(count(kml, "<Placemark>"), 818u); // one per point and the track line
    EXPECT_EQ(count(kml, "\n"), count(kml, "\r\n")) << "every line ends with CR LF";
    EXPECT_NE(kml.find("<coordinates>\r\n"), std::string::npos);
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string check = "xmllint --noout '" + folder / "log.kml" + "'";
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

// The project's own log (zentrav-sim --write-logger-log, made by the build): two sectors
// of one format, a format change in the second, one point without a fix.
TEST(CliLogger, SectorListAndOutputsOfTheOwnLog) {
    ScratchDir folder;
    RunResult run = RunZentrav({"logger", ZENTRAV_LOGGER_LOG, "--nmea", folder / "log.nmea",
                                "--mask", "GGA,RMC", "--kml", folder / "log.kml"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("wrote")),
              "Sector  Offset    Valid  Format      Points  First time (UTC)\n"
              "     0  0x000000  yes    0x0000003F     150  2024/05/04 15:00:00\n"
              "     1  0x010000  yes    0x0000003F     150  2024/05/04 15:25:00\n"
              "300 points\n");
    std::string nmea = ReadFile(folder / "log.nmea");
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(nmea, "[Time]\r\n"), 300u);
    EXPECT_EQ(count(nmea, "$GPGGA,"), 300u);
    EXPECT_EQ(count(nmea, "$GPRMC,"), 300u);
    // The point without a fix, after the format change: milliseconds, heading, no satellite.
    EXPECT_EQ(count(nmea, ",V,"), 1u);
    EXPECT_NE(nmea.find("$GPGGA,153950.750,3634.319580,N,12154.991430,W,0,00,"), std::string::npos);
    EXPECT_NE(nmea.find("$GPRMC,153950.750,V,3634.319580,N,12154.991430,W,002.8,068.0,040524,"),
              std::string::npos);
    EXPECT_NE(nmea.find("$GPRMC,150000.000,A,3634.116000,N,12156.976000,W,002.4,"),
              std::string::npos);
    EXPECT_EQ(count(ReadFile(folder / "log.kml"), "<Placemark>"), 301u);
}

// What MtkPktToNmea writes for every data record of the log, walked as the reader
// expects its host to: sector by sector, type-2 markers changing the format.
std::string NmeaOfEveryPoint(const std::string &path, uint32_t mask) {
    FILE *log = std::fopen(path.c_str(), "rb");
    FILE *out = std::tmpfile();
    std::fseek(log, 0, SEEK_END);
    long size = std::ftell(log);
    LogPointRecord point;
    for (long offset = 0; offset < size; offset += 65536) {
        std::memset(&point, 0, sizeof point);
        if (!IsSectValid(log, static_cast<int>(offset), &point.formatMask)) {
            continue;
        }
        std::fseek(log, offset + 512, SEEK_SET);
        while (std::ftell(log) < offset + 65536) {
            unsigned kind = ParseLogData(log, &point);
            if (kind == 0) {
                MtkPktToNmea(out, point, mask);
            } else if (kind == 1 && point.marker.markerType == 2) {
                point.formatMask = point.marker.markerValue;
            } else if (kind != 1) {
                break;
            }
        }
    }
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    size_t got = std::fread(&text[0], 1, text.size(), out);
    text.resize(got);
    std::fclose(out);
    std::fclose(log);
    return text;
}

// The tool writes the sentences through a buffer of its own: the same bytes.
TEST(CliLogger, NmeaFileHoldsWhatTheLibraryWritesForEveryPoint) {
    ScratchDir folder;
    for (const char *name : {"mtk_logger.bin", "mtk_logger_bt-qt1000xt.bin"}) {
        std::string path = LoggerData(name);
        if (!FileExists(path)) {
            GTEST_SKIP() << "no " << path;
        }
        for (uint32_t mask : {0x3Fu, 0x35u}) {
            RunResult run = RunZentrav(
                {"logger", path, "--nmea", folder / "log.nmea", "--mask", std::to_string(mask)});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            std::string expected = NmeaOfEveryPoint(path, mask);
            EXPECT_GT(expected.size(), 100000u);
            EXPECT_TRUE(ReadFile(folder / "log.nmea") == expected) << name << ", mask " << mask;
        }
    }
}

TEST(CliLogger, FilesThatAreNoLog) {
    ScratchDir folder;
    WriteFile(folder / "short.bin", std::string(100, '\0'));
    WriteFile(folder / "blank.bin", std::string(65536 * 2, '\xFF'));
    RunResult missing = RunZentrav({"logger", folder / "missing.bin"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open logger log"), std::string::npos) << missing.err;
    RunResult tooShort = RunZentrav({"logger", folder / "short.bin", "--nmea", folder / "x"});
    EXPECT_EQ(tooShort.exitCode, 1);
    EXPECT_NE(tooShort.err.find("too short"), std::string::npos) << tooShort.err;
    EXPECT_FALSE(FileExists(folder / "x"));
    // No valid sector: not a log, and nothing is written.
    RunResult blank = RunZentrav({"logger", folder / "blank.bin", "--nmea", folder / "b.nmea"});
    EXPECT_EQ(blank.exitCode, 1);
    EXPECT_EQ(blank.err, "zentrav: logger failed: '" + folder / "blank.bin" +
                             "' has no valid sector: none of the headers of its 2 sectors (one "
                             "every 64 KiB) is valid; not a logger log? (--force reads it "
                             "anyway)\n");
    EXPECT_EQ(blank.out, "");
    EXPECT_FALSE(FileExists(folder / "b.nmea"));
    RunResult forced =
        RunZentrav({"logger", folder / "blank.bin", "--nmea", folder / "b.nmea", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("     1  0x010000  no     -                0  -"), std::string::npos)
        << forced.out;
    EXPECT_NE(forced.out.find("0 points"), std::string::npos);
    EXPECT_EQ(ReadFile(folder / "b.nmea"), "");
}

TEST(CliIni, AddsTheDefaultKeysAndKeepsTheRest) {
    ScratchDir folder;
    std::string path = folder / "host.ini";
    WriteFile(path, "; host settings\r\n[HOST]\r\nWindow=3\r\n");
    RunResult run = RunZentrav({"ini", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string ini = ReadFile(path);
    EXPECT_NE(ini.find("; host settings"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Window"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[EXTRA_SETTING_M22MA]"), std::string::npos) << ini;
    for (const char *entry : {"EXTRA_SETTING_CHECK_AP_M22MA", "EXTRA_SETTING_CHECK_BOOT_M22MA",
                              "EXTRA_SETTING_CHECK_WAV_M22MA"}) {
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << "\n" << ini;
    }
    EXPECT_NE(ini.find("B1.00"), std::string::npos);

    RunResult fresh = RunZentrav({"ini", folder / "new.ini"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_NE(ReadFile(folder / "new.ini").find("A1.00"), std::string::npos);

    RunResult noFolder = RunZentrav({"ini", folder / "no-folder/x.ini"});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.err.find("ini failed"), std::string::npos);
}

} // namespace
