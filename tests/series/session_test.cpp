// Handshake, session start and end, device information and settings, through the
// exported functions over a pty, with a scripted device on the other side.
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "series_fixture.h"

namespace {

using SessionTest = DeviceTest;

const std::string kBootRomStart = Bytes({0xA0, 0x0A, 0x50, 0x05});
const std::string kBootRomAnswer = Bytes({0x5F, 0xF5, 0xAF, 0xFA});
const std::string kJumpToApplication =
    Bytes({0xA8, 0x00, 0x14, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00});

std::string RecordBytes(const DeviceInfoRecord &record, size_t offset, size_t length) {
    return std::string(reinterpret_cast<const char *>(&record) + offset, length);
}

TEST_F(SessionTest, HandshakeSendsTheClockThenTheBootRomStartAndSucceedsOnTheComplements) {
    for (bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "device echoes the 998 sentence" : "device stays silent");
        std::string sessionStart, start;
        peer.runScript([&](PtyPeer &p) {
            sessionStart = p.receiveLine(5000);
            if (echo)
                p.send(sessionStart);
            start = p.receive(4, 5000);
            p.send(kBootRomAnswer);
        });
        uint32_t before = static_cast<uint32_t>(time(nullptr));
        double startedAt = MonotonicMilliseconds();
        EXPECT_EQ(StartCommunicate(kSlot, &handle, 0), API_SUCCESS);
        double elapsed = MonotonicMilliseconds() - startedAt;
        uint32_t after = static_cast<uint32_t>(time(nullptr));
        peer.join();

        unsigned clock = 0;
        ASSERT_EQ(sessionStart.size(), strlen("$PZRV998,0,00000000*00\r\n")) << sessionStart;
        ASSERT_EQ(sscanf(sessionStart.c_str(), "$PZRV998,0,%8X*", &clock), 1) << sessionStart;
        char body[32];
        snprintf(body, sizeof body, "PZRV998,0,%08X", clock);
        EXPECT_EQ(sessionStart, Sentence(body));
        EXPECT_GE(clock, before);
        EXPECT_LE(clock, after);
        EXPECT_EQ(Hex(start), Hex(kBootRomStart));
        // The pauses around the handshake, plus the quiet time when nothing is echoed.
        EXPECT_GE(elapsed, echo ? 1400 : 3400);
    }
}

TEST_F(SessionTest, HandshakeFailsOnAnyOtherAnswerToTheStartBytes) {
    const std::string answers[] = {Bytes({0x5F, 0xF5, 0xAF, 0xFB}), Bytes({0x5F, 0xF5, 0xAF}),
                                   Bytes({0x5F, 0xF5, 0xAF, 0xFA, 0x00}), ""};
    for (const std::string &answer : answers) {
        SCOPED_TRACE(Hex(answer));
        peer.runScript([&](PtyPeer &p) {
            p.send(p.receiveLine(5000));
            p.receive(4, 5000);
            p.send(answer);
        });
        EXPECT_EQ(StartCommunicate(kSlot, &handle, 0), API_FAIL);
        peer.join();
    }
}

TEST_F(SessionTest, OtherFamiliesOnlyWait) {
    double startedAt = MonotonicMilliseconds();
    EXPECT_EQ(StartCommunicate(kSlot, &handle, 3), API_SUCCESS);
    double started = MonotonicMilliseconds() - startedAt;
    EXPECT_EQ(EndCommunicate(kSlot, &handle, 3), API_SUCCESS);
    double ended = MonotonicMilliseconds() - startedAt - started;
    EXPECT_GE(started, 1450);
    EXPECT_GE(ended, 950);
    EXPECT_EQ(peer.receiveFor(100), "");
}

TEST_F(SessionTest, EndCommunicateJumpsToTheApplication) {
    std::string jump;
    peer.runScript([&](PtyPeer &p) {
        jump = p.receive(9, 5000);
        p.send(jump);
    });
    EXPECT_EQ(EndCommunicate(kSlot, &handle, 0), API_SUCCESS);
    peer.join();
    EXPECT_EQ(Hex(jump), Hex(kJumpToApplication));

    // No echo: the jump's failure comes back.
    EXPECT_EQ(EndCommunicate(kSlot, &handle, 0), API_FAIL);
    EXPECT_EQ(Hex(peer.receiveFor(100)), Hex(kJumpToApplication));
}

// The device side of AskDeviceInfo; `answerUpTo` replies are given (3 = all).
void ServeDeviceInfo(PtyPeer &p, std::vector<std::string> &received, int answerUpTo) {
    const std::string replies[] = {
        Sentence("PZRV1600,2,003FB000,M22 GOLF 2.10 EU"),
        // An acknowledgement on the way answers nothing of the step.
        Sentence("PMTK001,604,3") + Sentence("PZRV997,0,SN0042,HW-B,FW-7"),
        Sentence("PZRV182,3,8,2A000"),
    };
    for (int step = 0; step < 3; ++step) {
        // After an unanswered step, nothing more may come.
        std::string line = p.receiveLine(step <= answerUpTo ? 5000 : 2500);
        if (line.empty())
            return;
        received.push_back(line);
        if (step < answerUpTo)
            p.send(replies[step]);
    }
}

TEST_F(SessionTest, AskDeviceInfoFillsTheHostBufferAtItsOffsets) {
    std::vector<std::string> received;
    peer.runScript([&](PtyPeer &p) { ServeDeviceInfo(p, received, 3); });
    DeviceInfoRecord info;
    memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_SUCCESS);
    peer.join();

    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], Sentence("PZRV1600,2,003FB000"));
    EXPECT_EQ(received[1], Sentence("PZRV997"));
    EXPECT_EQ(received[2], Sentence("PZRV182,2,8"));

    const char text[] = "M22 GOLF 2.10 EU";
    EXPECT_EQ(RecordBytes(info, 0, sizeof text), std::string(text, sizeof text));
    EXPECT_EQ(RecordBytes(info, 1580, sizeof text), std::string(text, sizeof text));
    EXPECT_STREQ(info.identityText1, "SN0042");
    EXPECT_STREQ(info.identityText2, "HW-B");
    EXPECT_STREQ(info.identityText3, "FW-7");
    EXPECT_EQ(info.logSize, 0x2A000u);
    EXPECT_EQ(info.logSectors, 3u);
    EXPECT_EQ(info.replyAddress, 0x003FB000u);
    // Acknowledgements are only seen by the exchange they arrive in.
    EXPECT_EQ(RecordBytes(info, 876, 12), std::string(12, '\0'));
    // The buffer was cleared first: what no reply touched is zero.
    EXPECT_EQ(RecordBytes(info, 434, 210), std::string(210, '\0'));
    EXPECT_EQ(RecordBytes(info, 3628, 4), std::string(4, '\0'));
}

TEST_F(SessionTest, AskDeviceInfoStopsAtTheFirstUnansweredStepAndLeavesTheBufferZero) {
    std::vector<std::string> received;
    peer.runScript([&](PtyPeer &p) { ServeDeviceInfo(p, received, 1); });
    DeviceInfoRecord info;
    memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), API_FAIL);
    peer.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(RecordBytes(info, 0, sizeof info), std::string(sizeof info, '\0'));
}

TEST_F(SessionTest, ARecordedLengthTooLargeForItsFieldFailsTheQuery) {
    struct Case {
        const char *length;
        int info;
    } cases[] = {{"1FFFFFFFFF", API_FAIL}, {"100000000", API_FAIL}, {"FFFFFFFF", API_SUCCESS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::string> received;
        peer.runScript([&](PtyPeer &p) {
            for (const std::string &reply :
                 {Sentence("PZRV1600,2,003FB000,M22"), Sentence("PZRV997,0,SN1,HW,FW"),
                  Sentence(std::string("PMTK182,3,8,") + c.length)}) {
                received.push_back(p.receiveLine(5000));
                p.send(reply);
            }
        });
        DeviceInfoRecord info;
        memset(&info, 0xAA, sizeof info);
        EXPECT_EQ(AskDeviceInfo(kSlot, handle, 0, &info), c.info);
        peer.join();
        EXPECT_EQ(received.back(), Sentence("PZRV182,2,8"));
        if (c.info == API_SUCCESS) {
            EXPECT_EQ(info.logSize, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(RecordBytes(info, 0, sizeof info), std::string(sizeof info, '\0'));
        }

        // A download asks for the length first (three times, as for a lost answer): it
        // neither creates its file nor asks the device for a length it was not told.
        if (c.info != API_SUCCESS) {
            ScratchDir dir;
            const std::string path = dir.file("records.bin");
            std::vector<std::string> asked;
            peer.runScript([&](PtyPeer &p) {
                for (int attempt = 0; attempt < 3; ++attempt) {
                    asked.push_back(p.receiveLine(5000));
                    p.send(Sentence(std::string("PMTK182,3,8,") + c.length));
                }
                asked.push_back(p.receiveLine(2500));
            });
            EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_FAIL);
            peer.join();
            EXPECT_EQ(asked,
                      (std::vector<std::string>{Sentence("PZRV182,2,8"), Sentence("PZRV182,2,8"),
                                                Sentence("PZRV182,2,8"), ""}));
            EXPECT_FALSE(FileExists(path));
        }
    }
}

TEST_F(SessionTest, AskDevInfoCalledDirectlyKeepsWhatEarlierRepliesStored) {
    // A host's own query of the firmware release stores releaseText1 in the slot's record.
    std::vector<std::string> received;
    peer.runScript([&](PtyPeer &p) {
        received.push_back(p.receiveLine(5000));
        p.send(Sentence("PMTK705,AXN_5.1.7,0001"));
    });
    CreateNMEAPkt(kSlot, "$PMTK605*");
    ASSERT_EQ(WriteToCom(ZentravPortAndFamily(kSlot, 0), ZentravAttempts(1), ZENTRAV_KIND_CHECKED,
                         1500, 1500, handle),
              API_SUCCESS);
    peer.join();
    ASSERT_EQ(received, (std::vector<std::string>{Sentence("PMTK605")}));
    DeviceInfoRecord info;

    // No reply of the next direct run touches it, so it still reaches the host's copy;
    // through the dispatcher the record is cleared first.
    struct Case {
        bool direct;
        const char *releaseText1;
    } cases[] = {{true, "AXN_5.1.7"}, {false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.direct ? "AskDevInfoM22Series" : "AskDeviceInfo");
        received.clear();
        peer.runScript([&](PtyPeer &p) { ServeDeviceInfo(p, received, 3); });
        memset(&info, 0xAA, sizeof info);
        ASSERT_EQ(c.direct ? AskDevInfoM22Series(kSlot, handle, 0, &info)
                           : AskDeviceInfo(kSlot, handle, 0, &info),
                  API_SUCCESS);
        peer.join();
        EXPECT_STREQ(info.identityText1, "SN0042");
        EXPECT_STREQ(info.releaseText1, c.releaseText1);
    }
}

TEST_F(SessionTest, AskDevInfoForAnotherFamilySendsNothing) {
    DeviceInfoRecord info;
    memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(AskDevInfoM22Series(kSlot, handle, 1, &info), API_SUCCESS);
    EXPECT_EQ(peer.receiveFor(200), "");
    EXPECT_EQ(RecordBytes(info, 0, sizeof info), std::string(sizeof info, '\xAA'));
}

TEST_F(SessionTest, ReadDevSettingPutsBothTextsIntoTheHostCopy) {
    const std::string text0 = "ABCDEFGHIJKLMNOPQRST";       // 20
    const std::string text1 = "abcdefghijklmnopqrstuvwxyz"; // 26
    std::vector<std::string> received;
    peer.runScript([&](PtyPeer &p) {
        received.push_back(p.receiveLine(5000));
        p.send(Sentence("PZRV1600,2,003FE000," + text0 + "000000000000"));
        received.push_back(p.receiveLine(5000));
        p.send(Sentence("PZRV1600,2,003FE000," + text1 + "000000"));
    });
    DeviceInfoRecord settings;
    memset(&settings, 0xAA, sizeof settings);
    ASSERT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_SUCCESS);
    peer.join();

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], Sentence("PZRV1600,2,003FE000,00"));
    EXPECT_EQ(received[1], Sentence("PZRV1600,2,003FE000,01"));
    EXPECT_EQ(RecordBytes(settings, 772, 20), text0);
    EXPECT_EQ(RecordBytes(settings, 792, 26), text1);
    // Everything else shows the record after the first read.
    EXPECT_STREQ(reinterpret_cast<const char *>(settings.replyData),
                 (text0 + "000000000000").c_str());
    EXPECT_EQ(RecordBytes(settings, 0, 128), std::string(128, '\0'));
}

TEST_F(SessionTest, ReadDevSettingKeepsTextZeroWhenTheSecondReadFails) {
    const std::string text0 = "FIRST";
    peer.runScript([&](PtyPeer &p) {
        p.receiveLine(5000);
        p.send(Sentence("PZRV1600,2,003FE000," + text0 + "000000000000"));
        p.receiveLine(5000);
    });
    DeviceInfoRecord settings;
    memset(&settings, 0xAA, sizeof settings);
    EXPECT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_FAIL);
    peer.join();
    std::string expected0 = text0 + "000000000000";
    expected0.resize(20, '\0');
    EXPECT_EQ(RecordBytes(settings, 772, 20), expected0);
    EXPECT_EQ(RecordBytes(settings, 792, 26), std::string(26, '\0'));
}

TEST_F(SessionTest, ReadDevSettingLeavesTheBufferZeroWhenTheFirstReadFails) {
    DeviceInfoRecord settings;
    memset(&settings, 0xAA, sizeof settings);
    EXPECT_EQ(ReadDevSetting(kSlot, handle, 0, &settings), API_FAIL);
    EXPECT_EQ(Hex(peer.receiveFor(100)), Hex(Sentence("PZRV1600,2,003FE000,00")));
    EXPECT_EQ(RecordBytes(settings, 0, sizeof settings), std::string(sizeof settings, '\0'));
}

TEST_F(SessionTest, WriteDevSettingSendsEachTextPaddedWithZeros) {
    struct Case {
        std::string text0, text1;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrstuvwxyz"}, // full width, no terminator
        {"SHORT", "abc"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text0);
        DeviceInfoRecord settings;
        memset(&settings, 0, sizeof settings);
        memcpy(settings.settingsOut0, c.text0.data(), c.text0.size());
        memcpy(settings.settingsOut1, c.text1.data(), c.text1.size());
        // What follows the fields must not leak into the sentences.
        memset(settings.reserved434, 'X', sizeof settings.reserved434);
        std::vector<std::string> received;
        peer.runScript([&](PtyPeer &p) {
            for (int i = 0; i < 2; ++i) {
                received.push_back(p.receiveLine(5000));
                p.send(Sentence("PZRV1600,1,003FE000"));
            }
        });
        EXPECT_EQ(WriteDevSetting(kSlot, handle, 0, &settings), API_SUCCESS);
        peer.join();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0], Sentence("PZRV1600,1,003FE000," + c.text0 + "000000000000"));
        EXPECT_EQ(received[1], Sentence("PZRV1600,1,003FE000," + c.text1 + "000000"));
    }
}

TEST_F(SessionTest, WriteDevSettingStopsWhenTextZeroIsNotAcknowledged) {
    DeviceInfoRecord settings;
    memset(&settings, 0, sizeof settings);
    memcpy(settings.settingsOut0, "ONE", 3);
    EXPECT_EQ(WriteDevSetting(kSlot, handle, 0, &settings), API_FAIL);
    EXPECT_EQ(peer.receiveFor(100), Sentence("PZRV1600,1,003FE000,ONE000000000000"));
}

} // namespace
