// $PZRV replies into the device information record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "replies/replies.h"
#include "sentence.h"

namespace {

constexpr int kUntouched = -77;

DeviceInfoRecord FreshRecord() {
    DeviceInfoRecord record;
    memset(&record, 0, sizeof record);
    record.replyCommand = kUntouched;
    record.replySubCommand = kUntouched;
    record.replyStatus = kUntouched;
    return record;
}

struct RoutingCase {
    const char *body;
    int result;
    int command;
    int subCommand;
    int status;
};

void PrintTo(const RoutingCase &c, std::ostream *os) {
    *os << c.body;
}

// Result and the three reply fields, for every command and its sub-command rows.
const RoutingCase kRoutingCases[] = {
    {"$PZRV997,0,abc,def,ghi", 1, 997, 0, 1},
    {"$PZRV997,3,abc", 0, 997, 3, 0},
    {"$PZRV1600,2,003FB000,HELLO", 1, 1600, 2, 1},
    {"$PZRV1600,0,00400000,1", 1, 1600, 0, 1},
    {"$PZRV1600,0,00400000,0", 0, 1600, 0, 0},
    {"$PZRV1600,0,00400000,7", 7, 1600, 0, 7},
    // No status field: the address text is read again, as decimal.
    {"$PZRV1600,0,00400000", 400000, 1600, 0, 400000},
    // An empty status field is a status of 0, not a repeat of the address.
    {"$PZRV1600,0,00400000,", 0, 1600, 0, 0},
    {"$PZRV1600,1,003FE000", 1, 1600, 1, 1},
    {"$PZRV1600,5", 1, 1600, 5, 1},
    {"$PZRV770,2,0000ABCD,XYZ", 1, 770, 2, 1},
    {"$PZRV770,1,2,0000ABCD,XYZ", 1, 770, 2, 1},
    {"$PZRV770,1,1,3,0,5", 5, 770, 3, 5},
    {"$PZRV770,3,00001000,4", 4, 770, 3, 4},
    {"$PZRV770,6,11", 11, 770, 6, 11},
    {"$PZRV770,9,-2", -2, 770, 9, -2},
    {"$PZRV770,1", 0, 770, 0, 0},
    {"$PZRV770,1,1,1", 0, 770, 0, 0},
    {"$PZRV770,4,1", 0, 770, 4, 0},
    {"$PZRV510,1,5", 0, 510, 1, 0},
    {"$PZRV510,2,1F,b,a,x,info", 1, 510, 2, 1},
    {"$PZRV999,1,7", 7, 999, 1, 7},
    {"$PZRV999,0,12", 12, 999, 0, 12},
    // No data field: the sub-command's own text is read again.
    {"$PZRV999,1", 1, 999, 1, 1},
    {"$PZRV999,0", 0, 999, 0, 0},
    {"$PZRV999,9,abc,def", 1, 999, 9, kUntouched},
    {"$PZRV999,4,1", 0, 999, 4, kUntouched},
    // Unknown commands: only the command number is stored.
    {"$PZRV001,604,3", 1, 1, kUntouched, kUntouched},
    {"$PZRV,1,2", 1, 0, kUntouched, kUntouched},
    {"$PZRVabc", 1, 0, kUntouched, kUntouched},
    // 182 goes to the logger handler, which sets no reply field but the command.
    {"$PZRV182,3,8,1000", 1, 182, kUntouched, kUntouched},
};

class ZrvRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(ZrvRouting, ResultAndReplyFields) {
    const RoutingCase &c = GetParam();
    DeviceInfoRecord record = FreshRecord();
    EXPECT_EQ(Handle(ParseZrvSentence, c.body, record), c.result);
    EXPECT_EQ(record.replyCommand, c.command);
    EXPECT_EQ(record.replySubCommand, c.subCommand);
    EXPECT_EQ(record.replyStatus, c.status);
}

INSTANTIATE_TEST_SUITE_P(Replies, ZrvRouting, testing::ValuesIn(kRoutingCases),
                         [](const testing::TestParamInfo<RoutingCase> &info) {
                             return CaseName(info.index, info.param.body);
                         });

TEST(ZrvSentence, IdentityTextsTheThirdOnlyForFamilyZero) {
    DeviceInfoRecord record = FreshRecord();
    strcpy(record.identityText3, "old");
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV997,0,abc,def,ghi", record, 1), 1);
    EXPECT_EQ(TEXT_OF(record.identityText1), "abc");
    EXPECT_EQ(TEXT_OF(record.identityText2), "def");
    EXPECT_EQ(TEXT_OF(record.identityText3), "old");

    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV997,0,abc,def,ghi", record, 0), 1);
    EXPECT_EQ(TEXT_OF(record.identityText3), "ghi");
}

TEST(ZrvSentence, MemoryDataIsTerminated) {
    DeviceInfoRecord record = FreshRecord();
    memset(record.replyData, 'Q', sizeof record.replyData);
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV1600,2,003FB000,HELLO", record), 1);
    EXPECT_EQ(record.replyAddress, 0x003FB000u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record.replyData)), "HELLO");
    EXPECT_EQ(record.replyData[6], 'Q');

    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV770,1,2,0000ABCD,XYZ", record), 1);
    EXPECT_EQ(record.replyAddress, 0xABCDu);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record.replyData)), "XYZ");
}

TEST(ZrvSentence, MemoryDataWithoutFieldsKeepsTheAddress) {
    DeviceInfoRecord record = FreshRecord();
    record.replyAddress = 0x1234;
    record.replyData[0] = 'Q';
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV1600,2", record), 1);
    EXPECT_EQ(record.replyAddress, 0x1234u);
    EXPECT_EQ(record.replyData[0], 0);
}

TEST(ZrvSentence, IdentityDataFields) {
    DeviceInfoRecord record = FreshRecord();
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV510,2,00C0FFEE,second,first,skipped,the info", record),
              1);
    EXPECT_EQ(record.identityValue, 0x00C0FFEEu);
    EXPECT_EQ(TEXT_OF(record.identityText2), "second");
    EXPECT_EQ(TEXT_OF(record.identityText1), "first");
    EXPECT_EQ(TEXT_OF(record.infoText), "the info");
}

TEST(ZrvSentence, IdentityPairLeavesStatusAndThirdText) {
    DeviceInfoRecord record = FreshRecord();
    strcpy(record.identityText3, "keep");
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV999,9,abc,def,ghi", record), 1);
    EXPECT_EQ(TEXT_OF(record.identityText1), "abc");
    EXPECT_EQ(TEXT_OF(record.identityText2), "def");
    EXPECT_EQ(TEXT_OF(record.identityText3), "keep");
    EXPECT_EQ(record.replyStatus, kUntouched);
}

TEST(ZrvSentence, UnknownSubCommandStoresNoData) {
    DeviceInfoRecord record = FreshRecord();
    DeviceInfoRecord before = record;
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV510,1,5", record), 0);
    before.replyCommand = 510;
    before.replySubCommand = 1;
    before.replyStatus = 0;
    EXPECT_EQ(memcmp(&record, &before, sizeof record), 0);
}

TEST(ZrvSentence, ShorterTextKeepsTheLongerTail) {
    DeviceInfoRecord record = FreshRecord();
    Handle(ParseZrvSentence, "$PZRV997,0,abcdef,x,y", record);
    Handle(ParseZrvSentence, "$PZRV997,0,XY,x,y", record);
    EXPECT_EQ(TEXT_OF(record.identityText1), "XYcdef");
}

TEST(ZrvSentence, MissingTrailingTextCopiesNothing) {
    DeviceInfoRecord record = FreshRecord();
    strcpy(record.identityText2, "before");
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV997,0,abc", record), 1);
    EXPECT_EQ(TEXT_OF(record.identityText1), "abc");
    EXPECT_EQ(TEXT_OF(record.identityText2), "before");
}

TEST(ZrvSentence, OverlongFieldIsCutAndTheNextFieldStillFound) {
    DeviceInfoRecord record = FreshRecord();
    std::string longText(300, 'L');
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV997,0," + longText + ",def,ghi", record), 1);
    EXPECT_EQ(TEXT_OF(record.identityText1), std::string(127, 'L'));
    EXPECT_EQ(record.identityText1[127], 0);
    EXPECT_EQ(TEXT_OF(record.identityText2), "def");
    EXPECT_EQ(TEXT_OF(record.identityText3), "ghi");
    EXPECT_EQ(record.identityValue, 0u);
}

TEST(ZrvSentence, OverlongMemoryDataIsCutAndTerminated) {
    DeviceInfoRecord record = FreshRecord();
    memset(record.replyData, 'Q', sizeof record.replyData);
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV1600,2,0," + std::string(500, 'D'), record), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record.replyData)), std::string(127, 'D'));
    EXPECT_EQ(record.replyData[128], 'Q');
}

// Each 770 prefix takes two characters; the chain must be followed without nesting.
TEST(ZrvSentence, LongChainOfPrefixes) {
    DeviceInfoRecord record = FreshRecord();
    std::string body = "$PZRV770";
    for (int i = 0; i < 8000; ++i)
        body += ",1";
    EXPECT_EQ(Handle(ParseZrvSentence, body + ",6,42", record), 42);
    EXPECT_EQ(record.replySubCommand, 6);
    EXPECT_EQ(Handle(ParseZrvSentence, body, record), 0);
    EXPECT_EQ(record.replySubCommand, 0);
}

TEST(ZrvSentence, LoggerStatusThroughTheProprietaryPrefix) {
    DeviceInfoRecord record = FreshRecord();
    EXPECT_EQ(Handle(ParseZrvSentence, "$PZRV182,3,8,1000", record), 1);
    EXPECT_EQ(record.logSize, 0x1000u);
    EXPECT_EQ(record.logSectors, 1u);
}

// Sentences cut short by the line framing: nothing is read past the length.
TEST(ZrvSentence, LengthBoundsTheReads) {
    DeviceInfoRecord record = FreshRecord();
    const char text[] = "$PZRV999,1,7*00\r\n";
    EXPECT_EQ(ParseZrvSentence(0, 0, text, 11, &record), 1); // "$PZRV999,1,"
    EXPECT_EQ(record.replyStatus, 1);
    EXPECT_EQ(ParseZrvSentence(0, 0, text, 3, &record), 1);
    EXPECT_EQ(record.replyCommand, 0);
    EXPECT_EQ(ParseZrvSentence(0, 0, text, 0, &record), 1);
}

} // namespace
