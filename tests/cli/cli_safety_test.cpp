// What zentrav does with a user's files: outputs that never replace what is not a regular
// file, "-" for the standard streams, inputs refused before anything is written, and
// files that are not what a subcommand reads.
#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"

namespace {

using cli_fixtures::kMorning;

const std::vector<TestEntry> kRound = {
    {kMorning, 35.5f, 139.25f, 1, 1001, 1, 1, 1},
    {kMorning + 60, 35.501f, 139.251f, 1, 1001, 1, 2, 2},
    {kMorning + 600, 35.51f, 139.26f, 1, 1001, 2, 1, 1},
};

// Bounds each run: a blocking open would hang.
RunOptions Bounded(RunOptions options = RunOptions()) {
    options.timeoutMs = 15000;
    options.environment.push_back("TZ=UTC");
    return options;
}

bool IsCharacterDevice(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

class CliOutputs : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(WriteFile(Record(), RecordFileBytes(kRound))); }
    std::string Record() const { return folder_ / "rounds.bin"; }
    std::string Csv() {
        if (csv_.empty()) {
            RunResult run =
                RunZentrav({"convert", Record(), "--csv", folder_ / "ref.csv"}, Bounded());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            csv_ = ReadFile(folder_ / "ref.csv");
            std::remove((folder_ / "ref.csv").c_str());
        }
        return csv_;
    }
    ScratchDir folder_;
    std::string csv_;
};

TEST_F(CliOutputs, DashIsStandardOutputAndNotesMoveToStandardError) {
    std::string expected = Csv();
    RunResult run = RunZentrav({"convert", Record(), "--csv", "-"}, Bounded());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "wrote CSV -\n");
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"rounds.bin"});

    // Standard input for the record file.
    RunOptions fromFile = Bounded();
    fromFile.inputPath = Record();
    RunResult piped = RunZentrav({"convert", "-", "--csv", "-"}, fromFile);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);
    RunResult summary = RunZentrav({"summary", "-", "--json"}, fromFile);
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find("\"entries\": 3"), std::string::npos) << summary.out;
}

TEST_F(CliOutputs, DevicesAndFifosAreWrittenNotReplaced) {
    // /dev/null stays the device (as root, a rename would have replaced it).
    RunResult null = RunZentrav({"convert", Record(), "--kml", "/dev/null"}, Bounded());
    ASSERT_EQ(null.exitCode, 0) << null.err;
    EXPECT_TRUE(IsCharacterDevice("/dev/null"));

    // A FIFO gets the bytes; nothing is made beside it.
    std::string fifo = folder_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult run = RunProgram(
        "/bin/sh",
        {"-c",
         "cat \"$1\" > \"$2\" & \"$3\" convert \"$4\" --csv \"$1\"; status=$?; wait; exit $status",
         "sh", fifo, folder_ / "from-fifo.csv", ZentravPath(), Record()},
        Bounded());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder_ / "from-fifo.csv"), Csv());
    EXPECT_EQ(FolderEntries(folder_.path()),
              (std::vector<std::string>{"from-fifo.csv", "pipe", "rounds.bin"}));

    // A symbolic link stays a link; the file it points to gets the content.
    ASSERT_TRUE(WriteFile(folder_ / "target.csv", "old"));
    ASSERT_EQ(symlink("target.csv", (folder_ / "link.csv").c_str()), 0);
    RunResult linked = RunZentrav({"convert", Record(), "--csv", folder_ / "link.csv"}, Bounded());
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    struct stat info;
    ASSERT_EQ(lstat((folder_ / "link.csv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(folder_ / "target.csv"), Csv());
}

// A pipe gets the bytes as they are made: no file is made for it anywhere. TMPDIR names an
// empty folder, which stays empty, then one that does not exist, where nothing could be
// made; the outputs are those of the conversions to files.
TEST_F(CliOutputs, PipesGetTheBytesWithoutATemporaryFile) {
    ScratchDir scratch;
    struct Case {
        std::vector<std::string> args; // the output's option last
        std::string expected;
    };
    std::vector<Case> cases;
    for (const char *option : {"--csv", "--kml", "--gpx"}) {
        cases.push_back({{"convert", Record(), option}, ""});
    }
    cases.push_back({{"logger", ZENTRAV_LOGGER_LOG, "--kml"}, ""});
    for (Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(folder_ / "reference");
        RunResult run = RunZentrav(args, Bounded());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        c.expected = ReadFile(folder_ / "reference");
        ASSERT_FALSE(c.expected.empty());
        std::remove((folder_ / "reference").c_str());
    }
    for (const std::string &folder : {scratch.path(), scratch / "none"}) {
        RunOptions options = Bounded();
        options.environment.push_back("TMPDIR=" + folder);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args[0] + " " + c.args.back() + ", TMPDIR " + folder);
            std::vector<std::string> args = c.args;
            args.push_back("-");
            RunResult run = RunZentrav(args, options);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(run.out == c.expected)
                << run.out.size() << " bytes, not " << c.expected.size();
            EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{});
        }
    }
}

// The process's own streams by name are written where the shell put them: a file the
// shell opened for appending keeps what it held.
TEST_F(CliOutputs, StandardStreamsByNameAreNotTruncated) {
    std::string log = folder_ / "all.csv";
    for (const char *name : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteFile(log, "earlier lines\n"));
        RunResult run = RunProgram("/bin/sh",
                                   {"-c", "\"$1\" convert \"$2\" --csv \"$3\" >> \"$4\"", "sh",
                                    ZentravPath(), Record(), name, log},
                                   Bounded());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFile(log), "earlier lines\n" + Csv());
    }
}

TEST_F(CliOutputs, FoldersAndNonRegularRecordFilesAreRefused) {
    ASSERT_EQ(mkdir((folder_ / "dir").c_str(), 0755), 0);
    RunResult dir = RunZentrav({"convert", Record(), "--csv", folder_ / "dir"}, Bounded());
    EXPECT_EQ(dir.exitCode, 1);
    EXPECT_NE(dir.err.find("it is a folder"), std::string::npos) << dir.err;
    // The record file of a download must be a file: a device there is refused before the
    // device is asked (no port is opened: the port does not exist).
    RunResult download =
        RunZentrav({"download", "--port", "/dev/zentrav-no-such-port", "/dev/null"}, Bounded());
    EXPECT_EQ(download.exitCode, 1);
    EXPECT_NE(download.err.find("character device, not a regular file"), std::string::npos)
        << download.err;
    EXPECT_TRUE(IsCharacterDevice("/dev/null"));
}

TEST_F(CliOutputs, InputsThatAreNoRegularFileAreRefusedAtOnce) {
    std::string fifo = folder_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    };
    const Case cases[] = {
        {{"convert", "/dev/zero", "--csv", folder_ / "z.csv"}, "character device"},
        {{"convert", fifo, "--csv", folder_ / "f.csv"}, "it is a FIFO"},
        {{"summary", fifo}, "it is a FIFO"},
        {{"logger", fifo, "--nmea", folder_ / "f.nmea"}, "it is a FIFO"},
        {{"flash", "--port", "/dev/zentrav-no-such-port", fifo}, "it is a FIFO"},
        {{"load-agent", "--port", "/dev/zentrav-no-such-port", fifo}, "it is a FIFO"},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav(c.args, Bounded());
        EXPECT_FALSE(run.timedOut) << c.args[0];
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(FolderEntries(folder_.path()), (std::vector<std::string>{"pipe", "rounds.bin"}))
            << c.args[0];
    }
}

TEST_F(CliOutputs, FilesThatAreNoRecordFileAreRefusedUnlessForced) {
    std::string csv = Csv();
    std::string wrongLatitude = RecordFileBytes({{kMorning, 95.0f, 10.0f, 1, 1, 1, 1, 1}});
    std::string noTime = RecordFileBytes({{0, 10.0f, 10.0f, 1, 1, 1, 1, 1}});
    std::string wrongLongitude = RecordFileBytes({{kMorning, 10.0f, -181.0f, 1, 1, 1, 1, 1}});
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {csv, std::to_string(csv.size()) + " bytes is not a whole number of 24-byte entries"},
        {std::string(48, 'a'), "it holds text (a CSV or KML file?)"},
        {RecordFileBytes(kRound) + "x", "97 bytes is not a whole number of 24-byte entries"},
        {wrongLatitude, "entry 1 (offset 0) has a latitude outside +-90"},
        {wrongLongitude, "entry 1 (offset 0) has a longitude outside +-180"},
        {noTime, "entry 1 (offset 0) has the time 0"},
    };
    for (const Case &c : cases) {
        std::string path = folder_ / "odd.bin";
        ASSERT_TRUE(WriteFile(path, c.bytes));
        for (const char *command : {"convert", "summary"}) {
            std::vector<std::string> args = {command, path};
            if (std::string(command) == "convert") {
                args.insert(args.end(), {"--csv", folder_ / "odd.csv"});
            }
            RunResult run = RunZentrav(args, Bounded());
            EXPECT_EQ(run.exitCode, 1) << command << " " << c.expected;
            EXPECT_EQ(run.err, std::string("zentrav: ") + command + " failed: '" + path +
                                   "' is not a record file: " + c.expected + "; give --force to " +
                                   (command == std::string("convert") ? "convert" : "summarise") +
                                   " it anyway\n");
            EXPECT_FALSE(FileExists(folder_ / "odd.csv"));
        }
    }
    RunResult forced = RunZentrav(
        {"convert", folder_ / "odd.bin", "--csv", folder_ / "odd.csv", "--force"}, Bounded());
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(FileExists(folder_ / "odd.csv"));
}

TEST_F(CliOutputs, LoggerReadsStandardInputAndWritesStandardOutput) {
    std::string log = ZENTRAV_LOGGER_LOG;
    RunResult file = RunZentrav({"logger", log, "--nmea", folder_ / "ref.nmea"}, Bounded());
    ASSERT_EQ(file.exitCode, 0) << file.err;
    RunOptions fromLog = Bounded();
    fromLog.inputPath = log;
    RunResult piped = RunZentrav({"logger", "-", "--nmea", "-"}, fromLog);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadFile(folder_ / "ref.nmea"));
    // The sector table moved to standard error with the notes.
    EXPECT_NE(piped.err.find("Sector  Offset"), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("wrote NMEA -"), std::string::npos) << piped.err;
}

TEST_F(CliOutputs, LoggerLogsOfTwoGibibytesAreRefused) {
    std::string path = folder_ / "huge.bin";
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Sparse: no disk space is used.
    ASSERT_EQ(ftruncate(fileno(file), 0x80000000LL), 0);
    std::fclose(file);
    RunResult run = RunZentrav({"logger", path}, Bounded());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zentrav: logger failed: '" + path +
                           "' holds 2147483648 bytes; logger logs of 2 GiB and more cannot be "
                           "read\n");
    EXPECT_EQ(run.out, "");
}

} // namespace
