// Hexadecimal reply fields: read as a "%x" scan reads them while they fit, refused when
// they do not, however many digits they carry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/portchannel.h"
#include "replies/replies.h"
#include "sentence.h"
#include "support/gettoken.h"

namespace {

TEST(ParseHexField, ReadsWhatFitsAndRefusesWhatDoesNot) {
    struct Case {
        const char *text;
        uint32_t bound;
        HexField kind;
        uint32_t value; // the value read, or what the target keeps (preset 0x5A5A)
    } cases[] = {
        {"2A000", UINT32_MAX, HexField::Value, 0x2A000},
        {"ffffffff", UINT32_MAX, HexField::Value, 0xFFFFFFFF},
        {"00000000FFFFFFFF", UINT32_MAX, HexField::Value, 0xFFFFFFFF},
        {"  +1f", UINT32_MAX, HexField::Value, 0x1F},
        {"0x1F,", UINT32_MAX, HexField::Value, 0x1F},
        {"0xZ", UINT32_MAX, HexField::Value, 0},
        {"12G4", UINT32_MAX, HexField::Value, 0x12},
        {"-0", UINT32_MAX, HexField::Value, 0},
        {"100", 0x100, HexField::Value, 0x100},
        {"100000000", UINT32_MAX, HexField::TooLarge, 0x5A5A},
        {"1FFFFFFFFF", UINT32_MAX, HexField::TooLarge, 0x5A5A},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", UINT32_MAX, HexField::TooLarge, 0x5A5A},
        {"101", 0x100, HexField::TooLarge, 0x5A5A},
        {"F", 9, HexField::TooLarge, 0x5A5A},
        {"-1", UINT32_MAX, HexField::TooLarge, 0x5A5A},
        {"", UINT32_MAX, HexField::Empty, 0x5A5A},
        {"  ", UINT32_MAX, HexField::Empty, 0x5A5A},
        {"xyz", UINT32_MAX, HexField::Empty, 0x5A5A},
        {"+", UINT32_MAX, HexField::Empty, 0x5A5A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0x5A5A;
        EXPECT_EQ(ParseHexField(c.text, c.bound, &value), c.kind);
        EXPECT_EQ(value, c.value);
    }
    uint32_t value = 7;
    EXPECT_EQ(ParseHexField(nullptr, UINT32_MAX, &value), HexField::Empty);
    EXPECT_EQ(value, 7u);
}

// Every value that fits reads as the scan of old read it.
TEST(ParseHexField, AgreesWithTheScanForEveryValueThatFits) {
    const char *texts[] = {"0",        "1",        "a",        "A",   "7fffffff",
                           "80000000", "fffffffe", "deadBEEF", " 12", "\t0X10",
                           "0x",       "00012",    "9,8",      "3*",  "+abc"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        unsigned scanned = 0x77;
        uint32_t parsed = 0x77;
        sscanf(text, "%x", &scanned);
        ParseHexField(text, UINT32_MAX, &parsed);
        EXPECT_EQ(parsed, scanned);
    }
}

// The logger status values: one too long for its field is no answer, and the field keeps
// what it held.
TEST(LoggerStatus, AValueThatDoesNotFitIsNoAnswer) {
    struct Case {
        const char *body;
        int result;
        uint32_t logSize, logSectors, logValue1;
    } cases[] = {
        {"$PMTK182,3,8,1FFFFFFFFF", 0, 0x99, 1, 0x44},
        {"$PZRV182,3,8,100000000", 0, 0x99, 1, 0x44},
        {"$PMTK182,3,8,-2", 0, 0x99, 1, 0x44},
        {"$PMTK182,3,8,FFFFFFFF", 1, 0xFFFFFFFF, 0x10000, 0x44},
        {"$PMTK182,3,8,000000002A000", 1, 0x2A000, 3, 0x44},
        {"$PMTK182,3,1,123456789", 0, 0x99, 1, 0x44},
        {"$PMTK182,3,1,0002003F", 1, 0x99, 1, 0x2003F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        DeviceInfoRecord record;
        memset(&record, 0, sizeof record);
        record.logSize = 0x99;
        record.logSectors = 1;
        record.logValue1 = 0x44;
        EXPECT_EQ(Handle(ParseMtkSentence, c.body, record), c.result);
        if (strncmp(c.body, "$PZRV", 5) == 0) {
            memset(&record, 0, sizeof record);
            record.logSize = 0x99;
            record.logSectors = 1;
            record.logValue1 = 0x44;
            EXPECT_EQ(Handle(ParseZrvSentence, c.body, record), c.result);
        }
        EXPECT_EQ(record.logSize, c.logSize);
        EXPECT_EQ(record.logSectors, c.logSectors);
        EXPECT_EQ(record.logValue1, c.logValue1);
    }
}

// Addresses of memory replies: an overlong one leaves the field as it was.
TEST(MemoryReply, AnAddressThatDoesNotFitLeavesTheField) {
    DeviceInfoRecord record;
    memset(&record, 0, sizeof record);
    record.replyAddress = 0x1234;
    Handle(ParseZrvSentence, "$PZRV1600,2,1003FB000,TEXT", record);
    EXPECT_EQ(record.replyAddress, 0x1234u);
    Handle(ParseZrvSentence, "$PZRV1600,2,003FB000,TEXT", record);
    EXPECT_EQ(record.replyAddress, 0x003FB000u);
}

} // namespace
