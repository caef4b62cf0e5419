// Flash programming, download agent, memory read and sector erase through the exports,
// against a scripted boot loader that echoes packets and keeps what they wrote.
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "series_fixture.h"

namespace {

using FlashTest = DeviceTest;

constexpr uint32_t kApplicationHead = 0x080013F0;
constexpr uint32_t kAgentAddress = 0x20000000;

std::vector<uint32_t> ChunkSizes(uint32_t total) {
    std::vector<uint32_t> sizes;
    for (uint32_t left = total; left > 0; left -= left < 128 ? left : 128)
        sizes.push_back(left < 128 ? left : 128);
    return sizes;
}

struct Child {
    uint32_t address;
    std::string data;
    uint32_t checksumDelta = 0;
};

std::string Descriptor(const Child &child) {
    return Le32(child.address) + Le32(static_cast<uint32_t>(child.data.size())) +
           Le32(ByteSum(child.data) + child.checksumDelta) + Le32(0xDEADBEEF);
}

// An update file naming `children` in programming order; their bytes are stored in the
// file in reverse order, so only the offset table finds them. The last 160 bytes of the
// head hold junk that must never be used as descriptors.
std::string UpdateFile(const std::vector<Child> &children, uint32_t countOverride = UINT32_MAX) {
    std::string head(1184, '\xEE');
    head.replace(
        0, 4,
        Le32(countOverride != UINT32_MAX ? countOverride : static_cast<uint32_t>(children.size())));
    head.replace(4, 40, std::string(40, '\x33'));
    std::string body;
    std::vector<uint32_t> offsets(children.size());
    for (size_t i = children.size(); i-- > 0;) {
        offsets[i] = static_cast<uint32_t>(head.size() + body.size());
        body += Descriptor(children[i]) + children[i].data;
    }
    for (size_t i = 0; i < children.size(); ++i)
        head.replace(44 + 4 * i, 4, Le32(offsets[i]));
    return head + body;
}

TEST_F(FlashTest, UpdateFlashDataWritesEveryChildAtItsAddress) {
    const std::vector<Child> children = {
        {0x08020000, RandomBytes(300, 1)},
        {kApplicationHead, RandomBytes(1000, 2)},
        {0x08040000, RandomBytes(1, 3)},
    };
    ScratchDir dir;
    const std::string path = dir.file("update.bin");
    WriteFile(path, UpdateFile(children));
    BootLoaderLog log;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {2500}); });
    ASSERT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, path.c_str(), 0), API_SUCCESS);
    peer.join();

    // Only the child at the application head carries its descriptor.
    EXPECT_EQ(log.image.read(0x08020000, 300), children[0].data);
    EXPECT_FALSE(log.image.written(0x08020000 - 1));
    EXPECT_EQ(Hex(log.image.read(kApplicationHead, 16)), Hex(Descriptor(children[1])));
    EXPECT_EQ(log.image.read(kApplicationHead + 16, 1000), children[1].data);
    EXPECT_EQ(log.image.read(0x08040000, 1), children[2].data);
    EXPECT_EQ(log.image.size(), 300u + 1016u + 1u);

    ASSERT_EQ(log.packets.size(), 3u + 8u + 1u);
    EXPECT_EQ(Hex(log.packets[3].raw.substr(0, 9)),
              Hex(Bytes({0xA1, 0xF0, 0x13, 0x00, 0x08, 0x80, 0x00, 0x00, 0x00})));
    EXPECT_EQ(log.packets[10].length, 1016u - 7 * 128);
    std::vector<int> expected = ExpectedProgress(ChunkSizes(300), 300);
    for (int value : ExpectedProgress(ChunkSizes(1016), 1016))
        expected.push_back(value);
    expected.push_back(100);
    EXPECT_EQ(takeProgress(), expected);
}

TEST_F(FlashTest, ABadChildStopsTheUpdateBeforeAnyOfItsPackets) {
    struct Case {
        const char *name;
        bool pastTheEnd; // data cut by the end of the file, with a sum that counts EOF reads
    } cases[] = {{"checksum off by one", false}, {"data runs past the end", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Child> children = {{0x08020000, RandomBytes(200, 4)},
                                       {0x08030000, RandomBytes(100, 5)}};
        std::string file;
        if (c.pastTheEnd) {
            // The last child is stored first in the file; put it last by giving one child
            // only and cutting the file inside its data.
            children.resize(1);
            children[0].data = RandomBytes(100, 6);
            file = UpdateFile(children);
            file.resize(file.size() - 10);
            // Ten reads past the end add -1 each: a sum that the device format would accept.
            const std::string kept = children[0].data.substr(0, 90);
            std::string descriptor =
                Le32(0x08030000) + Le32(100) + Le32(ByteSum(kept) + 10 * 0xFFFFFFFFu) + Le32(0);
            file.replace(1184, 16, descriptor);
        } else {
            children[1].checksumDelta = 1;
            file = UpdateFile(children);
        }
        ScratchDir dir;
        const std::string path = dir.file("update.bin");
        WriteFile(path, file);
        BootLoaderLog log;
        peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {2000}); });
        EXPECT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, path.c_str(), 0),
                  WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR);
        peer.join();
        for (const Packet &packet : log.packets)
            EXPECT_LT(packet.address, 0x08030000u);
        if (!c.pastTheEnd) {
            EXPECT_EQ(log.image.read(0x08020000, 200), children[0].data);
        }
        takeProgress();
    }
}

// The update file the progress callback cuts, and where.
std::string g_cutPath;
long g_cutAt = -1;
void CutTheFileOnce(int) {
    if (g_cutAt >= 0 && truncate(g_cutPath.c_str(), g_cutAt) == 0)
        g_cutAt = -1;
}

TEST_F(FlashTest, AFileCutWhileTheFlashRunsNeverSendsBytesItDidNotHold) {
    // Children stored in programming order: child 0 (64 KiB) first, child 1 (500 bytes)
    // behind it. The file is cut at the first progress report, after child 0's first
    // chunk.
    const std::string data0 = RandomBytes(65536, 21), data1 = RandomBytes(500, 22);
    const Child child0{0x08020000, data0}, child1{0x08040000, data1};
    std::string head(1184, '\0');
    struct Case {
        const char *name;
        uint32_t children;
        long cutAt; // from the start of child 0's data
        int result;
    } cases[] = {
        // The bytes of child 0 were read before its first chunk went out: they are sent
        // whole and match the file as it was checked.
        {"inside the only child", 1, 2 * 128, API_SUCCESS},
        // Child 1 is gone by the time it is read: none of it is sent.
        {"inside the next child", 2, 65536 + 16 + 200,
         WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR},
        {"before the next child", 2, 65536, WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = head;
        file.replace(0, 4, Le32(c.children));
        file.replace(44, 4, Le32(1184));
        file.replace(48, 4, Le32(1184 + 16 + 65536));
        file += Descriptor(child0) + data0 + Descriptor(child1) + data1;
        ScratchDir dir;
        g_cutPath = dir.file("update.bin");
        WriteFile(g_cutPath, file);
        g_cutAt = 1184 + 16 + c.cutAt;
        RegisterCallback(CutTheFileOnce);
        BootLoaderLog log;
        peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {2000}); });
        EXPECT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, g_cutPath.c_str(), 0), c.result);
        peer.join();
        EXPECT_EQ(g_cutAt, -1) << "the file was not cut";
        // Every byte that reached the device is the file's byte as it was checked.
        EXPECT_EQ(log.image.read(0x08020000, 65536), data0);
        for (const Packet &packet : log.packets)
            EXPECT_LT(packet.address, 0x08040000u);
        EXPECT_EQ(log.packets.size(), 512u);
        RegisterCallback(nullptr);
    }
}

TEST_F(FlashTest, UnusableUpdateFilesAreRefusedBeforeAnythingIsSent) {
    ScratchDir dir;
    const std::vector<Child> eleven(11, Child{0x08020000, "x"});
    const std::vector<Child> ten(10, Child{0x08020000, "x"});
    struct Case {
        const char *name;
        std::string bytes;
        bool create;
        int result;
        size_t packets;
    } cases[] = {
        {"no such file", "", false, UpdateFlashData_OPEN_FILE_FAIL, 0},
        {"shorter than its head", UpdateFile({}).substr(0, 1183), true,
         UpdateFlashData_OPEN_FILE_FAIL, 0},
        {"eleven children", UpdateFile(eleven), true, UpdateFlashData_OPEN_FILE_FAIL, 0},
        {"no children", UpdateFile({}), true, API_SUCCESS, 0},
        {"ten children", UpdateFile(ten), true, API_SUCCESS, 10},
        {"a child beyond the end", UpdateFile({}, 1), true,
         WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bin");
        if (c.create)
            WriteFile(path, c.bytes);
        BootLoaderLog log;
        peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1000}); });
        EXPECT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, path.c_str(), 0), c.result);
        peer.join();
        EXPECT_EQ(log.packets.size(), c.packets);
        takeProgress();
    }
}

TEST_F(FlashTest, AnUnechoedChunkEndsTheWriteWithATimeOut) {
    ScratchDir dir;
    const std::string path = dir.file("update.bin");
    WriteFile(path, UpdateFile({{0x08020000, RandomBytes(1000, 7)}}));
    BootLoaderLog log;
    BootLoaderOptions options;
    options.idleMs = 4000; // longer than the chunk's quiet time, to see any later packet
    options.silentFrom = 1;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, options); });
    EXPECT_EQ(UpdateFlashData(kSlot, &handle, 0, 0, path.c_str(), 0), SEND_PACKAGE_TIME_OUT);
    peer.requestStop();
    peer.join();
    EXPECT_EQ(log.packets.size(), 2u);
    EXPECT_EQ(takeProgress(), std::vector<int>{12});
}

std::string AgentFile(const std::string &program) {
    return std::string(1040, '\x11') + program;
}

TEST_F(FlashTest, SetDldaLoadsExactlyTheProgramBehindTheHead) {
    const std::string program = RandomBytes(300, 8);
    ScratchDir dir;
    const std::string path = dir.file("DlDa.bin");
    WriteFile(path, AgentFile(program));
    BootLoaderLog log;
    peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1500}); });
    ASSERT_EQ(SetDlda(kSlot, handle, 0, path.c_str()), API_SUCCESS);
    peer.join();

    ASSERT_EQ(log.packets.size(), 3u);
    const uint32_t sizes[] = {128, 128, 44};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.packets[i].address, kAgentAddress + 128 * i);
        EXPECT_EQ(log.packets[i].length, sizes[i]);
    }
    EXPECT_EQ(Hex(log.packets[1].raw.substr(0, 9)),
              Hex(Bytes({0xA1, 0x80, 0x00, 0x00, 0x20, 0x80, 0x00, 0x00, 0x00})));
    EXPECT_EQ(log.image.read(kAgentAddress, 300), program);
    EXPECT_EQ(log.image.size(), 300u);
    EXPECT_EQ(peer.receivedTotal(), 300u + 3 * 9);
    EXPECT_EQ(takeProgress(), (std::vector<int>{42, 85, 100}));
}

TEST_F(FlashTest, SetDldaRefusesAnAgentItCannotUse) {
    ScratchDir dir;
    struct Case {
        const char *name;
        std::string bytes;
        bool create;
        mode_t mode;
    } cases[] = {
        {"missing", "", false, 0600},
        {"shorter than its head", std::string(500, '\x11'), true, 0600},
        {"only its head", std::string(1040, '\x11'), true, 0600},
        {"read-only", AgentFile("program"), true, 0400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The superuser may open a read-only file for writing.
        if (c.mode == 0400 && geteuid() == 0)
            continue;
        const std::string path = dir.file(c.name);
        if (c.create) {
            WriteFile(path, c.bytes);
            chmod(path.c_str(), c.mode);
        }
        EXPECT_EQ(SetDlda(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    }
    EXPECT_EQ(peer.receiveFor(200), "");
    EXPECT_TRUE(takeProgress().empty());
}

// A ReadData session: handshake, agent, jump to it, read request, raw data, jump back.
class ReadDataTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        agentPath = dir.file("DlDa.bin");
        WriteFile(agentPath, AgentFile(agent));
        setenv("ZENTRAV_DLDA", agentPath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZENTRAV_DLDA");
        DeviceTest::TearDown();
    }
    void serve(const BootLoaderOptions &options) {
        peer.runScript([this, options](PtyPeer &p) {
            sessionStart = ServeHandshake(p, true);
            ServeBootLoader(p, log, options);
        });
    }

    ScratchDir dir;
    std::string agentPath;
    const std::string agent = RandomBytes(200, 9);
    std::string sessionStart;
    BootLoaderLog log;
};

TEST_F(ReadDataTest, TheFileHoldsTheMemoryRead) {
    for (uint32_t length : {256u, 40000u}) {
        SCOPED_TRACE(length);
        log = BootLoaderLog{};
        const std::string memory = RandomBytes(length, length);
        log.image.write(0x00400000, memory);
        serve({2500});
        const std::string path = dir.file("memory.bin");
        ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, length, path.c_str()), API_SUCCESS);
        peer.join();
        EXPECT_EQ(ReadFile(path), memory);

        ASSERT_EQ(log.packets.size(), 2u + 3u);
        EXPECT_EQ(log.image.read(kAgentAddress, 200), agent);
        EXPECT_EQ(Hex(log.packets[2].raw),
                  Hex(Bytes({0xA8, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x00})));
        EXPECT_EQ(Hex(log.packets[3].raw),
                  Hex(Bytes({0xA5, 0x00, 0x00, 0x40, 0x00}) + Le32(length)));
        EXPECT_EQ(Hex(log.packets[4].raw),
                  Hex(Bytes({0xA8, 0x00, 0x14, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00})));
        EXPECT_TRUE(log.jumpedToApplication);
        EXPECT_EQ(sessionStart.compare(0, 11, "$PZRV998,0,"), 0);
        takeProgress();
    }
}

TEST_F(ReadDataTest, AStalledOrOverlongStreamTimesOutKeepingWhatCame) {
    const std::string memory = RandomBytes(1000, 10);
    for (size_t sent : {600u, 1100u}) {
        SCOPED_TRACE(sent);
        log = BootLoaderLog{};
        BootLoaderOptions options{2500};
        options.useReadReply = true;
        options.readReply = RandomBytes(sent, 11);
        serve(options);
        const std::string path = dir.file("memory.bin");
        EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 1000, path.c_str()),
                  SEND_PACKAGE_TIME_OUT);
        peer.join();
        EXPECT_EQ(ReadFile(path), options.readReply);
        // The device is sent back to its application all the same.
        EXPECT_TRUE(log.jumpedToApplication);
        ASSERT_EQ(log.packets.size(), 5u);
        EXPECT_EQ(log.packets[3].command, 0xA5);
        takeProgress();
    }
}

TEST_F(ReadDataTest, AFailingStepEndsTheReadWithItsCodeAndSendsTheDeviceBack) {
    // The 200-byte agent goes out as packets 0 and 1, the jump to it is packet 2 and the
    // read request packet 3.
    struct Case {
        const char *name;
        bool answerStart;
        size_t silentAt;
        int result;
        size_t packets; // up to and including the failing one
    } cases[] = {
        {"start bytes not answered", false, SIZE_MAX, API_FAIL, 0},
        {"agent chunk not echoed", true, 1, SEND_PACKAGE_TIME_OUT, 2},
        {"jump to the agent not echoed", true, 2, API_FAIL, 3},
        {"read request not echoed", true, 3, SEND_PACKAGE_TIME_OUT, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log = BootLoaderLog{};
        BootLoaderOptions options{4000}; // longer than any wait of the host, to see a stray packet
        options.silentAt = c.silentAt;
        peer.runScript([&](PtyPeer &p) {
            if (c.answerStart) {
                ServeHandshake(p, true);
            } else {
                p.send(p.receiveLine(5000));
                p.receive(4, 5000);
            }
            ServeBootLoader(p, log, options);
        });
        const std::string path = dir.file("memory.bin");
        WriteFile(path, "older content");
        EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 16, path.c_str()), c.result);
        peer.join();
        if (c.answerStart) {
            // Nothing of the read follows the failing step, only the jump back to the
            // application: the device is not left in its boot loader or agent.
            ASSERT_EQ(log.packets.size(), c.packets + 1);
            EXPECT_EQ(Hex(log.packets.back().raw),
                      Hex(Bytes({0xA8, 0x00, 0x14, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00})));
            EXPECT_TRUE(log.jumpedToApplication);
        } else {
            // No handshake, no session to end.
            EXPECT_TRUE(log.packets.empty());
        }
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(ReadFile(path), "");
        takeProgress();
    }
}

TEST_F(ReadDataTest, EchoAndDataInOneWriteGiveTheExactMemory) {
    for (uint32_t length : {1u, 256u, 40000u}) {
        SCOPED_TRACE(length);
        log = BootLoaderLog{};
        const std::string memory = RandomBytes(length, length + 7);
        log.image.write(0x00400000, memory);
        BootLoaderOptions options{2500};
        options.readEchoWithData = true;
        serve(options);
        const std::string path = dir.file("memory.bin");
        ASSERT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, length, path.c_str()), API_SUCCESS);
        peer.join();
        EXPECT_EQ(Hex(ReadFile(path)), Hex(memory));
        EXPECT_TRUE(log.jumpedToApplication);
        takeProgress();
    }
}

TEST_F(ReadDataTest, AnEchoThatDiffersIsNoEchoWhateverFollowsIt) {
    // The length field of the echo is off by one; the data behind it in the same write
    // must not be taken for memory.
    for (bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "data in the same write" : "echo alone");
        log = BootLoaderLog{};
        log.image.write(0x00400000, RandomBytes(16, 12));
        BootLoaderOptions options{2500};
        options.readEcho = Bytes({0xA5, 0x00, 0x00, 0x40, 0x00}) + Le32(17);
        options.readEchoWithData = withData;
        serve(options);
        const std::string path = dir.file("memory.bin");
        EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 16, path.c_str()), SEND_PACKAGE_TIME_OUT);
        peer.join();
        EXPECT_EQ(ReadFile(path), "");
        EXPECT_TRUE(log.jumpedToApplication);
    }
}

TEST_F(ReadDataTest, AFileThatCannotBeCreatedStopsBeforeTheHandshake) {
    EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 16, dir.file("no/such/file").c_str()),
              FILE_NOT_EXIST);
    EXPECT_EQ(peer.receiveFor(200), "");
}

TEST_F(ReadDataTest, AnUnusableAgentStopsTheReadBeforeAnythingIsSent) {
    struct Case {
        const char *name;
        bool create;
        std::string bytes;
    } cases[] = {
        {"missing", false, ""},
        {"only its head", true, std::string(1040, '\x11')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string agentAt = dir.file(std::string("agent-") + c.name);
        if (c.create)
            WriteFile(agentAt, c.bytes);
        setenv("ZENTRAV_DLDA", agentAt.c_str(), 1);
        const std::string path = dir.file("memory.bin");
        WriteFile(path, "older content");
        EXPECT_EQ(ReadData(kSlot, &handle, 0, 0x00400000, 16, path.c_str()), FILE_NOT_EXIST);
        // No session was started, and the user's file is as it was.
        EXPECT_EQ(peer.receiveFor(300), "");
        EXPECT_EQ(ReadFile(path), "older content");
    }
}

TEST_F(FlashTest, ClearFlash4KRunsASessionThenErasesInTheApplication) {
    struct Case {
        const char *status;
        int result;
    } cases[] = {{"1", API_SUCCESS}, {"0", ClearFlash_FAIL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        std::string jump, erase;
        double pause = 0;
        peer.runScript([&](PtyPeer &p) {
            ServeHandshake(p, true);
            jump = p.receive(9, 5000);
            p.send(jump);
            double echoed = MonotonicMilliseconds();
            erase = p.receiveLine(5000);
            pause = MonotonicMilliseconds() - echoed;
            p.send(Sentence(std::string("PZRV1600,0,0003F000,") + c.status));
        });
        EXPECT_EQ(ClearFlash4K(kSlot, handle, 0, 0x3F000, 0), c.result);
        peer.join();
        EXPECT_EQ(Hex(jump), Hex(Bytes({0xA8, 0x00, 0x14, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00})));
        EXPECT_EQ(erase, Sentence("PZRV1600,0,0003F000"));
        // The application gets a moment after the jump before the erase reaches it.
        EXPECT_GE(pause, 95);
    }
}

TEST_F(FlashTest, ClearFlash4KPassesOnAFailedHandshakeOrJump) {
    for (bool answerStart : {false, true}) {
        SCOPED_TRACE(answerStart ? "jump not echoed" : "start bytes not answered");
        std::string jump;
        peer.runScript([&](PtyPeer &p) {
            p.send(p.receiveLine(5000));
            p.receive(4, 5000);
            if (answerStart) {
                p.send(Bytes({0x5F, 0xF5, 0xAF, 0xFA}));
                jump = p.receive(9, 5000);
            }
        });
        EXPECT_EQ(ClearFlash4K(kSlot, handle, 0, 0x3F000, 0), API_FAIL);
        peer.join();
        EXPECT_EQ(jump.size(), answerStart ? 9u : 0u);
        // No erase sentence follows.
        EXPECT_EQ(peer.receiveFor(200), "");
    }
}

} // namespace
