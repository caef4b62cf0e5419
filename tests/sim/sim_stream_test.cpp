// The record area as the device streams it: logger data lines, and the generated rounds.
#include "sim_host.h"
#include "support/sim_process.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

struct StreamLine {
    std::string prefix;
    uint32_t address;
    std::string data;
};

// Asks for the recorded length, then streams it; every line must be a checked logger
// data sentence.
struct Download {
    uint32_t recordedLength = 0;
    std::vector<StreamLine> lines;
    std::string bytes;
};

uint32_t AskLength(HostPort &host) {
    std::string body;
    EXPECT_TRUE(CheckedBody(host.ask("PZRV182,2,8"), &body));
    size_t comma = body.rfind(',');
    return static_cast<uint32_t>(std::stoul(body.substr(comma + 1), nullptr, 16));
}

std::vector<StreamLine> Stream(HostPort &host, const std::string &command) {
    EXPECT_TRUE(host.send(Sentence(command)));
    std::vector<StreamLine> out;
    for (const std::string &line : Lines(host.receiveUntilQuiet(500, 30000))) {
        std::string body;
        EXPECT_TRUE(CheckedBody(line, &body)) << line;
        StreamLine s;
        // "PMTK182,8," address (8 digits) "," data
        if (body.size() < 20) {
            ADD_FAILURE() << "short line " << line;
            continue;
        }
        s.prefix = body.substr(0, 10);
        EXPECT_EQ(body[18], ',') << body;
        s.address = static_cast<uint32_t>(std::stoul(body.substr(10, 8), nullptr, 16));
        std::string hex = body.substr(19);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        s.data = FromHex(hex);
        out.push_back(s);
    }
    return out;
}

Download DownloadAll(HostPort &host) {
    Download d;
    d.recordedLength = AskLength(host);
    char command[64];
    std::snprintf(command, sizeof command, "PZRV182,7,00400000,%x", d.recordedLength);
    d.lines = Stream(host, command);
    for (const StreamLine &l : d.lines)
        d.bytes += l.data;
    return d;
}

template <typename T> T At(const std::string &bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

TEST(SimStream, GeneratedRoundsStreamAsLoggerDataLines) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    Download d = DownloadAll(host);

    ASSERT_GT(d.recordedLength, 24u * 18 * 3);
    EXPECT_EQ(d.recordedLength % 24, 0u);
    EXPECT_EQ(d.bytes.size(), d.recordedLength);
    uint32_t expectAddress = 0x00400000;
    for (size_t i = 0; i < d.lines.size(); ++i) {
        EXPECT_EQ(d.lines[i].prefix, "PMTK182,8,");
        EXPECT_EQ(d.lines[i].address, expectAddress);
        if (i + 1 < d.lines.size()) {
            EXPECT_EQ(d.lines[i].data.size(), 256u);
        }
        expectAddress += static_cast<uint32_t>(d.lines[i].data.size());
    }
    // The marker entry ends the set: 24 bytes of erased flash.
    EXPECT_EQ(d.bytes.substr(d.bytes.size() - 24), std::string(24, '\xFF'));

    // Entries: times in order, 18 holes per round, strokes counted up, near a course.
    int32_t lastTime = 0;
    int rounds = 0, lastHole = 0;
    std::set<int32_t> courses;
    for (size_t at = 0; at + 24 < d.bytes.size(); at += 24) {
        int32_t time = At<int32_t>(d.bytes, at);
        float lat = At<float>(d.bytes, at + 4), lon = At<float>(d.bytes, at + 8);
        uint8_t hole = static_cast<uint8_t>(d.bytes[at + 20]);
        uint8_t seq = static_cast<uint8_t>(d.bytes[at + 21]);
        EXPECT_GT(time, lastTime);
        lastTime = time;
        EXPECT_GE(hole, 1);
        EXPECT_LE(hole, 18);
        EXPECT_GE(seq, 1);
        EXPECT_TRUE(lat > -90 && lat < 90 && lon > -180 && lon < 180);
        EXPECT_LE(static_cast<uint8_t>(d.bytes[at + 12]), 1);
        courses.insert(At<int32_t>(d.bytes, at + 16));
        if (hole == 1 && seq == 1)
            ++rounds;
        EXPECT_TRUE(hole == lastHole || hole == lastHole + 1 || (hole == 1 && lastHole == 18));
        lastHole = hole;
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(courses.size(), 1u) << "all rounds on one course";
}

// The course lies in California: every round tees off between 08:00 and 09:30 there, on
// Pacific daylight time until 2024-11-03 and on standard time after it; every stroke,
// the first of each hole too, has a fix.
TEST(SimStream, RoundsTeeOffInTheCoursesMorningAndEveryStrokeHasAFix) {
    std::string dir = MakeScratchDir();
    SimProcess sim({"--export-records", dir + "/r.bin", "--rounds", "250"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string bytes = ReadFile(dir + "/r.bin");
    const int32_t firstDay = 19847;     // 2024-05-04
    const int32_t standardTime = 20030; // 2024-11-03
    int round = 0;
    for (size_t at = 0; at + 24 < bytes.size(); at += 24) {
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 12]), 1) << "entry " << at / 24;
        if (bytes[at + 20] != 1 || bytes[at + 21] != 1)
            continue;
        int32_t time = At<int32_t>(bytes, at);
        int32_t day = time / 86400;
        EXPECT_EQ(day, firstDay + round) << "one round a day";
        int32_t offset = day < standardTime ? -7 * 3600 : -8 * 3600;
        int32_t local = time % 86400 + offset;
        EXPECT_GE(local, 8 * 3600) << "round " << round;
        EXPECT_LE(local, 9 * 3600 + 1800) << "round " << round;
        ++round;
    }
    EXPECT_EQ(round, 250);
    RemoveTree(dir);
}

TEST(SimStream, SameSeedSameRoundsOtherSeedOthers) {
    std::string dir = MakeScratchDir();
    SimProcess a({"--export-records", dir + "/a.bin", "--rounds", "2"});
    SimProcess b({"--export-records", dir + "/b.bin", "--rounds", "2"});
    SimProcess c({"--export-records", dir + "/c.bin", "--rounds", "2", "--seed", "7"});
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    std::string ra = ReadFile(dir + "/a.bin");
    EXPECT_FALSE(ra.empty());
    EXPECT_EQ(ra, ReadFile(dir + "/b.bin"));
    EXPECT_NE(ra, ReadFile(dir + "/c.bin"));

    // The exported records are what the stream gives.
    HostPort host(a.path());
    EXPECT_EQ(DownloadAll(host).bytes, ra);
    RemoveTree(dir);
}

TEST(SimStream, RecordsFileLineSizeAndPrefix) {
    std::string dir = MakeScratchDir();
    std::string records;
    for (int i = 0; i < 1000; ++i)
        records += static_cast<char>(i * 7);
    WriteFile(dir + "/r.bin", records);
    SimProcess sim(
        {"--records", dir + "/r.bin", "--bytes-per-line", "100", "--logger-prefix", "PZRV"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    Download d = DownloadAll(host);
    EXPECT_EQ(d.recordedLength, 1000u);
    EXPECT_EQ(d.bytes, records);
    ASSERT_EQ(d.lines.size(), 10u);
    EXPECT_EQ(d.lines[0].prefix, "PZRV182,8,");
    EXPECT_EQ(d.lines[9].address, 0x00400000u + 900);
    RemoveTree(dir);
}

TEST(SimStream, LongestLinesAndPartialRequests) {
    std::string dir = MakeScratchDir();
    std::string records(5000, '\x5A');
    WriteFile(dir + "/r.bin", records);
    SimProcess sim({"--records", dir + "/r.bin", "--bytes-per-line", "2048"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    std::vector<StreamLine> lines = Stream(host, "PZRV182,7,00400000,1388");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].data.size(), 2048u);
    EXPECT_EQ(lines[2].data.size(), 5000u - 4096);

    // From the middle of the area, and more than it holds: cut at the end of the area.
    lines = Stream(host, "PZRV182,7,00401000,10");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].address, 0x00401000u);
    EXPECT_EQ(lines[0].data, std::string(16, '\x5A'));
    lines = Stream(host, "PZRV182,7,007FFF00,100000");
    size_t total = 0;
    for (auto &l : lines)
        total += l.data.size();
    EXPECT_EQ(total, 256u);
    // A zero length streams nothing.
    EXPECT_TRUE(Stream(host, "PZRV182,7,00400000,0").empty());
    RemoveTree(dir);
}

TEST(SimStream, EmptyRecordsAndReportedLengthOverride) {
    std::string dir = MakeScratchDir();
    WriteFile(dir + "/empty.bin", "");
    SimProcess empty({"--records", dir + "/empty.bin"});
    SimProcess lying({"--records", dir + "/empty.bin", "--recorded-length", "0x2A000"});
    ASSERT_TRUE(empty.ok() && lying.ok());
    HostPort a(empty.path()), b(lying.path());
    EXPECT_EQ(AskLength(a), 0u);
    EXPECT_EQ(AskLength(b), 0x2A000u);
    RemoveTree(dir);
}

TEST(SimStream, NextCommandEndsTheStream) {
    std::string dir = MakeScratchDir();
    WriteFile(dir + "/r.bin", std::string(40000, '\x01'));
    // Slow enough that the stream is still going when the host speaks again.
    SimProcess sim({"--records", dir + "/r.bin", "--baud", "115200"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,9c40")));
    std::string first = host.receiveLine(5000);
    ASSERT_TRUE(CheckedBody(first)) << first;
    ASSERT_TRUE(host.send(Sentence("PZRV997")));
    std::vector<std::string> after = Lines(host.receiveUntilQuiet(500, 10000));
    ASSERT_FALSE(after.empty());
    // At most the line already on its way, then the answer, and nothing after it.
    std::string body;
    EXPECT_TRUE(CheckedBody(after.back(), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
    EXPECT_LE(after.size(), 3u);
    RemoveTree(dir);
}

TEST(SimStream, BaudPacesTheStream) {
    std::string dir = MakeScratchDir();
    WriteFile(dir + "/r.bin", std::string(2048, '\x02'));
    SimProcess sim({"--records", dir + "/r.bin", "--baud", "57600"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    HostPort host(sim.path());
    double start = NowMs();
    ASSERT_TRUE(host.send(Sentence("PZRV182,7,00400000,800")));
    std::string all;
    while (all.size() < 8 * 537) {
        std::string part = host.receive(8 * 537 - all.size(), 10000);
        if (part.empty())
            break;
        all += part;
    }
    double elapsed = NowMs() - start;
    ASSERT_EQ(all.size(), 8u * 537); // 8 lines of 20 + 512 + 5 characters
    double physical = all.size() * 10 * 1000.0 / 57600;
    EXPECT_GE(elapsed, physical * 0.97);
    RemoveTree(dir);
}

} // namespace
