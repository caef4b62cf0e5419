// The simulated device's application: command sentences in, exact reply sentences out.
#include "sim_host.h"
#include "support/sim_process.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A record file of two entries (48 bytes), so the recorded length is known.
class SimApplication : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeScratchDir();
        ASSERT_FALSE(dir_.empty());
        records_ = dir_ + "/records.bin";
        WriteFile(records_, std::string(48, '\x11'));
    }
    void TearDown() override { RemoveTree(dir_); }

    std::vector<std::string> args(std::vector<std::string> more = {}) {
        std::vector<std::string> a = {"--records", records_};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    std::string dir_, records_;
};

struct Exchange {
    const char *command;
    const char *reply; // body of the expected reply
};

const Exchange kExchanges[] = {
    {"PZRV1600,2,003FB000", "PZRV1600,2,003FB000,M22 V1.00 ZENTRAV SIM"},
    {"PZRV997", "PZRV997,0,M22,ZS0000001,ZENTRAV"},
    {"PZRV182,2,8", "PMTK182,3,8,00000030"},
    {"PMTK182,2,8", "PMTK182,3,8,00000030"},
    {"PZRV182,2,1", "PMTK182,3,1,0002003F"},
    {"PMTK182,6,1", "PMTK001,182,6,3"},
    {"PZRV1600,2,003FE000,00", "PZRV1600,2,003FE000,ZENTRAV-SIM-PLAYER01000000000000"},
    {"PZRV1600,2,003FE000,01", "PZRV1600,2,003FE000,ZENTRAV-SIM-COURSE-SET-A01000000"},
    {"PZRV1600,0,0003F000", "PZRV1600,0,0003F000,1"},
    {"PMTK605", "PMTK705,AXN_3.8_3333_16070900,0001,ZENTRAV-M22,1.0"},
    {"PMTK414", "PMTK514,0,1,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {"PMTK000", "PMTK001,0,3"},
    {"PMTK101", "PMTK001,101,3"},
    {"PMTK220,1000", "PMTK001,220,3"},
    {"PMTK401", "PMTK501,2"},
    {"PMTK604", "PMTK001,604,1"}, // not a command the chip knows
    {"PMTKAB1", "PMTK001,AB1,0"}, // not a command number at all
};

TEST_F(SimApplication, EachCommandGetsItsExactReply) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    ASSERT_TRUE(host.ok());
    for (const Exchange &e : kExchanges) {
        std::string line = host.ask(e.command);
        std::string body;
        EXPECT_TRUE(CheckedBody(line, &body)) << e.command << " -> " << line;
        EXPECT_EQ(body, e.reply) << e.command;
    }
}

TEST_F(SimApplication, ReplyBytesIncludingChecksum) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    ASSERT_TRUE(host.send("$PMTK000*32\r\n"));
    EXPECT_EQ(host.receiveLine(2000), "$PMTK001,0,3*30\r\n");
    ASSERT_TRUE(host.send("$PZRV997*39\r\n"));
    EXPECT_EQ(host.receiveLine(2000), "$PZRV997,0,M22,ZS0000001,ZENTRAV*3C\r\n");
}

TEST_F(SimApplication, ConfiguredTexts) {
    SimProcess sim(
        args({"--info", "M22 TEST UNIT", "--identity", "A1,B2,C3", "--settings0", "PLAYER",
              "--settings1", "12345678901234567890123456", "--logger-prefix", "PZRV"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FB000"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FB000,M22 TEST UNIT");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, "PZRV997,0,A1,B2,C3");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,00"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FE000,PLAYER000000000000");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,01"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FE000,12345678901234567890123456000000");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
    EXPECT_EQ(body, "PZRV182,3,8,00000030");
}

TEST_F(SimApplication, SettingsWritesAlternateAndReadBack) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    auto read = [&](int which) {
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,0" + std::to_string(which)), &body));
        return body.substr(std::string("PZRV1600,2,003FE000,").size());
    };
    std::string body;
    // As the host writes them: text 0 with twelve "0", then text 1 with six.
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,1,003FE000,HELLO000000000000"), &body));
    EXPECT_EQ(body, "PZRV1600,1,003FE000");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,1,003FE000,WORLD000000"), &body));
    EXPECT_EQ(body, "PZRV1600,1,003FE000");
    EXPECT_EQ(read(0), "HELLO000000000000");
    EXPECT_EQ(read(1), "WORLD000000");

    // Any other command in between starts again at text 0.
    host.ask("PZRV1600,1,003FE000,FIRST000000000000");
    host.ask("PZRV997");
    host.ask("PZRV1600,1,003FE000,AGAIN000000000000");
    EXPECT_EQ(read(0), "AGAIN000000000000");
    EXPECT_EQ(read(1), "WORLD000000");

    // A full-width text, one with a comma, and one longer than the 32-byte slot.
    host.ask("PZRV1600,1,003FE000,ABCDEFGHIJKLMNOPQRST000000000000");
    host.ask("PZRV1600,1,003FE000,A,B000000");
    EXPECT_EQ(read(0), "ABCDEFGHIJKLMNOPQRST000000000000");
    EXPECT_EQ(read(1), "A,B000000");
    host.ask("PZRV1600,1,003FE000,0123456789012345678901234567890123456789");
    EXPECT_EQ(read(0), "01234567890123456789012345678901");
}

TEST_F(SimApplication, OutputRatesFollowPmtk314) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PMTK314,1,1,1,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0"), &body));
    EXPECT_EQ(body, "PMTK001,314,3");
    EXPECT_TRUE(CheckedBody(host.ask("PMTK414"), &body));
    EXPECT_EQ(body, "PMTK514,1,1,1,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0");
    EXPECT_TRUE(CheckedBody(host.ask("PMTK314,1,2"), &body));
    EXPECT_EQ(body, "PMTK001,314,0");
    EXPECT_TRUE(CheckedBody(host.ask("PMTK314,-1"), &body));
    EXPECT_TRUE(CheckedBody(host.ask("PMTK414"), &body));
    EXPECT_EQ(body, "PMTK514,0,1,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0");
}

TEST_F(SimApplication, EraseStatusZeroErasesNothing) {
    SimProcess sim(args({"--erase-status", "0"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,0,00400000"), &body));
    EXPECT_EQ(body, "PZRV1600,0,00400000,0");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,7,00400000,30"), &body));
    EXPECT_EQ(body, "PMTK182,8,00400000," + std::string(96, '1'));
}

TEST_F(SimApplication, EraseSetsTheSectorToFF) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string body;
    // Any address inside the sector erases the whole 4 KB sector.
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,0,00400010"), &body));
    EXPECT_EQ(body, "PZRV1600,0,00400010,1");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,7,00400000,30"), &body));
    EXPECT_EQ(body, "PMTK182,8,00400000," + std::string(96, 'F'));
    // The settings sector: the texts read back empty, as erased flash.
    host.ask("PZRV1600,0,003FE000");
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FE000,00"), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FE000,");
}

TEST_F(SimApplication, EraseInTheRecordAreaEndsTheRecordsThere) {
    std::string dir = MakeScratchDir();
    {
        SimProcess sim({"--rounds", "3", "--state", dir});
        ASSERT_TRUE(sim.ok()) << sim.error();
        HostPort host(sim.path());
        std::string body;
        EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
        EXPECT_EQ(body, "PMTK182,3,8,000015A8"); // 5544 bytes
        // Outside the records: nothing changes.
        host.ask("PZRV1600,0,00500000");
        EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
        EXPECT_EQ(body, "PMTK182,3,8,000015A8");
        // The second sector: the records end where it began.
        host.ask("PZRV1600,0,00401000");
        EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
        EXPECT_EQ(body, "PMTK182,3,8,00001000");
        host.ask("PZRV1600,0,00400000");
        EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
        EXPECT_EQ(body, "PMTK182,3,8,00000000");
        sim.stop();
    }
    // Kept in the state folder.
    SimProcess again({"--state", dir});
    ASSERT_TRUE(again.ok()) << again.error();
    HostPort host(again.path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
    EXPECT_EQ(body, "PMTK182,3,8,00000000");
    again.stop();
    RemoveTree(dir);
}

// What a real device does with what is not a command it knows: nothing.
TEST_F(SimApplication, GarbageAndUnknownCommandsAreIgnored) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    const std::string ignored[] = {
        "$PZRV997*00\r\n",                        // wrong checksum
        "$PZRV997\r\n",                           // no checksum
        "PZRV997*39\r\n",                         // no "$"
        "$PZRV997*3\r\n",                         // one checksum digit
        Sentence("PZRV510,2"),                    // a command only hosts send
        Sentence("PZRV1600,2,00123000"),          // read of an address without a text
        Sentence("PZRV1600,7,003FE000"),          // an unknown sub-command
        Sentence("PZRV182,7,00100000,10"),        // logger read outside the record area
        Sentence("GPRMC,,V,,,,,,,,,,N"),          // not a command
        std::string("\x00\xff\x13\x11\r\n", 6),   // line noise
        "$" + std::string(5000, 'A') + "*00\r\n", // longer than any command line
        std::string(3000, '\xA5'),                // a flood without line ends
    };
    for (const std::string &bytes : ignored) {
        ASSERT_TRUE(host.send(bytes));
        EXPECT_EQ(host.receiveUntilQuiet(150, 1000), "") << HexText(bytes.substr(0, 40));
    }
    ASSERT_TRUE(sim.running());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
}

TEST_F(SimApplication, SentenceAfterNoiseOnTheSameLineIsAnswered) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    ASSERT_TRUE(host.send("\x01\x02xx$PZ" + Sentence("PZRV997")));
    std::string body;
    EXPECT_TRUE(CheckedBody(host.receiveLine(2000), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
    // Lower-case checksum digits, and a line end without CR, are fine too.
    ASSERT_TRUE(host.send("$PZRV1600,2,003FB000*3c\r\n$PMTK000*32\n"));
    EXPECT_TRUE(CheckedBody(host.receiveLine(2000), &body));
    EXPECT_EQ(body, "PZRV1600,2,003FB000,M22 V1.00 ZENTRAV SIM");
    EXPECT_TRUE(CheckedBody(host.receiveLine(2000), &body));
    EXPECT_EQ(body, "PMTK001,0,3");
}

TEST_F(SimApplication, CommandsSplitAcrossWritesAreJoined) {
    SimProcess sim(args());
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string s = Sentence("PZRV997");
    for (char c : s) {
        ASSERT_TRUE(host.send(std::string(1, c)));
        usleep(2000);
    }
    std::string body;
    EXPECT_TRUE(CheckedBody(host.receiveLine(2000), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
}

} // namespace

namespace {

long ResidentKilobytes(pid_t pid) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// The simulator's own memory while a host floods it; in an AddressSanitizer build its
// shadow memory and quarantine of freed blocks come on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kFloodMemoryBoundKiB = 256 * 1024;
#else
constexpr long kFloodMemoryBoundKiB = 64 * 1024;
#endif

// A host that sends and sends without reading: the device loses replies, as a full
// transmit buffer does, but neither hoards them nor stops answering.
TEST(SimApplicationFlood, SendingWithoutReadingIsSurvived) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::string burst;
    for (int i = 0; i < 500; ++i)
        burst += Sentence("PMTK605");
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(host.send(burst));
    EXPECT_LT(ResidentKilobytes(sim.pid()), kFloodMemoryBoundKiB);
    std::string drained = host.receiveUntilQuiet(500, 60000);
    EXPECT_GT(drained.size(), 0u);
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
}

} // namespace
