// Record download through the export, against a scripted device streaming logger data.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "series_fixture.h"

namespace {

using DownloadTest = DeviceTest;

// The device's record area streamed as logger data lines of `lineBytes` bytes each,
// alternating the two prefixes the device uses.
std::string StreamLines(const std::string &data, size_t lineBytes, std::vector<uint32_t> &sizes) {
    std::string stream;
    for (size_t at = 0; at < data.size(); at += lineBytes) {
        std::string piece = data.substr(at, lineBytes);
        char address[16];
        snprintf(address, sizeof address, "%08X", 0x00400000u + static_cast<unsigned>(at));
        const char *prefix = (at / lineBytes) % 2 == 0 ? "PZRV" : "PMTK";
        stream += Sentence(std::string(prefix) + "182,8," + address + "," + HexText(piece));
        sizes.push_back(static_cast<uint32_t>(piece.size()));
    }
    return stream;
}

struct LineCase;
void PrintTo(const LineCase &c, std::ostream *os);
struct EndlessCase;
void PrintTo(const EndlessCase &c, std::ostream *os);

struct DownloadScript {
    std::string lengthQuery, transfer;
};

// Answers the length query with `announced`, then streams `stream` after the transfer
// command.
void ServeDownload(PtyPeer &p, DownloadScript &seen, uint32_t announced,
                   const std::string &stream) {
    seen.lengthQuery = p.receiveLine(5000);
    char body[32];
    snprintf(body, sizeof body, "PZRV182,3,8,%X", announced);
    p.send(Sentence(body));
    seen.transfer = p.receiveLine(announced == 0 ? 2500 : 5000);
    if (!seen.transfer.empty())
        p.sendSplit(stream, 700, 1);
}

TEST_F(DownloadTest, TheFileHoldsTheStreamedBytesAndProgressFollowsIt) {
    const std::string data = RandomBytes(0xABC, 1); // 2748 bytes: the length in hex has letters
    std::vector<uint32_t> sizes;
    const std::string stream = StreamLines(data, 256, sizes);
    DownloadScript seen;
    peer.runScript([&](PtyPeer &p) { ServeDownload(p, seen, 0xABC, stream); });
    ScratchDir dir;
    const std::string path = dir.file("records.bin");
    WriteFile(path, std::string(10000, 'x')); // truncated, not appended to
    ASSERT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_SUCCESS);
    peer.join();

    EXPECT_EQ(seen.lengthQuery, Sentence("PZRV182,2,8"));
    EXPECT_EQ(seen.transfer, Sentence("PZRV182,7,00400000,abc"));
    EXPECT_EQ(ReadFile(path), data);
    EXPECT_EQ(takeProgress(), ExpectedProgress(sizes, 0xABC));
}

// The device sends 16 of the 0x10000 bytes: the rest is asked for again from the first
// missing byte, three times, and the file keeps the 16 bytes.
TEST_F(DownloadTest, TheLengthIsAskedForInLowerCaseHexWithoutLeadingZeros) {
    DownloadScript seen;
    std::vector<uint32_t> sizes;
    const std::string stream = StreamLines(std::string(16, '\x5A'), 16, sizes);
    std::vector<std::string> repairs;
    peer.runScript([&](PtyPeer &p) {
        ServeDownload(p, seen, 0x10000, stream);
        for (int i = 0; i < 3; ++i)
            repairs.push_back(p.receiveLine(5000));
    });
    ScratchDir dir;
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, dir.file("r.bin").c_str()),
              FILE_NOT_EXIST);
    peer.join();
    EXPECT_EQ(seen.transfer, Sentence("PZRV182,7,00400000,10000"));
    EXPECT_EQ(repairs, std::vector<std::string>(3, Sentence("PZRV182,7,00400010,fff0")));
    EXPECT_EQ(ReadFile(dir.file("r.bin")), std::string(16, '\x5A'));
    EXPECT_EQ(takeProgress(), std::vector<int>{0});
}

TEST_F(DownloadTest, NoRecordedDataCreatesNoFile) {
    DownloadScript seen;
    peer.runScript([&](PtyPeer &p) { ServeDownload(p, seen, 0, ""); });
    ScratchDir dir;
    const std::string path = dir.file("none.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    peer.join();
    EXPECT_EQ(seen.transfer, "");
    EXPECT_FALSE(FileExists(path));
}

TEST_F(DownloadTest, ADestinationThatCannotBeCreatedIsReportedBeforeTheTransfer) {
    DownloadScript seen;
    peer.runScript([&](PtyPeer &p) { ServeDownload(p, seen, 0x100, ""); });
    ScratchDir dir;
    const std::string path = dir.file("missing-folder/records.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    peer.join();
    EXPECT_EQ(seen.lengthQuery, Sentence("PZRV182,2,8"));
    EXPECT_EQ(seen.transfer, "");
}

TEST_F(DownloadTest, AnUnansweredLengthQueryFailsWithoutAFile) {
    ScratchDir dir;
    const std::string path = dir.file("r.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_FAIL);
    // Asked three times, as for a lost answer, and nothing else.
    const std::string query = Sentence("PZRV182,2,8");
    EXPECT_EQ(peer.receiveFor(100), query + query + query);
    EXPECT_FALSE(FileExists(path));
}

TEST_F(DownloadTest, AStreamCutInTheMiddleOfALineKeepsTheCompleteLines) {
    const std::string data = RandomBytes(1024, 2);
    std::vector<uint32_t> sizes;
    std::string stream = StreamLines(data, 256, sizes);
    // The device stops 20 characters into the last line.
    size_t lastLine = stream.rfind('$');
    stream.resize(lastLine + 20);
    sizes.pop_back();
    DownloadScript seen;
    peer.runScript([&](PtyPeer &p) { ServeDownload(p, seen, 1024, stream); });
    ScratchDir dir;
    const std::string path = dir.file("cut.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), FILE_NOT_EXIST);
    peer.join();
    EXPECT_EQ(ReadFile(path), data.substr(0, 768));
    EXPECT_EQ(takeProgress(), ExpectedProgress(sizes, 1024));
}

// A data line at `offset` of the record area.
std::string DataLine(uint32_t offset, const std::string &hexDigits) {
    char address[16];
    snprintf(address, sizeof address, "%08X", 0x00400000u + offset);
    return Sentence(std::string("PMTK182,8,") + address + "," + hexDigits);
}

struct LineCase {
    const char *name;
    // The first stream, the repair request it must cause ("" for none), and the repair's
    // stream.
    std::string stream, repairRequest, repairStream;
    std::string file;
};

// 8 bytes: 01..08 in two lines of four.
const std::string kEight = "\x01\x02\x03\x04\x05\x06\x07\x08";
const LineCase kLineCases[] = {
    // The checksum holds (the device sent it so), but the data does not decode whole: the
    // line is fetched again, never written as zeros.
    {"NotHex", DataLine(0, "0102Z304") + DataLine(4, "05060708"), "PZRV182,7,00400000,8",
     DataLine(0, "01020304") + DataLine(4, "05060708"), kEight},
    // An address that is not the next byte's: not written.
    {"WrongAddress", DataLine(0, "01020304") + DataLine(0, "05060708"), "PZRV182,7,00400004,4",
     DataLine(4, "05060708"), kEight},
    {"AddressNotHex", DataLine(0, "01020304") + Sentence("PMTK182,8,0040000G,05060708"),
     "PZRV182,7,00400004,4", DataLine(4, "05060708"), kEight},
    // A field longer than the 4096 digits a line can carry is cut, so damaged.
    {"CutField", DataLine(0, "01020304") + DataLine(4, "05060708" + std::string(4096, '0')),
     "PZRV182,7,00400004,4", DataLine(4, "05060708"), kEight},
    // A single odd last digit is no byte: the whole bytes before it are the line's data.
    {"OddLastDigit", DataLine(0, "0102030") + DataLine(3, "0405060708"), "", "", kEight},
    // Nothing past the announced length is written.
    {"PastTheEnd", DataLine(0, "01020304") + DataLine(4, "05060708090A0B0C"), "", "", kEight},
};

class DownloadLineTest : public DeviceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DownloadLineTest, OnlyWholeLinesAtTheirPlaceAreWritten) {
    const LineCase &c = GetParam();
    DownloadScript seen;
    std::string repair;
    peer.runScript([&](PtyPeer &p) {
        ServeDownload(p, seen, 8, c.stream);
        if (c.repairRequest.empty())
            return;
        repair = p.receiveLine(5000);
        p.send(c.repairStream);
    });
    ScratchDir dir;
    const std::string path = dir.file("r.bin");
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), API_SUCCESS);
    peer.join();
    if (!c.repairRequest.empty()) {
        EXPECT_EQ(repair, Sentence(c.repairRequest));
    }
    EXPECT_EQ(ReadFile(path), c.file);
    EXPECT_EQ(takeProgress().back(), 100);
}

INSTANTIATE_TEST_SUITE_P(Lines, DownloadLineTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase> &info) {
                             return std::string(info.param.name);
                         });

// A device that keeps sending data lines, every 10 ms, after its stream: it cannot hold
// the download beyond the stream's limit (twice its time on the line plus 3.5 s).
struct EndlessCase {
    const char *name;
    uint32_t announced;
    std::string stream, repeated;
    int result;
    std::string file;
};

const EndlessCase kEndlessCases[] = {
    // Complete, then lines past the announced length: done, nothing more written.
    {"PastTheEnd", 8, DataLine(0, "01020304") + DataLine(4, "05060708"), DataLine(8, "090A0B0C"),
     API_SUCCESS, kEight},
    // The first line again and again: the rest never comes, each repair ends at its limit.
    {"RepeatedLine", 16, DataLine(0, "01020304"), DataLine(0, "01020304"), FILE_NOT_EXIST,
     "\x01\x02\x03\x04"},
};

class DownloadEndlessTest : public DeviceTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(DownloadEndlessTest, EndsAtTheLimit) {
    const EndlessCase &c = GetParam();
    std::atomic<bool> done{false};
    DownloadScript seen;
    peer.runScript([&](PtyPeer &p) {
        ServeDownload(p, seen, c.announced, c.stream);
        while (!done.load() && !p.stopRequested()) {
            p.send(c.repeated);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ScratchDir dir;
    const std::string path = dir.file("r.bin");
    auto since = std::chrono::steady_clock::now();
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 0, path.c_str()), c.result);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    done = true;
    peer.join();
    EXPECT_LT(seconds, 30.0); // only to catch a download that the lines hold for ever
    EXPECT_EQ(ReadFile(path), c.file);
}

INSTANTIATE_TEST_SUITE_P(Devices, DownloadEndlessTest, ::testing::ValuesIn(kEndlessCases),
                         [](const ::testing::TestParamInfo<EndlessCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(DownloadTest, AnotherFamilySendsNothingAndCreatesNoFile) {
    ScratchDir dir;
    const std::string path = dir.file("r.bin");
    // The whole download keeps its word (done at once); the range download, which has no
    // such word to keep, says that it did nothing.
    EXPECT_EQ(DonwloadDevRecordM22Zentrav(kSlot, handle, 1, path.c_str()), API_SUCCESS);
    EXPECT_EQ(DownloadDevRecordRangeM22Zentrav(kSlot, handle, 1, path.c_str(), 0, 0), API_FAIL);
    EXPECT_EQ(peer.receiveFor(200), "");
    EXPECT_FALSE(FileExists(path));
}

void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

void PrintTo(const EndlessCase &c, std::ostream *os) {
    *os << c.name;
}

} // namespace
