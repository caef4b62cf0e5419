// The reply rules: which bit wins, echo comparison, checksums, handler results, the
// valid-fix rule and the purge-and-succeed ending.
#include <chrono>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

// Answers the command with the given chunks, one write each, 60 ms apart.
void AnswerInChunks(PtyPeer &peer, const std::vector<std::string> &chunks,
                    bool waitForCommand = true) {
    if (waitForCommand) {
        peer.receive(1, 2000);
        peer.receiveFor(20);
    }
    for (const std::string &chunk : chunks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        peer.send(chunk);
    }
}

} // namespace

// --- Echo -----------------------------------------------------------------------------------

struct EchoCase {
    const char *name;
    std::vector<std::string> chunks;
    int result;
    friend void PrintTo(const EchoCase &c, std::ostream *os) { *os << c.name; }
};

class EchoTest : public EngineTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, MatchesOnlyAtTheExactLength) {
    for (int kind : {0x0001, 0x0004, 0x0008, 0x0010}) {
        SetPacket("ABCD");
        peer.runScript([](PtyPeer &p) { AnswerInChunks(p, GetParam().chunks); });
        EXPECT_EQ(Exchange(kind, 600, 300), GetParam().result) << "kind " << kind;
        peer.join();
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, EchoTest,
                         ::testing::Values(EchoCase{"OneRead", {"ABCD"}, 1},
                                           EchoCase{"SplitOverReads", {"AB", "CD"}, 1},
                                           EchoCase{"FiveBytesInOneRead", {"ABCDE"}, 0},
                                           EchoCase{"ExtraByteInALaterRead", {"ABCD", "E"}, 1},
                                           EchoCase{"ShortThenOverlong", {"ABC", "DE"}, 0},
                                           EchoCase{"DifferentByte", {"ABCX"}, 0}),
                         [](const ::testing::TestParamInfo<EchoCase> &info) {
                             return info.param.name;
                         });

TEST_F(EngineTest, EchoComparisonGoesOnPastZeroBytes) {
    // A zero byte in both does not end the comparison: the bytes behind it must match too.
    SetPacket(std::string("AB\0D", 4));
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {std::string("AB\0X", 4)}); });
    EXPECT_EQ(Exchange(kKindEcho, 600, 300), 0);
    peer.join();
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {std::string("AB\0D", 4)}); });
    EXPECT_EQ(Exchange(kKindEcho, 600, 300), 1);
}

TEST_F(EngineTest, AFlashChunkEchoedWithADamagedDataByteIsNotAcknowledged) {
    // A1, address 0x08040000 (00 00 04 08), length 4, data: zero bytes come early.
    const std::string packet("\xA1\x00\x00\x04\x08\x04\x00\x00\x00\x11\x22\x33\x44", 13);
    std::string damaged = packet;
    damaged.back() = '\x45';
    SetPacket(packet);
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {damaged}); });
    EXPECT_EQ(Exchange(kKindEcho, 600, 300), 0);
}

TEST_F(EngineTest, EchoReturnsAtOnceWhenMatched) {
    SetPacket("ABCD");
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {"ABCD"}); });
    EXPECT_EQ(Exchange(kKindEcho, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
}

TEST_F(EngineTest, FamilyOtherThanZeroNeverMatchesAnEcho) {
    SetPacket("ABCD");
    peer.runScript([](PtyPeer &p) {
        std::string echo = p.receive(4, 2000);
        p.send(echo);
    });
    EXPECT_EQ(Exchange(kKindEcho, 400, 300, kOneAttempt, 1), 0);
}

// --- Purge and succeed ------------------------------------------------------------------------

TEST_F(EngineTest, PurgeAndSucceedKindsSucceedWithoutAReply) {
    for (int kind : {0x0002, 0x0100, 0x0102}) {
        SetPacket("ABCD");
        EXPECT_EQ(Exchange(kind, 100, 250), 1) << "kind " << kind;
        EXPECT_GE(elapsedMs, 245) << "kind " << kind;
    }
}

TEST_F(EngineTest, PurgeAndSucceedEchoReturnsAtTheMatch) {
    SetPacket("ABCD");
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {"ABCD"}); });
    EXPECT_EQ(Exchange(kKindEchoThenPurge, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
}

// --- Rule order -----------------------------------------------------------------------------

struct OrderCase {
    const char *name;
    int kind;
    int result;
    friend void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }
};

class RuleOrderTest : public EngineTest, public ::testing::WithParamInterface<OrderCase> {};

// The device answers with a sentence whose handler gives 1, of the expected length but
// not equal to the expected bytes: the first rule bit of the kind decides.
TEST_P(RuleOrderTest, FirstRuleBitDecides) {
    std::string answer = Sentence("PZRV001");
    SetPacket(std::string(answer.size(), 'X'));
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {answer}); });
    EXPECT_EQ(Exchange(GetParam().kind, 400, 300), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RuleOrderTest,
    ::testing::Values(OrderCase{"Checked20", 0x0020, 1}, OrderCase{"EchoBefore20", 0x0021, 0},
                      OrderCase{"Checked4000BeforeEcho", 0x4001, 1},
                      OrderCase{"StreamBeforeEcho", 0x8001, 1}, OrderCase{"ByteCount", 0x2000, 1},
                      OrderCase{"EchoBeforeByteCount", 0x2001, 0},
                      OrderCase{"SentenceBeforeByteCount", 0x2020, 1},
                      OrderCase{"NoRuleBit", 0x0000, 0}, OrderCase{"NotARuleBit", 0x1000, 0}),
    [](const ::testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

TEST_F(EngineTest, StreamBitWithOtherBitsEndsAtTheFirstAnswer) {
    std::string second = Sentence("PZRV001");
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {Sentence("PZRV001") + second}); });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 1);
    EXPECT_EQ(Exchange(kKindStream | kKindEcho, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
    EXPECT_EQ(rxText(), second);
}

TEST_F(EngineTest, StreamDoesNotCheckChecksums) {
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {"$PZRV997,0,abc,def,ghi*00\r\n"}); });
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    EXPECT_EQ(Exchange(kKindStream, 100, 300), 1);
    EXPECT_EQ(memcmp(record().identityText1, "abc", 3), 0);
}

// --- Checksums -------------------------------------------------------------------------------

TEST_F(EngineTest, BadChecksumThenGoodSentenceInOneReadTakesTheGoodOne) {
    // Line noise and the reply behind it, delivered together as a USB adapter does: the
    // reply is already here, so the exchange must not wait for another receive event.
    std::string bad = "$PZRV1600,2,003FB000,HELLO*00\r\n";
    std::string good = Sentence("PZRV1600,2,00ABCDEF,WORLD");
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {bad + good}); });
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
    EXPECT_EQ(record().replyAddress, 0x00ABCDEFu);
    EXPECT_STREQ(reinterpret_cast<const char *>(record().replyData), "WORLD");
    EXPECT_EQ(rxText(), "");
}

TEST_F(EngineTest, BadChecksumAfterTheLastHandledSentenceEndsWith34) {
    // The 34 stands when nothing behind the bad line replaces it.
    std::string other = Sentence("PZRV1600,0,00400000,0");
    std::string bad = "$PZRV1600,2,003FB000,HELLO*00\r\n";
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {other + bad}); });
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    EXPECT_EQ(Exchange(kKindChecked, 100, 300), PACKAGE_CHECKSUM_ERROR);
    EXPECT_EQ(record().replyAddress, 0u);
}

TEST_F(EngineTest, GoodSentenceBehindABadOneIsHandledAtTheNextReceiveEvent) {
    std::string bad = "$PZRV1600,2,003FB000,HELLO*00\r\n";
    std::string good = Sentence("PZRV1600,2,00ABCDEF,WORLD");
    peer.runScript([=](PtyPeer &p) { AnswerInChunks(p, {bad + good, "x"}); });
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000);
    EXPECT_EQ(Exchange(kKindChecked, 1500, 1500), 1);
    EXPECT_EQ(record().replyAddress, 0x00ABCDEFu);
    EXPECT_STREQ(reinterpret_cast<const char *>(record().replyData), "WORLD");
}

TEST_F(EngineTest, LaterGoodSentenceReplacesTheChecksumError) {
    peer.runScript([](PtyPeer &p) {
        AnswerInChunks(p, {"$PZRV1600,0,00400000,0*00\r\n", Sentence("PZRV1600,0,00400000,0")});
    });
    CreateNMEAPkt(kSlot, "$PZRV%04d,%d,%08X*", 1600, 0, 0x00400000);
    EXPECT_EQ(Exchange(kKindCheckedFirst, 100, 300), 0);
}

struct UncheckableCase {
    const char *name;
    std::string line;
    friend void PrintTo(const UncheckableCase &c, std::ostream *os) { *os << c.name; }
};

class UncheckableLineTest : public EngineTest,
                            public ::testing::WithParamInterface<UncheckableCase> {};

TEST_P(UncheckableLineTest, GivesChecksumError) {
    for (int kind : {0x0020, 0x4000, 0x0040}) {
        peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {GetParam().line}); });
        CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
        EXPECT_EQ(Exchange(kind, 100, 250), PACKAGE_CHECKSUM_ERROR) << "kind " << kind;
        peer.join();
        EXPECT_EQ(record().identityText1[0], '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UncheckableLineTest,
    ::testing::Values(UncheckableCase{"NoDollar", "PZRV997,0,abc,def,ghi*5B\r\n"},
                      UncheckableCase{"NoStar", "$PZRV997,0,abc,def,ghi\r\n"},
                      UncheckableCase{"WrongDigits", "$PZRV997,0,abc,def,ghi*00\r\n"},
                      UncheckableCase{"OnlyLineEnd", "\r\n"},
                      UncheckableCase{"LineFeedOnlyBehindCrLf", "\r\n\n"}),
    [](const ::testing::TestParamInfo<UncheckableCase> &info) { return info.param.name; });

// --- Handler results -------------------------------------------------------------------------

struct HandlerCase {
    const char *name;
    int kind;
    std::string answer;
    int result;
    bool endsEarly;
    friend void PrintTo(const HandlerCase &c, std::ostream *os) { *os << c.name; }
};

class HandlerResultTest : public EngineTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerResultTest, PassesOnOrTranslates) {
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {GetParam().answer}); });
    CreateNMEAPkt(kSlot, "$PMTK%03d*", 604);
    EXPECT_EQ(Exchange(GetParam().kind, 1200, 1200), GetParam().result);
    if (GetParam().endsEarly)
        EXPECT_LT(elapsedMs, 1000);
    else
        EXPECT_GE(elapsedMs, 1190);
}

INSTANTIATE_TEST_SUITE_P(
    Results, HandlerResultTest,
    ::testing::Values(
        HandlerCase{"AckFlagPassedOn", 0x0020, Sentence("PMTK001,604,3"), 3, false},
        HandlerCase{"AckSuccessUnder40", 0x0040, Sentence("PMTK001,604,3"), 1, true},
        HandlerCase{"OneIsNotThreeUnder40", 0x0040, Sentence("PMTK001,604,1"), 0, false},
        HandlerCase{"AckOneUnder20", 0x0020, Sentence("PMTK001,604,1"), 1, true},
        HandlerCase{"SystemStatusPassedOn", 0x0020, Sentence("PMTK010,002"), 2, false},
        HandlerCase{"ZrvStatusZeroWaitsOn", 0x4000, Sentence("PZRV1600,0,00400000,0"), 0, false}),
    [](const ::testing::TestParamInfo<HandlerCase> &info) { return info.param.name; });

TEST_F(EngineTest, AcknowledgementKindNeedsASentenceBit) {
    // 0x0100 alone hands $PMTK sentences to no handler, so nothing answers; it still
    // succeeds by its purge-and-succeed ending, and the acknowledgement is not stored.
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {Sentence("PMTK001,604,3")}); });
    CreateNMEAPkt(kSlot, "$PMTK%03d*", 604);
    EXPECT_EQ(Exchange(kKindAckThenPurge, 100, 300), 1);
    EXPECT_EQ(record().ackFlag, 0);
}

// --- Valid fix and the standard parsers ---------------------------------------------------------

TEST_F(EngineTest, ValidFixReturnsAtTheFirstRmcWithStatusA) {
    peer.runScript([](PtyPeer &p) {
        AnswerInChunks(
            p,
            {Sentence("GPGGA,081020.000,5130.1200,N,00007.5000,E,1,08,1.0,10.0,M,47.0,M,,"),
             Sentence("GPRMC,081019.000,V,,,,,,,150623,,"),
             Sentence("GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E")},
            false);
    });
    EXPECT_EQ(Exchange(kKindListen | kKindValidFix, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
    EXPECT_EQ(record().nmeaKind, ZENTRAV_NMEA_KIND_RMC);
    EXPECT_EQ(record().rmc.rmcStatus, 'A');
    EXPECT_EQ(record().rmc.rmcTime, 81020);
}

TEST_F(EngineTest, ValidFixWaitsOnWithoutStatusA) {
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {Sentence("GNRMC,,V,,,,,,,,,")}, false); });
    EXPECT_EQ(Exchange(kKindListen | kKindValidFix, 100, 300), 0);
    EXPECT_EQ(record().rmc.rmcStatus, 'V');
}

TEST_F(EngineTest, ValidFixWithoutListenBitNeverSucceeds) {
    CreateNMEAPkt(kSlot, "$PMTK%03d*", 0);
    peer.runScript([](PtyPeer &p) {
        AnswerInChunks(
            p, {Sentence("GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E")});
    });
    EXPECT_EQ(Exchange(kKindValidFix, 100, 300), 0);
    EXPECT_EQ(record().nmeaKind, 0);
}

TEST_F(EngineTest, PmtkSentenceUnderValidFixGoesToTheStandardParsers) {
    record().nmeaKind = 4;
    record().rmc.rmcStatus = 'A';
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {Sentence("PMTK001,604,3")}, false); });
    EXPECT_EQ(Exchange(kKindListen | kKindValidFix, 100, 300), 0);
    // Not the $PMTK handler: no acknowledgement stored. The standard dispatcher emptied
    // the area, recognising nothing.
    EXPECT_EQ(record().ackFlag, 0);
    EXPECT_EQ(record().ackCommand, 0);
    EXPECT_EQ(record().nmeaKind, 0);
    EXPECT_EQ(record().rmc.rmcStatus, '\0');
}

TEST_F(EngineTest, ListeningSentenceKindHandsOthersToTheStandardParsers) {
    peer.runScript([](PtyPeer &p) {
        AnswerInChunks(
            p,
            {Sentence("PMTK001,604,1") +
             Sentence("GPRMC,081020.000,A,5130.1200,N,00007.5000,E,5.5,90.0,150623,2.0,E")},
            false);
    });
    // 0x0040 waits for a 3, so both sentences are handled.
    EXPECT_EQ(Exchange(kKindListen | kKindAckOnly, 100, 300), 0);
    EXPECT_EQ(record().ackCommand, 604);
    EXPECT_EQ(record().ackFlag, 1);
    EXPECT_EQ(record().nmeaKind, ZENTRAV_NMEA_KIND_RMC);
}

// --- Drain and byte count ---------------------------------------------------------------------

TEST_F(EngineTest, DrainPausesThenDropsTheBytes) {
    SetPacket("ABCD");
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {"whatever the device says"}); });
    EXPECT_EQ(Exchange(kKindDrain, 3000, 3000), 1);
    EXPECT_GE(elapsedMs, 2000);
    EXPECT_LT(elapsedMs, 2900);
    EXPECT_EQ(channel().rxCount, 0u);
}

TEST_F(EngineTest, ByteCountCountsWithoutComparing) {
    SetPacket("ABCDE");
    peer.runScript([](PtyPeer &p) { AnswerInChunks(p, {"12", "345"}); });
    EXPECT_EQ(Exchange(kKindByteCount, 1500, 1500), 1);
    EXPECT_LT(elapsedMs, 1000);
}
