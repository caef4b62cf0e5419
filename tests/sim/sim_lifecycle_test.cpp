// The simulator as a process: its terminal, link, exit rules and kept state.
#include "sim_host.h"
#include "support/sim_process.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

using zentrav_test::FolderEntries;

const std::string kStart = Bytes({0xA0, 0x0A, 0x50, 0x05});

std::string LinkTarget(const std::string &link) {
    char buf[PATH_MAX];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void Handshake(HostPort &host) {
    std::string session = Sentence("PZRV998,0,6636A000");
    ASSERT_TRUE(host.send(session));
    ASSERT_EQ(host.receive(session.size(), 2000), session);
    ASSERT_TRUE(host.send(kStart));
    ASSERT_EQ(host.receive(4, 2000).size(), 4u);
}

void Echoed(HostPort &host, const std::string &packet) {
    ASSERT_TRUE(host.send(packet));
    ASSERT_EQ(HexText(host.receive(packet.size(), 2000)), HexText(packet));
}

TEST(SimLifecycle, FirstLineIsTheTerminalAndSigtermEndsCleanly) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    EXPECT_EQ(sim.path().rfind("/dev/", 0), 0u) << sim.path();
    HostPort host(sim.path());
    ASSERT_TRUE(host.ok());
    EXPECT_TRUE(isatty(host.fd()));
    sim.stop();
    ASSERT_NE(sim.exitStatus(), -1);
    EXPECT_TRUE(WIFEXITED(sim.exitStatus()));
    EXPECT_EQ(WEXITSTATUS(sim.exitStatus()), 0);
}

TEST(SimLifecycle, LinkIsCreatedReplacedAndRemoved) {
    std::string dir = MakeScratchDir();
    std::string link = dir + "/ttyM22";
    // A link left over from an earlier run is replaced.
    ASSERT_EQ(symlink("/dev/pts/nothing-here", link.c_str()), 0);
    {
        SimProcess sim({"--link", link});
        ASSERT_TRUE(sim.ok()) << sim.error();
        EXPECT_EQ(LinkTarget(link), sim.path());
        HostPort host(link);
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
        sim.stop();
        EXPECT_FALSE(Exists(link));
    }
    RemoveTree(dir);
}

// Runs zentrav-sim with args to its end; its stderr and exit status.
std::pair<int, std::string> RunSimToEnd(const std::string &args) {
    std::string command = std::string(ZENTRAV_SIM_PATH) + " " + args + " 2>&1 >/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    size_t got;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    int status = pipe != nullptr ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SimLifecycle, LinkNeverReplacesWhatIsNotASymbolicLink) {
    std::string dir = MakeScratchDir();
    std::string file = dir + "/ttyUSB0";
    WriteFile(file, "a user's file");
    auto [status, err] = RunSimToEnd("--link " + file);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("exists and is not a symbolic link; not replaced"), std::string::npos)
        << err;
    EXPECT_EQ(ReadFile(file), "a user's file");

    // The link taken over by another program's link is left to it on exit.
    std::string link = dir + "/ttyM22";
    {
        SimProcess sim({"--link", link});
        ASSERT_TRUE(sim.ok()) << sim.error();
        ASSERT_EQ(unlink(link.c_str()), 0);
        ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
        sim.stop();
    }
    EXPECT_EQ(LinkTarget(link), "/dev/null");
    RemoveTree(dir);
}

TEST(SimLifecycle, UsageErrorsExitWithTwoAndNameTheWord) {
    struct Case {
        const char *args;
        const char *expected;
    };
    const Case cases[] = {
        {"--bogus", "zentrav-sim: The following argument was not expected: --bogus"},
        {"--fault drop,on=steam", "zentrav-sim: fault drop: unknown tag \"steam\" in on="},
        {"--fault stall=3,on=stream+bogus", "unknown tag \"bogus\""},
        {"--fault wobble", "unknown fault \"wobble\""},
        {"--baud x", "--baud"},
    };
    for (const Case &c : cases) {
        auto [status, err] = RunSimToEnd(c.args);
        EXPECT_EQ(status, 2) << c.args;
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.args << ": " << err;
    }
    // Every tag of the help is taken, PMTKnnn with any number.
    auto [status, err] = RunSimToEnd(
        "--exit-after-idle 0.1 --fault drop,on=session+start+info+settings-read+settings-write+"
        "erase+identity+status+stream+ack+A1+A5+A5data+A8+packet+nmea+PMTK+PMTK605+PZRV998+"
        "PZRV1600+PZRV997+PZRV182+PMTK182");
    EXPECT_EQ(status, 0) << err;
}

TEST(SimLifecycle, ExitsAfterIdle) {
    double start = NowMs();
    SimProcess sim({"--exit-after-idle", "0.5"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    int status = -1;
    ASSERT_TRUE(sim.waitForExit(10000, &status));
    EXPECT_GE(NowMs() - start, 450);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SimLifecycle, HostTrafficKeepsItAlive) {
    SimProcess sim({"--exit-after-idle", "1"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    for (int i = 0; i < 6; ++i) {
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PMTK000"), &body));
        usleep(300 * 1000);
    }
    EXPECT_TRUE(sim.running());
    EXPECT_TRUE(sim.waitForExit(10000));
}

TEST(SimLifecycle, SurvivesTheHostClosingAndReopening) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    for (int round = 0; round < 3; ++round) {
        HostPort host(sim.path());
        ASSERT_TRUE(host.ok()) << round;
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body)) << round;
    }
    // Closed in the middle of a stream: the rest waits in the terminal, the next opener
    // purges it as the library does, and the device answers again.
    {
        HostPort host(sim.path());
        ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,400000")));
        EXPECT_FALSE(host.receive(100, 2000).empty());
    }
    usleep(200 * 1000);
    HostPort host(sim.path());
    tcflush(host.fd(), TCIOFLUSH);
    ASSERT_TRUE(host.send(Sentence("PZRV997")));
    std::string body;
    // The stream goes on until the device has read the command: a terminal buffer's worth
    // of lines (64 KiB, some 130 lines) comes first, and more on a slow (sanitized) build;
    // the whole 4 MiB stream is 16384 lines.
    for (int i = 0; i < 16384 && body.rfind("PZRV997", 0) != 0; ++i) {
        std::string line = host.receiveLine(3000);
        if (line.empty())
            break;
        CheckedBody(line, &body);
    }
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
    EXPECT_TRUE(sim.running());
}

TEST(SimLifecycle, StateKeepsSettingsFlashAndRecordsAcrossRuns) {
    std::string dir = MakeScratchDir();
    std::string state = dir + "/state";
    std::string records;
    {
        SimProcess sim({"--state", state, "--export-records", dir + "/first.bin"});
        ASSERT_TRUE(sim.ok()) << sim.error();
        records = ReadFile(dir + "/first.bin");
        HostPort host(sim.path());
        host.ask("PZRV1600,1,003FE000,KEPT000000000000");
        host.ask("PZRV1600,1,003FE000,ALSO000000");
        Handshake(host);
        Echoed(host, Packet(0xA1, 0x080013F0, 8, "FLASHED!"));
        Echoed(host, Packet(0xA8, 0x08001400, 1));
        host.ask("PZRV1600,0,00401000"); // erase the record area's second sector
        sim.stop();
    }
    EXPECT_EQ(ReadSimMemory(state, 0x080013F0, 10),
              std::vector<uint8_t>({'F', 'L', 'A', 'S', 'H', 'E', 'D', '!', 0xFF, 0xFF}));
    std::vector<uint8_t> settings = ReadSimMemory(state, 0x003FE000, 4);
    EXPECT_EQ(std::string(settings.begin(), settings.end()), "KEPT");

    SimProcess sim({"--state", state, "--export-records", dir + "/second.bin"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string second = ReadFile(dir + "/second.bin");
    // The erase of the second sector ended the records there.
    ASSERT_GT(records.size(), 4096u);
    EXPECT_EQ(second, records.substr(0, 4096));
    HostPort host(sim.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,00"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FE000,KEPT000000000000");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,01"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FE000,ALSO000000");
    Handshake(host);
    Echoed(host, Packet(0xA8, 0x20000000, 1));
    std::string read = Packet(0xA5, 0x080013F0, 8);
    ASSERT_TRUE(host.send(read));
    EXPECT_EQ(host.receive(17, 3000), read + "FLASHED!");
    RemoveTree(dir);
}

TEST(SimLifecycle, StateTakesNewRecordsAndDumpMemoryWritesOnExit) {
    std::string dir = MakeScratchDir();
    std::string state = dir + "/state";
    WriteFile(dir + "/r.bin", std::string(100, 'R'));
    {
        SimProcess first({"--state", state, "--rounds", "5"});
        ASSERT_TRUE(first.ok());
    }
    SimProcess sim({"--state", state, "--records", dir + "/r.bin", "--dump-memory", "0x00400000",
                    "120", dir + "/dump.bin"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
    EXPECT_EQ(body, "PMTK182,3,8,00000064");
    sim.stop();
    // The earlier, longer record set does not show behind the new one.
    EXPECT_EQ(ReadFile(dir + "/dump.bin"), std::string(100, 'R') + std::string(20, '\xFF'));
    RemoveTree(dir);
}

// A second device stays itself: later runs of its folder answer with the identity it was
// started with and play their rounds from its seed, until they are given again.
TEST(SimLifecycle, StateKeepsTheIdentityAndSeedItWasStartedWith) {
    std::string dir = MakeScratchDir();
    std::string state = dir + "/state";
    auto identity = [](SimProcess &sim) {
        HostPort host(sim.path());
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
        return body;
    };
    {
        SimProcess first({"--state", state, "--identity", "M22,ZS0000002,ZENTRAV", "--seed", "5"});
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(identity(first), "PZRV997,0,M22,ZS0000002,ZENTRAV");
    }
    {
        SimProcess again(
            {"--state", state, "--play-rounds", "1", "--export-records", dir + "/played.bin"});
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(identity(again), "PZRV997,0,M22,ZS0000002,ZENTRAV");
    }
    // Its fourth round is the one its seed plays on the fourth day, not the default seed's.
    SimProcess same({"--rounds", "4", "--seed", "5", "--export-records", dir + "/seed5.bin"});
    SimProcess other({"--rounds", "4", "--export-records", dir + "/seed1.bin"});
    ASSERT_TRUE(same.ok() && other.ok());
    EXPECT_EQ(ReadFile(dir + "/played.bin"), ReadFile(dir + "/seed5.bin"));
    EXPECT_NE(ReadFile(dir + "/played.bin"), ReadFile(dir + "/seed1.bin"));
    {
        SimProcess renamed({"--state", state, "--identity", "M22,ZS0000003,ZENTRAV"});
        ASSERT_TRUE(renamed.ok()) << renamed.error();
        EXPECT_EQ(identity(renamed), "PZRV997,0,M22,ZS0000003,ZENTRAV");
    }
    SimProcess last({"--state", state});
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(identity(last), "PZRV997,0,M22,ZS0000003,ZENTRAV");
    // A text that would break the reply sentence or the kept line is refused.
    for (const char *bad : {"M22,ZS*1,ZENTRAV", "M22,ZS\n1,ZENTRAV"}) {
        SimProcess refused({"--state", state, "--identity", bad});
        EXPECT_FALSE(refused.ok()) << bad;
    }
    RemoveTree(dir);
}

// The logger log of --write-logger-log, byte by byte where its layout is decided: the two
// sector headers, the records' lengths and trailers, the format change marker, the fix
// without a fix and the erased rest. The program writes it and ends.
TEST(SimLifecycle, WritesALoggerLogAndEnds) {
    std::string dir = MakeScratchDir();
    std::string path = dir + "/track.bin";
    WriteFile(path, "an older file");
    auto [status, err] = RunSimToEnd("--write-logger-log " + path);
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"track.bin"});
    std::string log = ReadFile(path);
    ASSERT_EQ(log.size(), 2u * 65536);
    const std::string header = Bytes({0x00, 0x00, 0x3F, 0x00, 0x00, 0x00}) +
                               std::string(500, '\0') + Bytes({0x2A, 0x3F, 0xBB, 0xBB, 0xBB, 0xBB});
    EXPECT_EQ(HexText(log.substr(0, 512)), HexText(header));
    EXPECT_EQ(HexText(log.substr(65536, 512)), HexText(header));
    // A record: its fields, "*" and the XOR of the field bytes.
    auto record = [&](size_t at, size_t fields) {
        uint8_t x = 0;
        for (size_t i = 0; i < fields; ++i)
            x = static_cast<uint8_t>(x ^ static_cast<uint8_t>(log[at + i]));
        EXPECT_EQ(log[at + fields], '*') << at;
        EXPECT_EQ(static_cast<uint8_t>(log[at + fields + 1]), x) << at;
        return log.substr(at, fields);
    };
    // Time, validity, latitude, longitude, height and speed: 30 bytes.
    double latitude = 36.5686;
    std::string first = record(512, 30);
    EXPECT_EQ(HexText(first.substr(0, 6)), HexText(Bytes({0x70, 0x4D, 0x36, 0x66, 0x02, 0x00})));
    EXPECT_EQ(first.substr(6, 8), std::string(reinterpret_cast<const char *>(&latitude), 8));
    EXPECT_EQ(HexText(first.substr(22)),
              HexText(Bytes({0x00, 0x00, 0xC0, 0x41, 0x00, 0x00, 0x90, 0x40})));
    for (size_t i = 0; i < 150; ++i)
        record(512 + i * 32, 30);
    EXPECT_EQ(log.substr(512 + 150 * 32, 65536 - 512 - 150 * 32),
              std::string(65536 - 512 - 150 * 32, '\xFF'));
    for (size_t i = 0; i < 50; ++i)
        record(65536 + 512 + i * 32, 30);
    const size_t marker = 65536 + 512 + 50 * 32;
    EXPECT_EQ(HexText(log.substr(marker, 16)),
              HexText(std::string(7, '\xAA') + Bytes({0x02, 0x7F, 0x14, 0x04, 0x00}) +
                      std::string(4, '\xBB')));
    // Heading, HDOP, satellite counts and milliseconds too: 40 bytes.
    for (size_t i = 0; i < 100; ++i) {
        std::string fields = record(marker + 16 + i * 42, 40);
        EXPECT_EQ(fields.substr(4, 2), i == 39 ? Bytes({0x01, 0x00}) : Bytes({0x02, 0x00})) << i;
    }
    const size_t end = marker + 16 + 100 * 42;
    EXPECT_EQ(log.substr(end), std::string(log.size() - end, '\xFF'));

    // A folder that is not there: a message, status 2 and no file.
    auto [failed, message] = RunSimToEnd("--write-logger-log " + dir + "/none/track.bin");
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(
        message.rfind("zentrav-sim: " + dir + "/none/track.bin: No such file or directory", 0), 0u)
        << message;
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"track.bin"});
    RemoveTree(dir);
}

TEST(SimLifecycle, HelpListsEveryOption) {
    std::string command = std::string(ZENTRAV_SIM_PATH) + " --help";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string help;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        help.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    for (const char *option : {"--link",
                               "--exit-after-idle",
                               "--exit-with-parent",
                               "--info",
                               "--identity",
                               "--settings0",
                               "--settings1",
                               "--records",
                               "--rounds",
                               "--seed",
                               "--export-records",
                               "--write-logger-log",
                               "--recorded-length",
                               "--bytes-per-line",
                               "--logger-prefix",
                               "--erase-status",
                               "--state",
                               "--dump-memory",
                               "--nmea",
                               "--nmea-status",
                               "--nmea-quiet",
                               "--baud",
                               "--fault",
                               "--trace",
                               "--packet-timeout",
                               "--stream-on-open",
                               "--stream-on-open-gap",
                               "--boot-rom-timeout"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(SimLifecycle, BadArgumentsStopBeforeTheTerminal) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--fault", "explode"},
                                          {"--fault", "stall"},
                                          {"--records", "/nonexistent/records.bin"},
                                          {"--bytes-per-line", "4096"},
                                          {"--settings0", "THIS TEXT IS FAR TOO LONG"}}) {
        SimProcess sim(args);
        EXPECT_FALSE(sim.ok()) << args[0] << " " << args[1];
        EXPECT_TRUE(sim.path().empty());
    }
}

} // namespace
