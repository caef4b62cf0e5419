// $PMTK replies and the logger replies, including the streamed data of a record download.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/portchannel.h"
#include "replies/replies.h"
#include "sentence.h"

namespace {

DeviceInfoRecord ZeroRecord() {
    DeviceInfoRecord record;
    memset(&record, 0, sizeof record);
    return record;
}

struct MtkCase {
    const char *name;
    const char *body;
    int result;
    std::function<void(const DeviceInfoRecord &)> check;
};

void PrintTo(const MtkCase &c, std::ostream *os) {
    *os << c.body;
}

const MtkCase kMtkCases[] = {
    {"AckThreeFields", "$PMTK001,182,7,3", 3,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.ackCommand, 182);
         EXPECT_EQ(r.ackSubCommand, 7);
         EXPECT_EQ(r.ackFlag, 3);
     }},
    // Two-field form: the flag lands in the sub-command as well.
    {"AckTwoFields", "$PMTK001,604,3", 3,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.ackCommand, 604);
         EXPECT_EQ(r.ackSubCommand, 3);
         EXPECT_EQ(r.ackFlag, 3);
     }},
    {"AckUnsupported", "$PMTK001,604,1", 1,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.ackFlag, 1); }},
    {"AckEmpty", "$PMTK001", 0,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.ackCommand, 0);
         EXPECT_EQ(r.ackFlag, 0);
     }},
    {"SystemMessage1", "$PMTK010,001", 1,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.ackFlag, 1); }},
    {"SystemMessage2", "$PMTK010,002", 2,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.ackFlag, 2); }},
    {"TextMtkGps", "$PMTK011,MTKGPS", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(memcmp(r.replyData, "MTKGPS\0", 7), 0);
         EXPECT_EQ(r.replyData[7], 'Q'); // beyond the zero byte: as before
     }},
    {"TextOther", "$PMTK011,OTHER", 0,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(memcmp(r.replyData, "OTHER\0", 6), 0); }},
    {"TextLonger", "$PMTK011,MTKGPSX", 0, nullptr},
    {"TextMissing", "$PMTK011", 0, [](const DeviceInfoRecord &r) { EXPECT_EQ(r.replyData[0], 0); }},
    {"OutputRates", "$PMTK514,0,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,0,0", 1,
     [](const DeviceInfoRecord &r) {
         const int expected[8] = {0, 1, 0, 1, 1, 5, 0, 0};
         EXPECT_EQ(memcmp(r.nmeaRates, expected, sizeof expected), 0);
     }},
    // Fields 7 to 17 are dropped; 18 and 19 are ZDA and MCHN.
    {"OutputRatesZdaMchn", "$PMTK514,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19", 1,
     [](const DeviceInfoRecord &r) {
         const int expected[8] = {1, 2, 3, 4, 5, 6, 18, 19};
         EXPECT_EQ(memcmp(r.nmeaRates, expected, sizeof expected), 0);
     }},
    {"Release", "$PMTK705,abc,def,ghi", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(TEXT_OF(r.releaseText1), "abcQQQ"); // not cleared: the tail stays
         EXPECT_EQ(TEXT_OF(r.releaseText2), "defQQQ");
         EXPECT_EQ(TEXT_OF(r.releaseText3), "ghi");
         EXPECT_EQ(TEXT_OF(r.releaseText4), "");
         for (char c : r.releaseText4)
             EXPECT_EQ(c, 0);
     }},
    {"LoggerSize", "$PMTK182,3,8,2A000", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.logSize, 0x2A000u);
         EXPECT_EQ(r.logSectors, 3u);
     }},
    {"LoggerItem7", "$PMTK182,3,7,55", 1,
     [](const DeviceInfoRecord &r) {
         EXPECT_EQ(r.logSize, 0x99u);
         EXPECT_EQ(r.logValue1, 0u);
     }},
    {"LoggerOtherSubCommand", "$PMTK182,2,8,1000", 1,
     [](const DeviceInfoRecord &r) { EXPECT_EQ(r.logSize, 0x99u); }},
    {"OtherNumber", "$PMTK869,1,2,3", 1, nullptr},
};

class MtkSentences : public testing::TestWithParam<MtkCase> {};

TEST_P(MtkSentences, FieldsAndResult) {
    const MtkCase &c = GetParam();
    DeviceInfoRecord record = ZeroRecord();
    memset(record.replyData, 'Q', sizeof record.replyData);
    memset(record.releaseText1, 'Q', 6);
    memset(record.releaseText2, 'Q', 6);
    memset(record.releaseText4, 'Q', 10);
    record.logSize = 0x99;
    EXPECT_EQ(Handle(ParseMtkSentence, c.body, record), c.result);
    if (c.check)
        c.check(record);
}

INSTANTIATE_TEST_SUITE_P(Replies, MtkSentences, testing::ValuesIn(kMtkCases),
                         [](const testing::TestParamInfo<MtkCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(MtkSentence, OtherNumberStoresNothing) {
    DeviceInfoRecord record = ZeroRecord();
    EXPECT_EQ(Handle(ParseMtkSentence, "$PMTK869,1,2,3", record), 1);
    DeviceInfoRecord zero = ZeroRecord();
    EXPECT_EQ(memcmp(&record, &zero, sizeof record), 0);
}

struct StatusCase {
    const char *body;
    uint32_t DeviceInfoRecord::*unsignedField;
    int32_t DeviceInfoRecord::*signedField;
    int64_t value;
};

void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.body;
}

// Each item with its scan format: hexadecimal for the unsigned fields, decimal otherwise.
const StatusCase kStatusCases[] = {
    {"$PMTK182,3,1,1F", &DeviceInfoRecord::logValue1, nullptr, 0x1F},
    {"$PMTK182,3,2,10", &DeviceInfoRecord::logValue2, nullptr, 0x10},
    {"$PMTK182,3,3,10", nullptr, &DeviceInfoRecord::logValue3, 10},
    {"$PMTK182,3,4,-4", nullptr, &DeviceInfoRecord::logValue4, -4},
    {"$PMTK182,3,5,25", nullptr, &DeviceInfoRecord::logValue5, 25},
    {"$PMTK182,3,6,ff", &DeviceInfoRecord::logValue6, nullptr, 0xFF},
    {"$PMTK182,3,8,10000", &DeviceInfoRecord::logSize, nullptr, 0x10000},
    {"$PMTK182,3,9,A", &DeviceInfoRecord::logValue9, nullptr, 0xA},
    {"$PMTK182,3,10,123", &DeviceInfoRecord::logValue10, nullptr, 0x123},
};

class MtkLoggerStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(MtkLoggerStatus, ItemStored) {
    const StatusCase &c = GetParam();
    DeviceInfoRecord record = ZeroRecord();
    EXPECT_EQ(Handle(ParseMtkSentence, c.body, record), 1);
    if (c.unsignedField) {
        EXPECT_EQ(record.*c.unsignedField, static_cast<uint32_t>(c.value));
    } else {
        EXPECT_EQ(record.*c.signedField, static_cast<int32_t>(c.value));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, MtkLoggerStatus, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase> &info) {
                             return CaseName(info.index, info.param.body);
                         });

TEST(MtkLogSectors, RoundedUp) {
    const struct {
        const char *value;
        uint32_t sectors;
    } cases[] = {{"0", 0}, {"10000", 1}, {"10001", 2}, {"2A000", 3}, {"FFFFFFFF", 0x10000}};
    for (const auto &c : cases) {
        DeviceInfoRecord record = ZeroRecord();
        Handle(ParseMtkSentence, std::string("$PMTK182,3,8,") + c.value, record);
        EXPECT_EQ(record.logSectors, c.sectors) << c.value;
    }
}

TEST(MtkLogSectors, BothPrefixes) {
    for (const char *body : {"$PZRV182,3,8,2A000", "$PMTK182,3,8,2A000"}) {
        DeviceInfoRecord record = ZeroRecord();
        ReplyHandler handler = body[2] == 'Z' ? ParseZrvSentence : ParseMtkSentence;
        EXPECT_EQ(Handle(handler, body, record), 1) << body;
        EXPECT_EQ(record.logSize, 0x2A000u) << body;
        EXPECT_EQ(record.logSectors, 3u) << body;
    }
}

// A value that does not convert keeps logSize, and the sectors follow the old length.
TEST(MtkLogSectors, UnconvertedValueRecomputesFromOldSize) {
    DeviceInfoRecord record = ZeroRecord();
    record.logSize = 0x20001;
    EXPECT_EQ(Handle(ParseMtkSentence, "$PMTK182,3,8,", record), 1);
    EXPECT_EQ(record.logSize, 0x20001u);
    EXPECT_EQ(record.logSectors, 3u);
}

// --- Streamed data lines into the download file of a slot --------------------------------

std::vector<int> g_progress;
void RecordProgress(int percent) {
    g_progress.push_back(percent);
}

class MtkLoggerData : public testing::Test {
  protected:
    static constexpr int kSlot = 7;

    void SetUp() override {
        memset(&g_deviceInfo[kSlot], 0, sizeof(DeviceInfoRecord));
        file_ = tmpfile();
        ASSERT_NE(file_, nullptr);
        window_ = DownloadWindow{};
        window_.file = file_;
        record().downloadFile = 1;
        g_progress.clear();
        g_progressCallback = RecordProgress;
    }
    void TearDown() override {
        g_progressCallback = nullptr;
        window_ = DownloadWindow{};
        memset(&g_deviceInfo[kSlot], 0, sizeof(DeviceInfoRecord));
        if (file_)
            fclose(file_);
    }
    DeviceInfoRecord &record() { return g_deviceInfo[kSlot]; }
    int Line(const std::string &body) {
        return Handle(ParseMtkSentence, body, record(), 0, kSlot, &window_);
    }
    std::vector<uint8_t> FileBytes() {
        fflush(file_);
        long end = ftell(file_);
        std::vector<uint8_t> bytes(static_cast<size_t>(end));
        rewind(file_);
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file_), bytes.size());
        fseek(file_, 0, SEEK_END);
        return bytes;
    }

    FILE *file_ = nullptr;
    // The slot's download window as the engine hands it to the handlers.
    DownloadWindow window_{};
};

TEST_F(MtkLoggerData, AppendsDecodedBytesAndReportsProgress) {
    record().logSize = 8;
    EXPECT_EQ(Line("$PMTK182,8,00001000,00FF10"), 1);
    EXPECT_EQ(record().replyAddress, 0x1000u);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    EXPECT_EQ(Line("$PZRV182,8,00000000,a1B2"), 1);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0xA1, 0xB2}));
    // 3 * 100 / 8 = 37.5 and 5 * 100 / 8 = 62.5, truncated.
    EXPECT_EQ(g_progress, (std::vector<int>{37, 62}));
}

TEST_F(MtkLoggerData, OddDigitCountWritesWholeBytesOnly) {
    record().logSize = 3;
    Line("$PMTK182,8,0,ABCDEF1");
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(g_progress, (std::vector<int>{100}));
}

// Damaged text keeps its byte count but contributes zeros, not an earlier line's bytes.
TEST_F(MtkLoggerData, DamagedHexWritesZeros) {
    Line("$PMTK182,8,0,EEEEEEEEEEEE");
    Line("$PMTK182,8,0,12ZZ3456");
    std::vector<uint8_t> bytes = FileBytes();
    EXPECT_EQ(bytes,
              (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x12, 0x00, 0x00, 0x00}));
    // Beyond the written count replyData keeps the earlier line.
    EXPECT_EQ(record().replyData[4], 0xEE);
}

TEST_F(MtkLoggerData, FullLineKeptWhole) {
    std::string digits;
    std::vector<uint8_t> expected;
    for (int i = 0; i < kReplyDataSize; ++i) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02X", (i * 7) & 0xFF);
        digits += pair;
        expected.push_back(static_cast<uint8_t>((i * 7) & 0xFF));
    }
    record().logSize = 4096;
    EXPECT_EQ(Line("$PMTK182,8,00010000," + digits), 1);
    EXPECT_EQ(FileBytes(), expected);
    EXPECT_EQ(memcmp(record().replyData, expected.data(), expected.size()), 0);
    EXPECT_EQ(g_progress, (std::vector<int>{50}));
}

// A line longer than replyData holds is cut at 2048 bytes; the bytes after the record's
// data and the next slot's record stay as they were.
TEST_F(MtkLoggerData, OverlongLineCutAtReplyData) {
    memset(record().reserved3628, 0x5A, sizeof record().reserved3628);
    DeviceInfoRecord next = g_deviceInfo[kSlot + 1];
    EXPECT_EQ(Line("$PMTK182,8,0," + std::string(6000, '7')), 1);
    EXPECT_EQ(FileBytes(), std::vector<uint8_t>(kReplyDataSize, 0x77));
    for (uint8_t b : record().reserved3628)
        EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(memcmp(&next, &g_deviceInfo[kSlot + 1], sizeof next), 0);
}

TEST_F(MtkLoggerData, NoOpenFileOnlyDecodes) {
    window_.file = nullptr;
    EXPECT_EQ(Line("$PMTK182,8,0,C0DE"), 1);
    EXPECT_EQ(record().replyData[0], 0xC0);
    EXPECT_EQ(record().replyData[1], 0xDE);
    EXPECT_TRUE(FileBytes().empty());
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(MtkLoggerData, NoProgressWithoutLogSizeOrCallback) {
    record().logSize = 0;
    Line("$PMTK182,8,0,0102");
    EXPECT_TRUE(g_progress.empty());
    record().logSize = 100;
    g_progressCallback = nullptr;
    Line("$PMTK182,8,0,0304");
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(g_progress.empty());
}

// A record of the host's own (not a slot record) comes without the slot's window: no
// download file.
TEST_F(MtkLoggerData, RecordOutsideTheSlotsWritesNoFile) {
    DeviceInfoRecord own = ZeroRecord();
    own.downloadFile = 1;
    EXPECT_EQ(Handle(ParseMtkSentence, "$PMTK182,8,0,0102", own), 1);
    EXPECT_EQ(own.replyData[1], 0x02);
    EXPECT_TRUE(FileBytes().empty());
}

// Without a data field the address text is decoded again, but the count is 0.
TEST_F(MtkLoggerData, MissingDataFieldWritesNothing) {
    record().logSize = 10;
    memset(record().replyData, 0x5A, sizeof record().replyData);
    EXPECT_EQ(Line("$PMTK182,8,00001000"), 1);
    EXPECT_EQ(record().replyAddress, 0x1000u);
    EXPECT_EQ(record().replyData[0], 0x00);
    EXPECT_EQ(record().replyData[1], 0x00);
    EXPECT_EQ(record().replyData[2], 0x10);
    EXPECT_EQ(record().replyData[3], 0x00);
    EXPECT_EQ(record().replyData[4], 0x5A);
    EXPECT_TRUE(FileBytes().empty());
    EXPECT_EQ(g_progress, (std::vector<int>{0}));
}

// --- Lines of a record download, checked against what the file needs next -----------------

class MtkVerifiedData : public MtkLoggerData {
  protected:
    void SetUp() override {
        MtkLoggerData::SetUp();
        DownloadWindow &w = window_;
        w.armed = true;
        w.firstAddress = 0x00400000;
        w.position = 4; // a range download from byte 4
        w.requestStart = 4;
        w.end = 10;
        w.total = 20;
    }
    void TearDown() override { MtkLoggerData::TearDown(); }
    DownloadWindow &window() { return window_; }
};

TEST_F(MtkVerifiedData, WritesTheLineThatBringsTheNextBytes) {
    EXPECT_EQ(Line("$PMTK182,8,00400004,0102"), 1);
    EXPECT_EQ(Line("$PZRV182,8,00400006,0304"), 1);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(window().position, 8u);
    EXPECT_FALSE(window().broken);
    // Progress is the file position in percent of the whole length.
    EXPECT_EQ(g_progress, (std::vector<int>{30, 40}));
}

TEST_F(MtkVerifiedData, NothingPastTheEnd) {
    EXPECT_EQ(Line("$PMTK182,8,00400004,0102030405060708"), 1);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(window().position, 10u);
    EXPECT_EQ(Line("$PMTK182,8,0040000A,09"), 1);
    EXPECT_EQ(FileBytes().size(), 6u);
}

// Each of these is not written; in the first stream it ends the stream.
const char *const kRejectedLines[] = {
    "$PMTK182,8,00400006,0304",  // the stream's second line: its first was lost
    "$PMTK182,8,4000 4,0304",    // an address that does not read whole
    "$PMTK182,8,000400004,0304", // nine digits
    "$PMTK182,8,00400004,03G4",  // not hexadecimal
    "$PMTK182,8,00400004,030Z",  // nor its odd last character
    "$PMTK182,8,00400004",       // no data field
};

TEST_F(MtkVerifiedData, LinesThatDoNotFitAreNotWritten) {
    for (const char *body : kRejectedLines) {
        window().broken = false;
        window().repair = false;
        EXPECT_EQ(Line(body), 1) << body;
        EXPECT_TRUE(FileBytes().empty()) << body;
        EXPECT_TRUE(window().broken) << body;
        EXPECT_EQ(window().position, 4u) << body;
    }
    EXPECT_TRUE(g_progress.empty());
}

// Whole lines that this stream cannot have sent: a device still streaming for an earlier
// request sends them. Skipped and counted; the stream goes on and takes its own lines.
const char *const kLinesOfAnotherStream[] = {
    "$PMTK182,8,00400000,0304", // bytes before the range asked for
    "$PMTK182,8,0040000A,0304", // past its end
    "$PMTK182,8,003FFFF0,0304", // before the record area
    "$PMTK182,8,00400008,0304", // ahead, before this stream's first line came
};

TEST_F(MtkVerifiedData, LinesOfAnotherStreamAreSkipped) {
    for (const char *body : kLinesOfAnotherStream) {
        uint32_t skipped = window().skipped;
        EXPECT_EQ(Line(body), 1) << body;
        EXPECT_EQ(window().skipped, skipped + 1) << body;
        EXPECT_FALSE(window().broken) << body;
    }
    EXPECT_TRUE(FileBytes().empty());
    EXPECT_EQ(Line("$PMTK182,8,00400004,0102"), 1);
    // Once the stream flows, bytes already placed are still another stream's.
    EXPECT_EQ(Line("$PMTK182,8,00400004,0102"), 1);
    EXPECT_FALSE(window().broken);
    EXPECT_EQ(Line("$PMTK182,8,00400006,0304"), 1);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(window().skipped, 5u);
}

// A repair may first meet lines of the stream it replaces: they are passed over until
// its own first line has come.
TEST_F(MtkVerifiedData, ARepairPassesOverLeftoversUntilItsFirstLine) {
    window().repair = true;
    Line("$PMTK182,8,00400006,0304");
    EXPECT_FALSE(window().broken);
    Line("$PMTK182,8,00400004,0102");
    Line("$PMTK182,8,00400008,0304");
    EXPECT_TRUE(window().broken);
    Line("$PMTK182,8,00400006,0304");
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2}));
}

TEST_F(MtkVerifiedData, AnOddLastDigitIsNoByte) {
    EXPECT_EQ(Line("$PMTK182,8,00400004,0102F"), 1);
    EXPECT_EQ(Line("$PMTK182,8,00400006,03"), 1);
    EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(window().broken);
}

} // namespace
