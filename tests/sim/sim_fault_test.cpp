// The line faults a host can be tested against, and the periodic NMEA output.
#include "sim_host.h"
#include "support/sim_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zentrav_test::RandomBytes;

const char kIdentity[] = "PZRV997,0,M22,ZS0000001,ZENTRAV";

std::unique_ptr<SimProcess> Start(std::vector<std::string> args) {
    auto sim = std::make_unique<SimProcess>(std::move(args));
    EXPECT_TRUE(sim->ok()) << sim->error();
    return sim;
}

TEST(SimFault, DropOnlyTheFirstReply) {
    auto sim = Start({"--fault", "drop,nth=1"});
    HostPort host(sim->path());
    EXPECT_EQ(host.ask("PZRV997", 500), "");
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, kIdentity);
}

TEST(SimFault, DropSelectedByTagAndRange) {
    auto sim = Start({"--fault", "drop,on=info+status,nth=2-3"});
    HostPort host(sim->path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV1600,2,003FB000"), &body)); // info 1: sent
    EXPECT_EQ(host.ask("PZRV182,2,8", 400), "");                      // status: 2nd match
    EXPECT_EQ(host.ask("PZRV1600,2,003FB000", 400), "");              // 3rd match
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));             // not selected
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));         // 4th: sent again
}

TEST(SimFault, CorruptChecksumOfSentencesAndLastByteOfEchoes) {
    auto sim = Start({"--fault", "corrupt,on=identity,nth=1", "--fault", "corrupt,on=A1"});
    HostPort host(sim->path());
    std::string line = host.ask("PZRV997");
    EXPECT_FALSE(CheckedBody(line));
    ASSERT_GT(line.size(), 5u);
    // Everything but the checksum digits is as it should be.
    std::string good = Sentence(kIdentity);
    EXPECT_EQ(line.substr(0, line.size() - 4), good.substr(0, good.size() - 4));
    EXPECT_NE(line, good);
    EXPECT_EQ(host.ask("PZRV997"), good);

    std::string session = Sentence("PZRV998,0,00000001");
    ASSERT_TRUE(host.send(session));
    ASSERT_EQ(host.receive(session.size(), 2000), session);
    ASSERT_TRUE(host.send(Bytes({0xA0, 0x0A, 0x50, 0x05})));
    ASSERT_EQ(host.receive(4, 2000).size(), 4u);
    std::string packet = Packet(0xA1, 0x20000000, 2, "ok");
    ASSERT_TRUE(host.send(packet));
    std::string echo = host.receive(packet.size(), 2000);
    ASSERT_EQ(echo.size(), packet.size());
    EXPECT_EQ(echo.substr(0, 10), packet.substr(0, 10));
    EXPECT_EQ(static_cast<uint8_t>(echo[10]), static_cast<uint8_t>(~'k'));
}

TEST(SimFault, SplitIntoOneByteWrites) {
    std::string dir = MakeScratchDir();
    auto sim = Start({"--fault", "split=1,on=identity", "--trace", dir + "/trace.txt"});
    HostPort host(sim->path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, kIdentity);
    EXPECT_TRUE(CheckedBody(host.ask("PMTK000"), &body));
    sim->stop();
    size_t single = 0, whole = 0;
    for (const TraceEntry &e : ReadTrace(dir + "/trace.txt")) {
        if (e.direction != "sim>")
            continue;
        if (e.bytes.size() == 1)
            ++single;
        if (e.bytes == Sentence("PMTK001,0,3"))
            ++whole; // not selected: one write
    }
    EXPECT_EQ(single, Sentence(kIdentity).size());
    EXPECT_EQ(whole, 1u);
    RemoveTree(dir);
}

TEST(SimFault, NoiseBeforeEachSentence) {
    auto sim = Start({"--fault", "noise=12"});
    HostPort host(sim->path());
    ASSERT_TRUE(host.send(Sentence("PZRV997")));
    std::string noise = host.receiveLine(2000);
    ASSERT_EQ(noise.size(), 14u);
    EXPECT_EQ(noise.find('$'), std::string::npos);
    EXPECT_EQ(noise.substr(12), "\r\n");
    std::string body;
    EXPECT_TRUE(CheckedBody(host.receiveLine(2000), &body));
    EXPECT_EQ(body, kIdentity);

    // Without the line end the noise runs into the sentence.
    auto raw = Start({"--fault", "noise=5,eol=0"});
    HostPort other(raw->path());
    std::string line = other.ask("PZRV997");
    ASSERT_EQ(line.size(), 5 + Sentence(kIdentity).size());
    EXPECT_EQ(line.substr(5), Sentence(kIdentity));
}

TEST(SimFault, RawNoiseAlsoBeforeBinaryReplies) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        auto sim = Start(
            {"--fault", std::string("noise=6,eol=0,on=session+start") + (raw ? ",raw=1" : "")});
        HostPort host(sim->path());
        std::string session = Sentence("PZRV998,0,00000001");
        ASSERT_TRUE(host.send(session));
        std::string echo = host.receive(6 + session.size(), 2000);
        ASSERT_EQ(echo.size(), 6 + session.size());
        EXPECT_EQ(echo.substr(6), session);
        // Each complement byte of the boot ROM is a reply of its own.
        ASSERT_TRUE(host.send(Bytes({0xA0, 0x0A, 0x50, 0x05})));
        std::string answer = host.receiveUntilQuiet(300, 3000);
        if (!raw) {
            EXPECT_EQ(answer, Bytes({0x5F, 0xF5, 0xAF, 0xFA}));
            continue;
        }
        ASSERT_EQ(answer.size(), 4u * 7);
        EXPECT_EQ(answer.substr(6, 1) + answer.substr(13, 1) + answer.substr(20, 1) +
                      answer.substr(27, 1),
                  Bytes({0x5F, 0xF5, 0xAF, 0xFA}));
        EXPECT_EQ(answer.find_first_of(std::string("$\r\n")), std::string::npos);
    }
}

TEST(SimFault, StreamStallsAfterExactlyNBytes) {
    auto sim = Start({"--fault", "stall=1000,on=stream"});
    HostPort host(sim->path());
    ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,1000")));
    EXPECT_EQ(host.receiveUntilQuiet(500, 5000).size(), 1000u);
    // The device still answers the next command.
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, kIdentity);
}

TEST(SimFault, StallForAWhileThenGoOn) {
    auto sim = Start({"--fault", "stall=600,on=stream,for=400"});
    HostPort host(sim->path());
    ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,400")));
    double start = NowMs();
    EXPECT_EQ(host.receive(600, 2000).size(), 600u);
    std::string rest = host.receiveUntilQuiet(800, 5000);
    EXPECT_GE(NowMs() - start, 390);
    // Four whole lines of 256 data bytes in the end.
    std::string all = std::string(600, ' ') + rest;
    EXPECT_EQ(all.size(), 4u * 537);
    std::vector<std::string> lines = Lines(rest);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(CheckedBody(lines.back()));
}

TEST(SimFault, HangupAfterNBytesThenANewTerminal) {
    std::string dir = MakeScratchDir();
    std::string link = dir + "/ttyM22";
    auto sim = Start({"--fault", "hangup=10,on=identity,nth=1", "--link", link});
    std::string first = sim->path();
    {
        HostPort host(first);
        ASSERT_TRUE(host.send(Sentence("PZRV997")));
        std::string got = host.receiveUntilQuiet(300, 3000);
        EXPECT_EQ(got, Sentence(kIdentity).substr(0, 10));
        EXPECT_TRUE(host.hungUp());
    }
    std::string second = sim->waitForNewPath(5000);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(sim->currentPath(), second);
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(second, target);
    HostPort host(second);
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997"), &body));
    EXPECT_EQ(body, kIdentity);
    sim->stop();
    RemoveTree(dir);
}

TEST(SimFault, HangupInAStreamThenTheDeviceAnswersAgain) {
    auto sim = Start({"--fault", "hangup=100,on=stream"});
    {
        HostPort host(sim->path());
        ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,100")));
        EXPECT_EQ(host.receiveUntilQuiet(300, 3000).size(), 100u);
        EXPECT_TRUE(host.hungUp());
    }
    std::string second = sim->waitForNewPath(5000);
    ASSERT_FALSE(second.empty());
    HostPort host(second);
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
}

// damage and lose act on single lines of a stream, counted within each stream; change
// makes the records other ones once the stream is over.
TEST(SimFault, DamagedLostAndChangedStreamLines) {
    std::string dir = MakeScratchDir();
    ASSERT_TRUE(WriteFile(dir + "/r.bin", RandomBytes(5 * 16, 15)));
    auto sim = Start({"--records", dir + "/r.bin", "--bytes-per-line", "16", "--fault",
                      "damage=2,on=stream,nth=1", "--fault", "lose=4,on=stream,nth=1", "--fault",
                      "change,on=stream,nth=1"});
    HostPort host(sim->path());
    auto stream = [&] {
        EXPECT_TRUE(host.send(Sentence("PZRV182,7,00400000,50")));
        return Lines(host.receiveUntilQuiet(300, 5000));
    };
    const std::vector<std::string> first = stream();
    const std::vector<std::string> second = stream();
    ASSERT_EQ(second.size(), 5u);
    ASSERT_EQ(first.size(), 4u);
    // Line 2 is the line it was with one character of its data changed, checksum digits
    // and all kept, so they no longer hold.
    const std::string records = RandomBytes(5 * 16, 15);
    const std::string original = Sentence("PMTK182,8,00400010," + HexText(records.substr(16, 16)));
    std::string body;
    EXPECT_TRUE(CheckedBody(first[0]));
    EXPECT_FALSE(CheckedBody(first[1]));
    ASSERT_EQ(first[1].size(), original.size());
    size_t differ = 0;
    for (size_t i = 0; i < original.size(); ++i)
        differ += first[1][i] != original[i] ? 1 : 0;
    EXPECT_EQ(differ, 1u) << first[1];
    // Line 4 is left out: the first stream goes on with line 5.
    EXPECT_TRUE(CheckedBody(first[3], &body));
    EXPECT_EQ(body.substr(10, 8), "00400040");
    // The second stream, after the change, is whole and carries the complemented bytes.
    std::string bytes;
    for (const std::string &line : second) {
        ASSERT_TRUE(CheckedBody(line, &body)) << line;
        bytes += FromHex(body.substr(19));
    }
    std::string complemented = records;
    for (char &c : complemented)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    EXPECT_EQ(bytes, complemented);
}

TEST(SimFault, LateReply) {
    auto sim = Start({"--fault", "late=400,on=identity"});
    HostPort host(sim->path());
    double start = NowMs();
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV997", 5000), &body));
    EXPECT_GE(NowMs() - start, 390);
    start = NowMs();
    EXPECT_TRUE(CheckedBody(host.ask("PMTK000", 5000), &body));
    EXPECT_LT(NowMs() - start, 390) << "only the selected reply is late";
}

TEST(SimFault, NmeaOutputWithAFix) {
    auto sim = Start({"--nmea", "--nmea-quiet", "0"});
    HostPort host(sim->path());
    std::string text = host.receiveUntilQuiet(1500, 4000);
    bool rmc = false, gsa = false, gsv = false;
    for (const std::string &line : Lines(text)) {
        std::string body;
        ASSERT_TRUE(CheckedBody(line, &body)) << line;
        if (body.rfind("GPRMC,", 0) == 0) {
            rmc = true;
            EXPECT_EQ(body.substr(16, 3), ",A,") << body;
        }
        gsa |= body.rfind("GPGSA,A,3,", 0) == 0;
        gsv |= body.rfind("GPGSV,2,", 0) == 0;
    }
    EXPECT_TRUE(rmc && gsa && gsv) << text;
}

TEST(SimFault, NmeaWithoutFixAndQuietWhileTheHostTalks) {
    auto sim = Start({"--nmea", "--nmea-status", "V", "--nmea-quiet", "3000"});
    HostPort host(sim->path());
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PMTK000"), &body));
    EXPECT_EQ(host.receiveUntilQuiet(1500, 2500), "");
    auto lost = Start({"--nmea", "--nmea-status", "V", "--nmea-quiet", "0"});
    HostPort other(lost->path());
    std::string line = other.receiveLine(3000);
    ASSERT_TRUE(CheckedBody(line, &body)) << line;
    EXPECT_EQ(body.substr(0, 6), "GPRMC,");
    EXPECT_EQ(body.substr(16, 3), ",V,") << body;
}

} // namespace
