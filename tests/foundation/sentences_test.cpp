// Command sentences as the device sees them: exact bytes, lengths and the echo copy.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "link/updatefilecommon.h"
#include "support/slot_buffers.h"

namespace {

void ExpectRestOfTxZero(int slot) {
    const PortChannel &channel = g_portChannels[slot];
    for (size_t i = static_cast<size_t>(channel.txLength); i < sizeof channel.txBuffer; ++i)
        ASSERT_EQ(channel.txBuffer[i], 0) << "txBuffer[" << i << "]";
}

TEST(CalcChecksum, GivesXorBetweenDollarAndFirstStar) {
    const struct {
        std::string text;
        int length; // -1: the whole text
        int checksum;
    } cases[] = {
        {"$PMTK000*", -1, 0x32},
        {"$PZRV1600,2,003FB000*3C\r\n", -1, 0x3C},
        {"$*", -1, 0},
        {"$A*B*", -1, 0x41}, // a star inside a field ends the checksummed bytes
        {"PMTK000*", -1, -1},
        {"$PMTK000", -1, -1},
        {"$AB*", 3, -1}, // the star lies beyond the length
        {"$*", 0, -1},
        {"$\xE9\x01*", -1, 0xE8},
        {std::string("$A\0B*", 5), -1, 0x41 ^ 0x42}, // zero bytes are part of the body
    };
    for (const auto &c : cases) {
        int length = c.length < 0 ? static_cast<int>(c.text.size()) : c.length;
        EXPECT_EQ(CalcNMEAChecksum(c.text.data(), length), c.checksum) << c.text;
    }
}

TEST(CalcChecksum, NullTextGivesMinusOne) {
    EXPECT_EQ(CalcNMEAChecksum(nullptr, 10), -1);
}

struct CheckCase {
    const char *line;
    int length; // -1: strlen
    bool valid;
};

TEST(CheckChecksum, AcceptsAndRejectsReceivedLines) {
    const CheckCase cases[] = {
        {"$PMTK001,604,3*32\r\n", -1, true},
        {"$PMTK001,604,3*33\r\n", -1, false},
        {"$PZRV1600,2,003FB000*3c\r\n", -1, true}, // lower-case digits
        {"$PZRV1600,2,003FB000*3C\r\n", -1, true},
        {"$*\r\n", -1, true},    // nothing readable after the star counts as 0
        {"$AB*3\r\n", -1, true}, // one digit
        {"$AB*03\r\n", -1, true},
        {"$AB*  3\r\n", -1, true}, // white space before the digits is skipped
        {"$AB*033\r\n", -1, true}, // at most two digits are read
        {"$AB*04\r\n", -1, false},
        {"$AB*\r\n", -1, false},    // 0 against 3
        {"$A*41*00\r\n", -1, true}, // checked against the digits after the first star
        {"$A*B*41\r\n", -1, false},
        {"AB*03\r\n", -1, false}, // no leading "$"
        {"A*-1\r\n", -1, false},  // "-1" must not match the -1 of a missing "$"
        {"A*FFFFFFFF\r\n", -1, false},
        {"$PMTK001,604,3\r\n", -1, false}, // no star
        {"$AB*03", 4, false},              // the digits lie beyond the length
        {"", 0, false},
    };
    for (const CheckCase &c : cases) {
        int length = c.length < 0 ? static_cast<int>(strlen(c.line)) : c.length;
        EXPECT_EQ(CheckNMEAChecksum(c.line, length), c.valid) << c.line;
    }
}

TEST(CheckChecksum, DoesNotReadPastTheLine) {
    // A line that ends right after its star at the end of a buffer: nothing after it may
    // be read (AddressSanitizer builds catch a stray read).
    static const char line[] = {'$', 'A', 'B', '*'};
    EXPECT_FALSE(CheckNMEAChecksum(line, sizeof line));
    static const char spaces[] = {'$', '*', ' ', ' ', ' '};
    EXPECT_TRUE(CheckNMEAChecksum(spaces, sizeof spaces));
}

class LineEnd : public testing::Test {
  protected:
    static constexpr int kSlot = 5;
    void Load(const std::string &bytes, int offset) {
        PortChannel &channel = g_portChannels[kSlot];
        memset(channel.rxBuffer, 0, sizeof channel.rxBuffer);
        memcpy(channel.rxBuffer + offset, bytes.data(), bytes.size());
        channel.rxOffset = offset;
        channel.rxCount = static_cast<uint32_t>(bytes.size());
        channel.lineLength = -7;
    }
    int32_t LineLength() const { return g_portChannels[kSlot].lineLength; }
};

TEST_F(LineEnd, FindsTheFirstLineFeed) {
    Load(std::string("$A*41\r\n$B"), 0);
    EXPECT_TRUE(FindLineEnd(kSlot));
    EXPECT_EQ(LineLength(), 7);
}

TEST_F(LineEnd, NoLineFeedLeavesLength) {
    Load("$B", 0);
    EXPECT_FALSE(FindLineEnd(kSlot));
    EXPECT_EQ(LineLength(), -7);
}

TEST_F(LineEnd, CountsFromTheOffsetAndSkipsZeroBytes) {
    Load(std::string("\0$B\0*\r\n", 7), 100);
    EXPECT_TRUE(FindLineEnd(kSlot));
    EXPECT_EQ(LineLength(), 7);
}

TEST_F(LineEnd, IgnoresBytesBeyondTheUnconsumedOnes) {
    Load("$A*41\r\n", 0);
    g_portChannels[kSlot].rxCount = 6; // the line feed is not yet received
    EXPECT_FALSE(FindLineEnd(kSlot));
}

TEST_F(LineEnd, CountBeyondTheBufferIsBounded) {
    PortChannel &channel = g_portChannels[kSlot];
    memset(channel.rxBuffer, 'x', sizeof channel.rxBuffer);
    channel.rxOffset = static_cast<int32_t>(kRxBufferSize - 4);
    channel.rxCount = 100;
    EXPECT_FALSE(FindLineEnd(kSlot));
    channel.rxBuffer[kRxBufferSize - 1] = '\n';
    EXPECT_TRUE(FindLineEnd(kSlot));
    EXPECT_EQ(channel.lineLength, 4);
}

TEST(CreatePacket, BuildsSentencesWithChecksumAndLineEnd) {
    struct Case {
        const char *expected;
        void (*build)(int slot);
    };
    const Case cases[] = {
        {"$PMTK000*32\r\n", [](int s) { CreateNMEAPkt(s, "$PMTK000*"); }},
        {"$PZRV1600,2,003FB000*3C\r\n",
         [](int s) { CreateNMEAPkt(s, "$PZRV%04d,%d,%08X*", 1600, 2, 0x003FB000u); }},
        {"$PZRV997*39\r\n", [](int s) { CreateNMEAPkt(s, "$PZRV%03d*", 997); }},
        {"$PZRV182,2,8*3F\r\n", [](int s) { CreateNMEAPkt(s, "$PZRV%03d,%d,%d*", 182, 2, 8); }},
        {"$*00\r\n", [](int s) { CreateNMEAPkt(s, "$*"); }},
        {"$A*B*41\r\n", [](int s) { CreateNMEAPkt(s, "$A*B*"); }},
        // Without "$" or "*" the checksum is -1, printed as eight digits.
        {"PMTK000*FFFFFFFF\r\n", [](int s) { CreateNMEAPkt(s, "PMTK000*"); }},
        {"$PMTK000FFFFFFFF\r\n", [](int s) { CreateNMEAPkt(s, "$PMTK000"); }},
        {"FFFFFFFF\r\n", [](int s) { CreateNMEAPkt(s, ""); }},
    };
    for (const Case &c : cases) {
        c.build(3);
        EXPECT_EQ(TxBytes(3), c.expected);
        EXPECT_EQ(g_portChannels[3].txLength, static_cast<int>(strlen(c.expected)));
        EXPECT_EQ(ExpectedBytes(3), c.expected);
        ExpectRestOfTxZero(3);
    }
}

TEST(CreatePacket, WorksOnTheLastSlot) {
    CreateNMEAPkt(63, "$PMTK000*");
    EXPECT_EQ(TxBytes(63), "$PMTK000*32\r\n");
    EXPECT_EQ(g_portChannels[63].txLength, 13);
    EXPECT_EQ(g_portChannels[63].expectedLength, 13);
}

TEST(CreatePacket, ClearsThePreviousSentence) {
    CreateNMEAPkt(4, "$%s*", std::string(500, 'Z').c_str());
    CreateNMEAPkt(4, "$PMTK000*");
    EXPECT_EQ(TxBytes(4), "$PMTK000*32\r\n");
    ExpectRestOfTxZero(4);
}

TEST(CreatePacket, SlotOutsideTheTablesChangesNothing) {
    CreateNMEAPkt(0, "$PMTK000*");
    CreateNMEAPkt(63, "$PMTK000*");
    CreateNMEAPkt(-1, "$PMTK101*");
    CreateNMEAPkt(64, "$PMTK101*");
    CreateNMEAPkt(0x10000, "$PMTK101*");
    CreateNMEAPkt(0, nullptr);
    EXPECT_EQ(TxBytes(0), "$PMTK000*32\r\n");
    EXPECT_EQ(TxBytes(63), "$PMTK000*32\r\n");
}

class CreatePacketLimit : public testing::Test {
  protected:
    static constexpr int kSlot = 7;
    // A "$...*" sentence of `length` formatted characters.
    static std::string Body(size_t length) { return "$" + std::string(length - 2, 'A') + "*"; }
    void Build(const std::string &formatted) {
        PortChannel &channel = g_portChannels[kSlot];
        memset(channel.expectedReply, 0x5A, sizeof channel.expectedReply);
        CreateNMEAPkt(kSlot, "%s", formatted.c_str());
    }
};

TEST_F(CreatePacketLimit, TextThatFitsWithItsChecksumIsSentWhole) {
    // A valid checksum takes two digits and CR LF, so up to 1019 characters fit the 1023
    // bytes before the zero byte; an odd count of "A" XORs to 0x41, an even one to 0x00.
    const struct {
        size_t length;
        const char *tail;
    } cases[] = {{1013, "41\r\n"}, {1014, "00\r\n"}, {1018, "00\r\n"}, {1019, "41\r\n"}};
    for (const auto &c : cases) {
        std::string formatted = Body(c.length);
        Build(formatted);
        EXPECT_EQ(TxBytes(kSlot), formatted + c.tail) << c.length;
        EXPECT_EQ(g_portChannels[kSlot].txLength, static_cast<int>(c.length + 4)) << c.length;
        EXPECT_EQ(ExpectedBytes(kSlot), TxBytes(kSlot)) << c.length;
        ExpectRestOfTxZero(kSlot);
    }
}

TEST_F(CreatePacketLimit, ThePublishedLengthIsTheLongestSentWhole) {
    Build(Body(ZENTRAV_MAX_SENTENCE_LENGTH));
    EXPECT_EQ(g_portChannels[kSlot].txLength, ZENTRAV_MAX_SENTENCE_LENGTH + 4);
    EXPECT_TRUE(CheckNMEAChecksum(TxBytes(kSlot).data(), g_portChannels[kSlot].txLength));
    Build(Body(ZENTRAV_MAX_SENTENCE_LENGTH + 1));
    EXPECT_FALSE(CheckNMEAChecksum(TxBytes(kSlot).data(), g_portChannels[kSlot].txLength));
}

TEST_F(CreatePacketLimit, TheTransmitBufferReadsBackAsBuilt) {
    Build(Body(ZENTRAV_MAX_SENTENCE_LENGTH));
    char whole[1024];
    memset(whole, 0x5A, sizeof whole);
    ASSERT_EQ(GetTxPacket(kSlot, whole, static_cast<int>(sizeof whole)), 1023);
    EXPECT_EQ(std::string(whole, 1023), TxBytes(kSlot));
    EXPECT_EQ(whole[1023], 0x5A) << "nothing beyond the sentence is copied";

    // A short buffer gets the start; the length is still the whole one.
    CreateNMEAPkt(kSlot, "$PMTK000*");
    char start[4] = {};
    EXPECT_EQ(GetTxPacket(kSlot, start, static_cast<int>(sizeof start)), 13);
    EXPECT_EQ(std::string(start, 4), "$PMT");
    EXPECT_EQ(GetTxPacket(kSlot, nullptr, 0), 13);
    for (int slot : {-1, 64, 0x10000})
        EXPECT_EQ(GetTxPacket(slot, start, static_cast<int>(sizeof start)), -1) << slot;
}

TEST_F(CreatePacketLimit, TextWithoutChecksumFitsUpTo1013Characters) {
    // The eight digits of an invalid checksum need room as well.
    std::string formatted = std::string(1013, 'A');
    Build(formatted);
    EXPECT_EQ(TxBytes(kSlot), formatted + "FFFFFFFF\r\n");
    EXPECT_EQ(g_portChannels[kSlot].txLength, 1023);
}

TEST_F(CreatePacketLimit, LongerTextIsCutAndMarkedInvalid) {
    for (size_t length : {size_t{1020}, size_t{1023}, size_t{1024}, size_t{5000}}) {
        std::string formatted = Body(length);
        Build(formatted);
        const PortChannel &channel = g_portChannels[kSlot];
        EXPECT_EQ(TxBytes(kSlot), formatted.substr(0, 1013) + "FFFFFFFF\r\n") << length;
        EXPECT_EQ(channel.txLength, 1023);
        EXPECT_EQ(channel.txBuffer[1023], 0);
        EXPECT_EQ(ExpectedBytes(kSlot), TxBytes(kSlot));
        EXPECT_EQ(channel.expectedReply[1023], 0x5A); // beyond the sentence: untouched
    }
}

TEST_F(CreatePacketLimit, TextWithoutChecksumLongerThan1013IsCut) {
    std::string formatted = std::string(1014, 'A');
    Build(formatted);
    EXPECT_EQ(TxBytes(kSlot), formatted.substr(0, 1013) + "FFFFFFFF\r\n");
    EXPECT_EQ(g_portChannels[kSlot].txLength, 1023);
    EXPECT_EQ(g_portChannels[kSlot].txBuffer[1023], 0);
}

TEST_F(CreatePacketLimit, CutTextKeepsAnEarlierStarButStillGetsFFFFFFFF) {
    // Even if a star survives the cut, the shortened sentence must not carry a checksum
    // that makes it valid.
    std::string formatted = "$A*" + std::string(2000, 'B') + "*";
    Build(formatted);
    std::string sent = TxBytes(kSlot);
    EXPECT_EQ(sent, formatted.substr(0, 1013) + "FFFFFFFF\r\n");
    EXPECT_FALSE(CheckNMEAChecksum(sent.data(), static_cast<int>(sent.size())));
}

} // namespace
