// The session start, the boot ROM's start sequence and the boot loader's packets.
#include "sim_host.h"
#include "support/sim_process.h"

#include <gtest/gtest.h>

namespace {

const std::string kStart = Bytes({0xA0, 0x0A, 0x50, 0x05});
const std::string kComplements = Bytes({0x5F, 0xF5, 0xAF, 0xFA});

class SimBoot : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeScratchDir();
        ASSERT_FALSE(dir_.empty());
        trace_ = dir_ + "/trace.txt";
    }
    void TearDown() override { RemoveTree(dir_); }

    void start(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--trace", trace_};
        args.insert(args.end(), more.begin(), more.end());
        sim_ = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim_->ok()) << sim_->error();
        host_ = std::make_unique<HostPort>(sim_->path());
        ASSERT_TRUE(host_->ok());
    }

    // The handshake as the host runs it: the session sentence, then the start bytes.
    void handshake() {
        const std::string session = Sentence("PZRV998,0,6636A000");
        ASSERT_TRUE(host_->send(session));
        ASSERT_EQ(host_->receive(session.size(), 2000), session);
        ASSERT_TRUE(host_->send(kStart));
        ASSERT_EQ(HexText(host_->receive(4, 2000)), HexText(kComplements));
    }

    // Sends a packet and expects exactly its echo.
    void echoed(const std::string &packet) {
        ASSERT_TRUE(host_->send(packet));
        EXPECT_EQ(HexText(host_->receive(packet.size(), 2000)), HexText(packet));
    }

    std::string silence(int ms = 300) { return host_->receiveUntilQuiet(ms, ms * 4); }

    std::string dir_, trace_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<HostPort> host_;
};

TEST_F(SimBoot, SessionEchoIsOneWriteThenBootRomAnswersComplements) {
    start();
    handshake();
    // In the boot loader the application's sentences get no answer.
    ASSERT_TRUE(host_->send(Sentence("PZRV997")));
    EXPECT_EQ(silence(), "");

    sim_->stop();
    const std::string session = Sentence("PZRV998,0,6636A000");
    bool sawEcho = false;
    int complements = 0;
    for (const TraceEntry &e : ReadTrace(trace_)) {
        if (e.direction == "sim>" && e.bytes == session)
            sawEcho = true;
        if (e.direction == "sim>" && e.bytes.size() == 1)
            ++complements;
    }
    EXPECT_TRUE(sawEcho) << "the echo of the session sentence must be a single write";
    // Byte by byte, as the boot ROM answers.
    EXPECT_EQ(complements, 4);
}

TEST_F(SimBoot, StartSequenceByteByByteAndAfterAWrongByte) {
    start();
    const std::string session = Sentence("PZRV998,0,00000001");
    ASSERT_TRUE(host_->send(session));
    ASSERT_EQ(host_->receive(session.size(), 2000), session);
    // A wrong second byte: the first gets its complement, the wrong one nothing.
    ASSERT_TRUE(host_->send(Bytes({0xA0, 0x0B})));
    EXPECT_EQ(HexText(host_->receiveUntilQuiet(200, 1000)), "5F");
    for (char c : kStart) {
        ASSERT_TRUE(host_->send(std::string(1, c)));
        EXPECT_EQ(HexText(host_->receive(1, 2000)), HexText(std::string(1, static_cast<char>(~c))));
    }
    echoed(Packet(0xA8, 0x08001400, 1));
}

TEST_F(SimBoot, WriteJumpToAgentReadBackJumpToApplication) {
    start();
    handshake();
    std::string agent;
    for (int i = 0; i < 1015; ++i)
        agent += static_cast<char>(i * 13 + 1);
    echoed(Packet(0xA1, 0x20000000, 1015, agent));
    std::string flash = "APPLICATION IMAGE";
    echoed(Packet(0xA1, 0x08001400, static_cast<uint32_t>(flash.size()), flash));

    // The boot loader itself echoes a read request but sends no data.
    echoed(Packet(0xA5, 0x08001400, 17));
    EXPECT_EQ(silence(), "");

    echoed(Packet(0xA8, 0x20000000, 1));
    std::string read = Packet(0xA5, 0x20000000, 1015);
    ASSERT_TRUE(host_->send(read));
    EXPECT_EQ(HexText(host_->receive(9, 2000)), HexText(read));
    EXPECT_EQ(host_->receive(1015, 3000), agent);
    read = Packet(0xA5, 0x08001400, 17);
    ASSERT_TRUE(host_->send(read));
    EXPECT_EQ(host_->receive(9 + 17, 3000), read + flash);
    // Memory nobody wrote reads as erased flash.
    read = Packet(0xA5, 0x09000000, 4);
    ASSERT_TRUE(host_->send(read));
    EXPECT_EQ(host_->receive(13, 3000), read + std::string(4, '\xFF'));

    echoed(Packet(0xA8, 0x08001400, 1));
    std::string body;
    EXPECT_TRUE(CheckedBody(host_->ask("PZRV997"), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");

    // The echo of a read request goes out alone, the data after a pause.
    sim_->stop();
    std::vector<TraceEntry> trace = ReadTrace(trace_);
    bool checked = false;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].direction == "sim>" && trace[i].bytes == Packet(0xA5, 0x20000000, 1015)) {
            size_t j = i + 1;
            while (j < trace.size() && trace[j].direction != "sim>")
                ++j;
            ASSERT_LT(j, trace.size());
            EXPECT_EQ(trace[j].bytes.substr(0, 10), agent.substr(0, 10));
            EXPECT_GE(trace[j].seconds - trace[i].seconds, 0.005);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
}

TEST_F(SimBoot, JumpElsewhereStaysInTheBootLoader) {
    start();
    handshake();
    echoed(Packet(0xA8, 0x12345678, 1));
    ASSERT_TRUE(host_->send(Sentence("PZRV997")));
    EXPECT_EQ(silence(), "");
    echoed(Packet(0xA1, 0x20000000, 1, "x"));
}

TEST_F(SimBoot, BrokenPacketsAndGarbageAreSkipped) {
    start({"--packet-timeout", "200"});
    handshake();
    // Garbage, a write longer than any host can send, a jump with a wrong length.
    ASSERT_TRUE(host_->send(Bytes({0x00, 0x13, 0x7F, 0x24, 0xFF})));
    ASSERT_TRUE(host_->send(Packet(0xA1, 0, 5000)));
    ASSERT_TRUE(host_->send(Packet(0xA8, 0x08001400, 2)));
    echoed(Packet(0xA1, 0x20000000, 3, "abc"));

    // Half a packet, then silence: it is forgotten, and the next packet stands alone.
    ASSERT_TRUE(host_->send(Packet(0xA1, 0x20000000, 8).substr(0, 5)));
    EXPECT_EQ(silence(500), "");
    echoed(Packet(0xA1, 0x20000010, 2, "zz"));

    // A new start sequence restarts the boot loader.
    ASSERT_TRUE(host_->send(kStart));
    EXPECT_EQ(HexText(host_->receive(4, 2000)), HexText(kComplements));
    echoed(Packet(0xA8, 0x08001400, 1));
    std::string body;
    EXPECT_TRUE(CheckedBody(host_->ask("PMTK000"), &body));
}

TEST_F(SimBoot, BootRomStartsTheApplicationWithoutStartSequence) {
    start({"--boot-rom-timeout", "300"});
    const std::string session = Sentence("PZRV998,0,00000001");
    ASSERT_TRUE(host_->send(session));
    ASSERT_EQ(host_->receive(session.size(), 2000), session);
    ASSERT_TRUE(host_->send(Sentence("PZRV997")));
    EXPECT_EQ(silence(150), ""); // still the boot ROM
    usleep(400 * 1000);
    std::string body;
    EXPECT_TRUE(CheckedBody(host_->ask("PZRV997"), &body));
    EXPECT_EQ(body, "PZRV997,0,M22,ZS0000001,ZENTRAV");
}

TEST_F(SimBoot, StartBytesInTheApplicationAreIgnored) {
    start();
    ASSERT_TRUE(host_->send(kStart));
    EXPECT_EQ(silence(), "");
    std::string body;
    EXPECT_TRUE(CheckedBody(host_->ask("PZRV997"), &body));
}

} // namespace
