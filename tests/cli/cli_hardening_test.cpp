// What zentrav refuses so that a lying device, another user's link or an unlucky input
// cannot damage the device or a file: erase-rounds past the record area, links planted in
// shared folders, partial downloads that changed, outputs that are the input, a large
// standard input, a multi-output convert that fails half way, a full disk.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cli_fixtures.h"
#include "support/cli_runner.h"
#include "support/sim_process.h"

namespace {

using cli_fixtures::kMorning;

const std::vector<TestEntry> kRound = {
    {kMorning, 35.5f, 139.25f, 1, 1001, 1, 1, 1},
    {kMorning + 60, 35.501f, 139.251f, 1, 1001, 1, 2, 2},
    {kMorning + 600, 35.51f, 139.26f, 1, 1001, 2, 1, 1},
};

std::vector<std::string> OnSim(std::vector<std::string> args) {
    for (const char *word : {"--port", "sim", "--baud", "921600"}) {
        args.push_back(word);
    }
    return args;
}

// The text column of the rows the host sent, joined ("." for bytes that are not text).
std::string HostText(const std::string &trace) {
    std::string text;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        std::string row = trace.substr(start, end == std::string::npos ? end : end - start);
        size_t bar = row.find('|');
        if (row.find(" host> ") != std::string::npos && bar != std::string::npos) {
            size_t last = row.rfind('|');
            text += row.substr(bar + 1, last > bar ? last - bar - 1 : 0);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return text;
}

// --- erase-rounds -------------------------------------------------------------------------

struct LyingLength {
    const char *reported;
    const char *said;
};

class CliEraseRoundsBound : public ::testing::TestWithParam<LyingLength> {};

TEST_P(CliEraseRoundsBound, ALengthPastTheRecordAreaErasesNothing) {
    ScratchDir folder;
    std::string trace = folder / "trace.txt";
    RunResult run = RunZentrav(
        OnSim({"erase-rounds", "--yes", "--sim-arg=--recorded-length",
               std::string("--sim-arg=") + GetParam().reported, "--sim-arg=--trace=" + trace}));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.err, std::string("zentrav: erase-rounds failed: the device reports ") +
                           GetParam().said +
                           " bytes of recorded rounds, more than its record area of 4194304 "
                           "bytes (0x00400000 to 0x007FFFFF); nothing was erased\n");
    std::string sent = HostText(ReadFile(trace));
    EXPECT_NE(sent.find("$PZRV182,2,8"), std::string::npos) << sent; // it asked the length
    EXPECT_EQ(sent.find("$PZRV1600,0,"), std::string::npos) << sent; // and erased nothing
    EXPECT_EQ(ReadFile(trace).find("mode boot-rom"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CliEraseRoundsBound,
                         ::testing::Values(LyingLength{"0xFFFFFFFF", "4294967295 (0xFFFFFFFF)"},
                                           LyingLength{"0x400001", "4194305 (0x00400001)"}));

// --- links of another user ----------------------------------------------------------------

class CliForeignLink : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!RunningAsRoot()) {
            GTEST_SKIP() << "needs root, to plant a link owned by nobody";
        }
        struct passwd *nobody = getpwnam("nobody");
        if (nobody == nullptr) {
            GTEST_SKIP() << "no user nobody";
        }
        nobody_ = nobody->pw_uid;
        ASSERT_TRUE(WriteFile(folder_ / "rounds.bin", RecordFileBytes(kRound)));
        ASSERT_TRUE(WriteFile(Secret(), "root's own\n"));
        ASSERT_EQ(chmod(Secret().c_str(), 0600), 0);
    }
    std::string Secret() const { return folder_ / "secret"; }
    // A folder of the given mode with a link of nobody's at NAME to the secret file.
    std::string Planted(const std::string &folder, mode_t mode, const std::string &name) {
        std::string where = folder_ / folder;
        EXPECT_EQ(mkdir(where.c_str(), 0755), 0);
        EXPECT_EQ(chmod(where.c_str(), mode), 0);
        std::string link = where + "/" + name;
        EXPECT_EQ(symlink(Secret().c_str(), link.c_str()), 0);
        EXPECT_EQ(lchown(link.c_str(), nobody_, static_cast<gid_t>(-1)), 0);
        return link;
    }
    ScratchDir folder_;
    uid_t nobody_ = 0;
};

TEST_F(CliForeignLink, RefusedInAStickySharedFolder) {
    std::string csv = Planted("shared", 01777, "rounds.csv");
    RunResult convert = RunZentrav({"convert", folder_ / "rounds.bin", "--csv", csv});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(convert.err, "zentrav: convert failed: cannot write '" + csv +
                               "': it is a symbolic link of another user (uid " +
                               std::to_string(nobody_) + ") in the shared folder '" +
                               folder_ / "shared" + "', which is not followed\n");
    EXPECT_EQ(ReadFile(Secret()), "root's own\n");

    std::string record = folder_ / "shared/r.bin";
    ASSERT_EQ(symlink(Secret().c_str(), record.c_str()), 0);
    ASSERT_EQ(lchown(record.c_str(), nobody_, static_cast<gid_t>(-1)), 0);
    RunResult download = RunZentrav(OnSim({"download", record}));
    EXPECT_EQ(download.exitCode, 1);
    EXPECT_NE(download.err.find("download failed: cannot write '" + record +
                                "': it is a symbolic link of another user"),
              std::string::npos)
        << download.err;
    EXPECT_EQ(ReadFile(Secret()), "root's own\n");
    struct stat info;
    ASSERT_EQ(stat(Secret().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(CliForeignLink, FollowedInAPrivateFolder) {
    std::string csv = Planted("private", 0755, "rounds.csv");
    RunResult convert = RunZentrav({"convert", folder_ / "rounds.bin", "--csv", csv});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_NE(ReadFile(Secret()).find("1001"), std::string::npos);
    struct stat info;
    ASSERT_EQ(lstat(csv.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// --- an output that is the input ---------------------------------------------------------

struct SameFile {
    std::vector<std::string> args; // {} stands for the folder
    std::string said;              // after "zentrav: "
};

class CliSameFile : public ::testing::TestWithParam<SameFile> {};

std::string InFolder(const std::string &folder, std::string text) {
    for (size_t at; (at = text.find("{}")) != std::string::npos;) {
        text.replace(at, 2, folder);
    }
    return text;
}

TEST_P(CliSameFile, IsRefusedAndNothingIsWritten) {
    ScratchDir folder;
    const std::string record = RecordFileBytes(kRound);
    const std::string log(4096, '\x5A');
    ASSERT_TRUE(WriteFile(folder / "r.bin", record));
    ASSERT_TRUE(WriteFile(folder / "log.bin", log));
    ASSERT_TRUE(WriteFile(folder / "x.csv", "older\n"));
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder / "r.bin").c_str(), (folder / "link.bin").c_str()), 0);
    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args) {
        args.push_back(InFolder(folder.path(), arg));
    }
    std::vector<std::string> before = FolderEntries(folder.path());
    RunResult run = RunZentrav(args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.err, "zentrav: " + InFolder(folder.path(), GetParam().said) + "\n");
    EXPECT_EQ(ReadFile(folder / "r.bin"), record);
    EXPECT_EQ(ReadFile(folder / "log.bin"), log);
    EXPECT_EQ(ReadFile(folder / "x.csv"), "older\n");
    EXPECT_EQ(FolderEntries(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSameFile,
    ::testing::Values(
        SameFile{{"convert", "{}/r.bin", "--csv", "{}/r.bin"},
                 "convert failed: the output '{}/r.bin' is the input '{}/r.bin'; it would "
                 "replace it; nothing was written"},
        SameFile{{"convert", "{}/r.bin", "--kml", "{}/sub/../r.bin"},
                 "convert failed: the output '{}/sub/../r.bin' is the input '{}/r.bin'; it "
                 "would replace it; nothing was written"},
        SameFile{{"convert", "{}/link.bin", "--gpx", "{}/r.bin"},
                 "convert failed: the output '{}/r.bin' is the input '{}/link.bin'; it would "
                 "replace it; nothing was written"},
        SameFile{{"logger", "{}/log.bin", "--nmea", "{}/log.bin"},
                 "logger failed: the output '{}/log.bin' is the input '{}/log.bin'; it would "
                 "replace it; nothing was written"},
        SameFile{{"convert", "{}/r.bin", "--csv", "{}/new.txt", "--kml", "{}/sub/../new.txt"},
                 "convert failed: the outputs '{}/new.txt' and '{}/sub/../new.txt' are one "
                 "file; nothing was written"},
        SameFile{{"convert", "{}/r.bin", "--csv", "{}/x.csv", "--kml", "{}/./x.csv"},
                 "convert failed: the outputs '{}/x.csv' and '{}/./x.csv' are one file; "
                 "nothing was written"},
        SameFile{{"download", "{}/r.bin", "--csv", "{}/link.bin", "--port", "sim"},
                 "download failed: the outputs '{}/r.bin' and '{}/link.bin' are one file; "
                 "nothing was written"}));

TEST(CliSameFileWrite, DevicesMayBeNamedTwice) {
    ScratchDir folder;
    ASSERT_TRUE(WriteFile(folder / "r.bin", RecordFileBytes(kRound)));
    RunResult run =
        RunZentrav({"convert", folder / "r.bin", "--csv", "/dev/null", "--kml", "/dev/null"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// --- standard input -------------------------------------------------------------------------

TEST(CliLargeStandardInput, LeavesNoCopyBehind) {
    ScratchDir folder;
    ScratchDir scratch;
    std::string input = folder / "large.bin";
    ASSERT_TRUE(WriteFile(input, std::string(17 * 1024 * 1024, '\0')));
    RunOptions options;
    options.inputPath = input;
    options.environment.push_back("TMPDIR=" + scratch.path());
    for (const char *command : {"convert", "summary"}) {
        std::vector<std::string> args = {command, "-"};
        if (std::string(command) == "convert") {
            args.insert(args.end(), {"--csv", folder / "out.csv"});
        }
        RunResult run = RunZentrav(args, options);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find("on standard input is larger than 16777216 bytes"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>()) << command;
    }
    EXPECT_FALSE(FileExists(folder / "out.csv"));
}

// --- several outputs -----------------------------------------------------------------------

// A failure on the last output leaves the earlier ones as they were.
TEST(CliSeveralOutputs, AFailureOnOneReplacesNone) {
    ScratchDir folder;
    std::vector<TestEntry> many;
    for (int i = 0; i <= 1000000; ++i) {
        many.push_back({kMorning + i, 35.5f, 139.25f, 1, 1001, 1, 1, 1});
    }
    ASSERT_TRUE(WriteFile(folder / "many.bin", RecordFileBytes(many)));
    ASSERT_TRUE(WriteFile(folder / "r.bin", RecordFileBytes(kRound)));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"convert", "--force", folder / "many.bin", "--csv", folder / "a.csv", "--kml",
          folder / "a.kml", "--gpx", folder / "b.gpx"},
         "holds more than 1000000 entries"},
        {{"convert", folder / "r.bin", "--csv", folder / "a.csv", "--kml", folder / "a.kml",
          "--gpx", "/dev/full"},
         "cannot write '/dev/full'"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFile(folder / "a.csv", "older csv\n"));
        ASSERT_TRUE(WriteFile(folder / "a.kml", "older kml\n"));
        RunResult run = RunZentrav(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
        EXPECT_EQ(ReadFile(folder / "a.csv"), "older csv\n") << c.said;
        EXPECT_EQ(ReadFile(folder / "a.kml"), "older kml\n") << c.said;
        EXPECT_FALSE(FileExists(folder / "b.gpx"));
    }
    std::vector<std::string> left = FolderEntries(folder.path());
    EXPECT_EQ(left, (std::vector<std::string>{"a.csv", "a.kml", "many.bin", "r.bin"}));

    const std::string log(4096, '\x5A');
    ASSERT_TRUE(WriteFile(folder / "log.bin", log));
    ASSERT_TRUE(WriteFile(folder / "a.nmea", "older nmea\n"));
    RunResult logger = RunZentrav({"logger", "--force", folder / "log.bin", "--nmea",
                                   folder / "a.nmea", "--gpx", "/dev/full"});
    EXPECT_EQ(logger.exitCode, 1);
    EXPECT_NE(logger.err.find("cannot write '/dev/full'"), std::string::npos) << logger.err;
    EXPECT_EQ(ReadFile(folder / "a.nmea"), "older nmea\n");
}

// --- ini -----------------------------------------------------------------------------------

TEST(CliIniLines, EveryLineItDoesNotChangeStaysByteForByte) {
    ScratchDir folder;
    std::string path = folder / "host.ini";
    const std::string before = "; host settings\r\n"
                               "[HOST]\r\n"
                               "Window=3\r\n"
                               "this line is no key\r\n"
                               "\r\n"
                               "[extra_setting_m22ma]\r\n"
                               "# the device's versions\r\n"
                               "  EXTRA_SETTING_CHECK_AP_M22MA  =A0.99\r\n"
                               "Other = kept ; with a remark\r\n"
                               "\r\n"
                               "[LAST]\r\n"
                               "x=1";
    const std::string after = "; host settings\r\n"
                              "[HOST]\r\n"
                              "Window=3\r\n"
                              "this line is no key\r\n"
                              "\r\n"
                              "[extra_setting_m22ma]\r\n"
                              "# the device's versions\r\n"
                              "  EXTRA_SETTING_CHECK_AP_M22MA  =A1.00\r\n"
                              "Other = kept ; with a remark\r\n"
                              "EXTRA_SETTING_CHECK_BOOT_M22MA = B1.00\r\n"
                              "EXTRA_SETTING_CHECK_WAV_M22MA = A1.00\r\n"
                              "\r\n"
                              "[LAST]\r\n"
                              "x=1";
    ASSERT_TRUE(WriteFile(path, before));
    RunResult run = RunZentrav({"ini", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(path), after);
    RunResult again = RunZentrav({"ini", path});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadFile(path), after);

    // Without the section: it comes at the end, after a blank line, in the file's line ends.
    ASSERT_TRUE(WriteFile(path, "[A]\nk=v\n"));
    ASSERT_EQ(RunZentrav({"ini", path}).exitCode, 0);
    EXPECT_EQ(ReadFile(path), "[A]\nk=v\n\n[EXTRA_SETTING_M22MA]\n"
                              "EXTRA_SETTING_CHECK_AP_M22MA = A1.00\n"
                              "EXTRA_SETTING_CHECK_BOOT_M22MA = B1.00\n"
                              "EXTRA_SETTING_CHECK_WAV_M22MA = A1.00\n");
}

TEST(CliIniLines, RefusesAFileThatIsNotIniText) {
    ScratchDir folder;
    std::string log(64 * 1024, '\0');
    for (size_t i = 0; i < log.size(); ++i) {
        log[i] = static_cast<char>(i * 7);
    }
    struct Case {
        std::string name, bytes, why;
    };
    const std::vector<Case> cases = {
        {"rounds.bin", RecordFileBytes(kRound), "it holds binary bytes (byte "},
        {"log.bin", log, "it holds binary bytes (byte 0 at offset 0), not ini text"},
        {"notes.txt", "a shopping list\nmilk\n", "it has no [section], not ini text"},
    };
    for (const Case &c : cases) {
        std::string path = folder / c.name;
        ASSERT_TRUE(WriteFile(path, c.bytes));
        RunResult run = RunZentrav({"ini", path});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find("zentrav: ini failed: cannot read '" + path + "': " + c.why),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("; nothing was changed\n"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
    }
    EXPECT_EQ(FolderEntries(folder.path()),
              (std::vector<std::string>{"log.bin", "notes.txt", "rounds.bin"}));
}

// --- causes ---------------------------------------------------------------------------------

// A small file system, full: mounted for the test as root, skipped otherwise.
class CliFullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!RunningAsRoot()) {
            GTEST_SKIP() << "needs root, to mount a small tmpfs";
        }
        mount_ = folder_ / "small";
        ASSERT_EQ(mkdir(mount_.c_str(), 0755), 0);
        if (mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = true;
        ASSERT_TRUE(WriteFile(mount_ + "/fill", std::string(64 * 1024, 'x')) ||
                    FileExists(mount_ + "/fill"));
        ASSERT_TRUE(WriteFile(folder_ / "rounds.bin", RecordFileBytes(kRound)));
    }
    void TearDown() override {
        if (mounted_) {
            umount(mount_.c_str());
        }
    }
    ScratchDir folder_;
    std::string mount_;
    bool mounted_ = false;
};

TEST_F(CliFullDisk, IsNamedWithThePath) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string full = mount_;
    const std::vector<Case> cases = {
        {OnSim({"download", full + "/r.bin"}),
         "zentrav: download failed: FILE_NOT_EXIST (32): the transfer did not complete; cannot "
         "write '" +
             full + "/r.bin': no space left on device; '" + full + "/r.bin' is unchanged\n"},
        {{"convert", folder_ / "rounds.bin", "--csv", full + "/r.csv"},
         "zentrav: convert failed: ConvertBinFile_FAIL (96): cannot write '" + full +
             "/r.csv': no space left on device\n"},
        {{"convert", folder_ / "rounds.bin", "--gpx", full + "/r.gpx"},
         "zentrav: convert failed: cannot write '" + full + "/r.gpx': no space left on device\n"},
    };
    for (const Case &c : cases) {
        RunResult run = RunZentrav(c.args);
        EXPECT_EQ(run.exitCode, 1);
        size_t last = run.err.rfind("zentrav: "); // after the progress lines
        EXPECT_EQ(run.err.substr(last == std::string::npos ? 0 : last), c.said);
        EXPECT_EQ(FolderEntries(full), std::vector<std::string>{"fill"});
    }
}

TEST(CliInterruptGroup, LeavesNoTraceFileOfTheSimulator) {
    ScratchDir folder;
    ScratchDir scratch;
    RunOptions options;
    options.signal = SIGINT;
    options.signalGroup = true;
    options.signalWhen = "download [" + std::string(9, '#'); // 30 % drawn on the terminal
    options.environment.push_back("TMPDIR=" + scratch.path());
    RunResult run = RunZentravOnTerminal(
        {"download", "--port", "sim", "--baud", "9600", folder / "rounds.bin"}, options);
    EXPECT_EQ(run.exitCode, 130) << run.out;
    EXPECT_TRUE(FileExists(folder / "rounds.bin.partial"));
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>()) << "no trace is left";
}

} // namespace
