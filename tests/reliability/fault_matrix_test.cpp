// Every device operation against a faulty device. Each cell of the matrix crosses one
// line fault of zentrav-sim with one operation and states the result code the host gets.
// Every cell also checks that the call returned within the operation's time limits, that
// the host's buffers and files hold what they should (and nothing else), that a download
// or memory read keeps every byte that came before the fault, and that the same operation
// on the same slot works again once the fault is gone (each fault acts on one reply only;
// after a hang-up the host opens the device's new terminal, as it would re-plug).
//
// One test per operation; its eight cells run side by side, each with a simulator and a
// port slot of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ZentravComm.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/sim_process.h"

using namespace zentrav_test;

namespace {

enum class Op {
    Info,
    SettingsRead,
    SettingsWrite,
    Download,
    Handshake,
    Flash,
    Agent,
    MemoryRead,
    Erase
};
enum class Fault { Drop, Corrupt, Split, Noise, Stall, Hangup, LateUnder, LateOver };

const char *OperationName(Op op);
void PrintTo(Op op, std::ostream *os) {
    *os << OperationName(op);
}

const char *FaultName(Fault fault) {
    static const char *const kNames[] = {"drop",  "corrupt", "split",      "noise",
                                         "stall", "hangup",  "late_under", "late_over"};
    return kNames[static_cast<int>(fault)];
}

// --- What the simulated device holds -----------------------------------------------------

const char kInfoText[] = "M22 MATRIX UNIT";
const char kSettings0[] = "PLAYER-MATRIX";
const char kSettings1[] = "COURSE-MATRIX";
// The record area: ten logger data lines of 64 bytes in a download.
constexpr size_t kRecordSize = 640;
constexpr size_t kBytesPerLine = 64;
// One data line: "$PMTK182,8,00400000," the bytes as hexadecimal, "*", checksum, CR LF.
constexpr size_t kStreamLine = 20 + 2 * kBytesPerLine + 5;
constexpr uint32_t kRecordArea = 0x00400000;

const std::string &Records() {
    static const std::string records = RandomBytes(kRecordSize, 2201);
    return records;
}

// A settings text as the device gives it back: the text and the "0" padding it was
// written with, cut to the width of its field.
std::string SettingsText(const std::string &text, size_t padding, size_t width) {
    return (text + std::string(padding, '0')).substr(0, width);
}

// A text field of the record: up to its first zero byte, at most the field's width (the
// bytes behind the zero are whatever an earlier reply left there).
template <size_t N> std::string TextOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// --- The cells -----------------------------------------------------------------------------

struct Cell {
    Op op;
    Fault fault;
    // The simulator's --fault option: which reply of the operation the fault hits.
    const char *faultOption;
    int expected;
    // Download and memory read: how many bytes of the record area the file must hold
    // afterwards (-1: all of them).
    long kept = -1;
    // A further option of the simulator for this cell, or null.
    const char *simFlag = nullptr;
};

constexpr long kAll = -1;
// A stall or hang-up in the fourth line of the stream: three whole lines came before it.
constexpr long kStreamCut = 3 * kStreamLine + 70;
constexpr long kStreamKept = 3 * kBytesPerLine;
constexpr long kMemoryCut = 300;

const Cell kCells[] = {
    // Device information: the fault hits the second of the three replies ($PZRV997).
    {Op::Info, Fault::Drop, "drop,on=identity,nth=1", API_FAIL},
    {Op::Info, Fault::Corrupt, "corrupt,on=identity,nth=1", API_FAIL},
    {Op::Info, Fault::Split, "split=1,on=identity,nth=1", API_SUCCESS},
    {Op::Info, Fault::Noise, "noise=16,on=identity,nth=1", API_SUCCESS},
    {Op::Info, Fault::Stall, "stall=12,on=identity,nth=1", API_FAIL},
    {Op::Info, Fault::Hangup, "hangup=12,on=identity,nth=1", ConnectComPort_ERROR},
    {Op::Info, Fault::LateUnder, "late=1200,on=identity,nth=1", API_SUCCESS},
    {Op::Info, Fault::LateOver, "late=1800,on=identity,nth=1", API_FAIL},
    // Settings read: the reply with settings text 1, after text 0 came.
    {Op::SettingsRead, Fault::Drop, "drop,on=settings-read,nth=2", API_FAIL},
    {Op::SettingsRead, Fault::Corrupt, "corrupt,on=settings-read,nth=2", API_FAIL},
    {Op::SettingsRead, Fault::Split, "split=1,on=settings-read,nth=2", API_SUCCESS},
    {Op::SettingsRead, Fault::Noise, "noise=16,on=settings-read,nth=2", API_SUCCESS},
    {Op::SettingsRead, Fault::Stall, "stall=12,on=settings-read,nth=2", API_FAIL},
    {Op::SettingsRead, Fault::Hangup, "hangup=12,on=settings-read,nth=2", ConnectComPort_ERROR},
    {Op::SettingsRead, Fault::LateUnder, "late=1200,on=settings-read,nth=2", API_SUCCESS},
    {Op::SettingsRead, Fault::LateOver, "late=1800,on=settings-read,nth=2", API_FAIL},
    // Settings write: the answer to the write of text 1, after text 0 was written.
    {Op::SettingsWrite, Fault::Drop, "drop,on=settings-write,nth=2", API_FAIL},
    {Op::SettingsWrite, Fault::Corrupt, "corrupt,on=settings-write,nth=2", API_FAIL},
    {Op::SettingsWrite, Fault::Split, "split=1,on=settings-write,nth=2", API_SUCCESS},
    {Op::SettingsWrite, Fault::Noise, "noise=16,on=settings-write,nth=2", API_SUCCESS},
    {Op::SettingsWrite, Fault::Stall, "stall=12,on=settings-write,nth=2", API_FAIL},
    {Op::SettingsWrite, Fault::Hangup, "hangup=12,on=settings-write,nth=2", ConnectComPort_ERROR},
    {Op::SettingsWrite, Fault::LateUnder, "late=1200,on=settings-write,nth=2", API_SUCCESS},
    {Op::SettingsWrite, Fault::LateOver, "late=1800,on=settings-write,nth=2", API_FAIL},
    // Record download: the record stream (idle time 3500 ms). Every line is checked, and
    // what a faulty stream did not bring is asked for again (up to three times), so only
    // a device that is gone fails, with the lines that came before.
    {Op::Download, Fault::Drop, "drop,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::Corrupt, "corrupt,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::Split, "split=1,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::Noise, "noise=16,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::Stall, "stall=529,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::Hangup, "hangup=529,on=stream,nth=1", ConnectComPort_ERROR, kStreamKept},
    {Op::Download, Fault::LateUnder, "late=3200,on=stream,nth=1", API_SUCCESS, kAll},
    {Op::Download, Fault::LateOver, "late=3800,on=stream,nth=1", API_SUCCESS, kAll},
    // Handshake (StartCommunicate): the start bytes' complements must come exactly; the
    // echo of the session sentence (idle time 2000 ms) may be lost or garbled, as the
    // device has left its application either way.
    {Op::Handshake, Fault::Drop, "drop,on=start,nth=1", API_FAIL},
    {Op::Handshake, Fault::Corrupt, "corrupt,on=start,nth=1", API_FAIL},
    {Op::Handshake, Fault::Split, "split=1,on=session,nth=1", API_SUCCESS},
    {Op::Handshake, Fault::Noise, "noise=16,on=session,nth=1", API_SUCCESS},
    {Op::Handshake, Fault::Stall, "stall=10,on=session,nth=1", API_SUCCESS},
    {Op::Handshake, Fault::Hangup, "hangup=10,on=session,nth=1", ConnectComPort_ERROR},
    {Op::Handshake, Fault::LateUnder, "late=1700,on=start,nth=1", API_SUCCESS},
    {Op::Handshake, Fault::LateOver, "late=2300,on=start,nth=1", API_FAIL},
    // Flash programming: the echo of the first chunk of the second child (idle 3000 ms).
    {Op::Flash, Fault::Drop, "drop,on=A1,nth=4", SEND_PACKAGE_TIME_OUT},
    {Op::Flash, Fault::Corrupt, "corrupt,on=A1,nth=4", SEND_PACKAGE_TIME_OUT},
    {Op::Flash, Fault::Split, "split=1,on=A1,nth=4", API_SUCCESS},
    {Op::Flash, Fault::Noise, "noise=16,raw=1,eol=0,on=A1,nth=4", SEND_PACKAGE_TIME_OUT},
    {Op::Flash, Fault::Stall, "stall=50,on=A1,nth=4", SEND_PACKAGE_TIME_OUT},
    {Op::Flash, Fault::Hangup, "hangup=50,on=A1,nth=4", ConnectComPort_ERROR},
    {Op::Flash, Fault::LateUnder, "late=2700,on=A1,nth=4", API_SUCCESS},
    {Op::Flash, Fault::LateOver, "late=3300,on=A1,nth=4", SEND_PACKAGE_TIME_OUT},
    // Download agent load: the echo of its third chunk.
    {Op::Agent, Fault::Drop, "drop,on=A1,nth=3", SEND_PACKAGE_TIME_OUT},
    {Op::Agent, Fault::Corrupt, "corrupt,on=A1,nth=3", SEND_PACKAGE_TIME_OUT},
    {Op::Agent, Fault::Split, "split=1,on=A1,nth=3", API_SUCCESS},
    {Op::Agent, Fault::Noise, "noise=16,raw=1,eol=0,on=A1,nth=3", SEND_PACKAGE_TIME_OUT},
    {Op::Agent, Fault::Stall, "stall=50,on=A1,nth=3", SEND_PACKAGE_TIME_OUT},
    {Op::Agent, Fault::Hangup, "hangup=50,on=A1,nth=3", ConnectComPort_ERROR},
    {Op::Agent, Fault::LateUnder, "late=2700,on=A1,nth=3", API_SUCCESS},
    {Op::Agent, Fault::LateOver, "late=3300,on=A1,nth=3", SEND_PACKAGE_TIME_OUT},
    // Memory read: the raw data after the read request (stall time 1500 ms). It has no
    // checksum: a corrupted byte is delivered as it came.
    {Op::MemoryRead, Fault::Drop, "drop,on=A5data,nth=1", SEND_PACKAGE_TIME_OUT, 0},
    {Op::MemoryRead, Fault::Corrupt, "corrupt,on=A5data,nth=1", API_SUCCESS, kAll},
    {Op::MemoryRead, Fault::Split, "split=1,on=A5data,nth=1", API_SUCCESS, kAll},
    {Op::MemoryRead, Fault::Noise, "noise=16,raw=1,eol=0,on=A5data,nth=1", SEND_PACKAGE_TIME_OUT,
     kAll},
    {Op::MemoryRead, Fault::Stall, "stall=300,on=A5data,nth=1", SEND_PACKAGE_TIME_OUT, kMemoryCut},
    {Op::MemoryRead, Fault::Hangup, "hangup=300,on=A5data,nth=1", ConnectComPort_ERROR, kMemoryCut},
    {Op::MemoryRead, Fault::LateUnder, "late=1200,on=A5data,nth=1", API_SUCCESS, kAll},
    {Op::MemoryRead, Fault::LateOver, "late=1800,on=A5data,nth=1", SEND_PACKAGE_TIME_OUT, 0},
    // The steps before the data: the agent load, the jump to it, the read request. Each
    // failure still sends the device back to its application.
    {Op::MemoryRead, Fault::Drop, "drop,on=A1,nth=2", SEND_PACKAGE_TIME_OUT, 0},
    {Op::MemoryRead, Fault::Corrupt, "corrupt,on=A8,nth=1", API_FAIL, 0},
    {Op::MemoryRead, Fault::Drop, "drop,on=A5,nth=1", SEND_PACKAGE_TIME_OUT, 0},
    {Op::MemoryRead, Fault::Corrupt, "corrupt,on=A5,nth=1", SEND_PACKAGE_TIME_OUT, 0},
    // An agent that sends the echo and the first data in one write.
    {Op::MemoryRead, Fault::Split, "split=7,on=A5,nth=1", API_SUCCESS, kAll,
     "--read-echo-with-data"},
    {Op::MemoryRead, Fault::Stall, "stall=300,on=A5,nth=1", SEND_PACKAGE_TIME_OUT, 300 - 9,
     "--read-echo-with-data"},
    {Op::MemoryRead, Fault::LateUnder, "late=1200,on=A5,nth=1", API_SUCCESS, kAll,
     "--read-echo-with-data"},
    // Sector erase: the device's answer with the erase status.
    {Op::Erase, Fault::Drop, "drop,on=erase,nth=1", ClearFlash_FAIL},
    {Op::Erase, Fault::Corrupt, "corrupt,on=erase,nth=1", ClearFlash_FAIL},
    {Op::Erase, Fault::Split, "split=1,on=erase,nth=1", API_SUCCESS},
    {Op::Erase, Fault::Noise, "noise=16,on=erase,nth=1", API_SUCCESS},
    {Op::Erase, Fault::Stall, "stall=10,on=erase,nth=1", ClearFlash_FAIL},
    {Op::Erase, Fault::Hangup, "hangup=10,on=erase,nth=1", ConnectComPort_ERROR},
    {Op::Erase, Fault::LateUnder, "late=1200,on=erase,nth=1", API_SUCCESS},
    {Op::Erase, Fault::LateOver, "late=1800,on=erase,nth=1", ClearFlash_FAIL},
};

// --- One cell's device and port ------------------------------------------------------------

thread_local std::vector<int> *t_progress = nullptr;

void RecordProgress(int percent) {
    if (t_progress != nullptr)
        t_progress->push_back(percent);
}

struct Session {
    explicit Session(const Cell &c, int s) : cell(c), slot(s) {}
    // Also when a cell ends early on a failed assertion.
    ~Session() {
        t_progress = nullptr;
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }
    const Cell &cell;
    const int slot;
    ScratchDir dir;
    std::unique_ptr<SimProcess> sim;
    std::string path;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    std::vector<int> progress;
    // The second run, after the fault.
    bool again = false;
    std::string state() const { return dir.file("state"); }
};

// Reads the simulator's memory once it has saved it (within 200 ms of quiet).
std::string DeviceMemory(const Session &s, uint32_t address, size_t length) {
    SleepMs(500);
    std::vector<uint8_t> bytes = ReadSimMemory(s.state(), address, length);
    return std::string(bytes.begin(), bytes.end());
}

// --- Operations ----------------------------------------------------------------------------
// Each: what it needs beside the simulator, what has to run before it (not timed), the
// operation itself, and what the host (or the device) holds after it.

struct Operation {
    Op op;
    const char *name;
    // The worst case by the operation's own steps: the time limits of its exchanges and
    // its fixed pauses.
    unsigned limitMs;
    void (*prepare)(Session &, std::vector<std::string> &args);
    bool (*before)(Session &);
    int (*run)(Session &);
    void (*check)(Session &, bool succeeded);
};

void NoPreparation(Session &, std::vector<std::string> &) {}
bool NothingBefore(Session &) {
    return true;
}
bool StartSession(Session &s) {
    return StartCommunicate(s.slot, &s.handle, 0) == API_SUCCESS;
}

// Device information.
int RunInfo(Session &s) {
    DeviceInfoRecord info;
    memset(&info, 0xCC, sizeof info);
    int result = AskDeviceInfo(s.slot, s.handle, 0, &info);
    if (result == API_SUCCESS) {
        EXPECT_STREQ(info.infoText, kInfoText);
        EXPECT_STREQ(reinterpret_cast<const char *>(info.replyData), kInfoText);
        EXPECT_STREQ(info.identityText1, "M22");
        EXPECT_STREQ(info.identityText2, "ZS0000001");
        EXPECT_STREQ(info.identityText3, "ZENTRAV");
        EXPECT_EQ(info.logSize, kRecordSize);
    } else {
        // Nothing of a failed run reaches the host: its buffer is as the call cleared it.
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&info);
        size_t set = 0;
        for (size_t i = 0; i < sizeof info; ++i)
            set += bytes[i] != 0;
        EXPECT_EQ(set, 0u) << "bytes of the host buffer set by a failed information query";
    }
    return result;
}

void CheckNothingMore(Session &, bool) {}

// Settings read.
int RunSettingsRead(Session &s) {
    DeviceInfoRecord settings;
    memset(&settings, 0xCC, sizeof settings);
    int result = ReadDevSetting(s.slot, s.handle, 0, &settings);
    // Text 0 came before the fault in every cell; text 1 only when the read succeeded.
    EXPECT_EQ(TextOf(settings.settingsIn0), SettingsText(kSettings0, 12, 20));
    if (result == API_SUCCESS)
        EXPECT_EQ(TextOf(settings.settingsIn1), SettingsText(kSettings1, 6, 26));
    else
        EXPECT_EQ(std::string(settings.settingsIn1, 26), std::string(26, '\0'));
    return result;
}

// Settings write.
const char *WrittenText0(const Session &s) {
    return s.again ? "RECOVERED-PLAYER" : "NEW-PLAYER-01";
}
const char *WrittenText1(const Session &s) {
    return s.again ? "RECOVERED-COURSE-SET" : "NEW-COURSE-01";
}

int RunSettingsWrite(Session &s) {
    DeviceInfoRecord settings{};
    strncpy(settings.settingsOut0, WrittenText0(s), sizeof settings.settingsOut0);
    strncpy(settings.settingsOut1, WrittenText1(s), sizeof settings.settingsOut1);
    return WriteDevSetting(s.slot, s.handle, 0, &settings);
}

void CheckSettingsWrite(Session &s, bool succeeded) {
    DeviceInfoRecord settings{};
    ASSERT_EQ(ReadDevSetting(s.slot, s.handle, 0, &settings), API_SUCCESS);
    // Text 0 stays written when the write of text 1 fails; nothing is undone.
    EXPECT_EQ(TextOf(settings.settingsIn0), SettingsText(WrittenText0(s), 12, 20));
    if (succeeded) {
        EXPECT_EQ(TextOf(settings.settingsIn1), SettingsText(WrittenText1(s), 6, 26));
    }
}

// Record download.
int RunDownload(Session &s) {
    return DonwloadDevRecordM22Zentrav(s.slot, s.handle, 0, s.dir.file("download.bin").c_str());
}

void CheckDownload(Session &s, bool succeeded) {
    size_t kept = succeeded || s.cell.kept == kAll ? kRecordSize : size_t(s.cell.kept);
    // The file holds exactly the complete lines that came before the fault, in order.
    EXPECT_EQ(ReadFile(s.dir.file("download.bin")), Records().substr(0, kept));
    ASSERT_EQ(s.progress.size(), kept / kBytesPerLine);
    if (kept > 0) {
        EXPECT_EQ(s.progress.back(), static_cast<int>(kept * 100 / kRecordSize));
    }
}

// Handshake: a session start and nothing else to look at; a new session after the fault
// must be possible from wherever the failed one left the device.
int RunHandshake(Session &s) {
    return StartCommunicate(s.slot, &s.handle, 0);
}

// Flash programming: an update file of two children, one at the application head (sent
// with its descriptor: 316 bytes in three chunks), one elsewhere (200 bytes, two chunks).
constexpr uint32_t kHeadAddress = 0x080013F0;
constexpr uint32_t kOtherAddress = 0x08040000;

const std::string &ChildA() {
    static const std::string data = RandomBytes(300, 2202);
    return data;
}
const std::string &ChildB() {
    static const std::string data = RandomBytes(200, 2203);
    return data;
}
std::string Descriptor(uint32_t address, const std::string &data) {
    return Le32(address) + Le32(static_cast<uint32_t>(data.size())) + Le32(ByteSum(data)) + Le32(0);
}

void PrepareUpdateFile(Session &s, std::vector<std::string> &) {
    std::string head(1184, '\0');
    head.replace(0, 4, Le32(2));
    head.replace(44, 4, Le32(1184));
    head.replace(48, 4, Le32(1184 + 16 + 300));
    ASSERT_TRUE(
        WriteFile(s.dir.file("update.bin"), head + Descriptor(kHeadAddress, ChildA()) + ChildA() +
                                                Descriptor(kOtherAddress, ChildB()) + ChildB()));
}

int RunFlash(Session &s) {
    return UpdateFlashData(s.slot, &s.handle, 0, 0, s.dir.file("update.bin").c_str(), 0);
}

void CheckFlash(Session &s, bool succeeded) {
    // Progress runs to 100 once per child that was written whole, and stops at the chunk
    // that was not acknowledged.
    if (succeeded)
        EXPECT_EQ(s.progress, (std::vector<int>{40, 81, 100, 64, 100}));
    else
        EXPECT_EQ(s.progress, (std::vector<int>{40, 81, 100}));
    EXPECT_EQ(DeviceMemory(s, kHeadAddress, 316), Descriptor(kHeadAddress, ChildA()) + ChildA());
    if (succeeded) {
        EXPECT_EQ(DeviceMemory(s, kOtherAddress, 200), ChildB());
    }
}

// Download agent: a 1040-byte head that stays on the host and 700 bytes of program, six
// chunks.
constexpr uint32_t kAgentAddress = 0x20000000;

const std::string &AgentProgram() {
    static const std::string program = RandomBytes(700, 2204);
    return program;
}

void PrepareAgent(Session &s, std::vector<std::string> &) {
    ASSERT_TRUE(WriteFile(s.dir.file("DlDa.bin"), std::string(1040, '\x5A') + AgentProgram()));
}

int RunAgent(Session &s) {
    return SetDlda(s.slot, s.handle, 0, s.dir.file("DlDa.bin").c_str());
}

void CheckAgent(Session &s, bool succeeded) {
    if (succeeded) {
        EXPECT_EQ(s.progress, (std::vector<int>{18, 36, 54, 73, 91, 100}));
        EXPECT_EQ(DeviceMemory(s, kAgentAddress, 700), AgentProgram());
    } else {
        EXPECT_EQ(s.progress, (std::vector<int>{18, 36}));
        EXPECT_EQ(DeviceMemory(s, kAgentAddress, 256), AgentProgram().substr(0, 256));
    }
}

// Memory read: the record area, 640 bytes, through the download agent of the suite.
int RunMemoryRead(Session &s) {
    return ReadData(s.slot, &s.handle, 0, kRecordArea, kRecordSize,
                    s.dir.file("memory.bin").c_str());
}

void CheckMemoryRead(Session &s, bool succeeded) {
    // Whatever failed, the device was sent back to its application and answers there.
    DeviceInfoRecord info;
    EXPECT_EQ(AskDeviceInfo(s.slot, s.handle, 0, &info), API_SUCCESS)
        << "the device does not answer in its application after the read";
    const std::string file = ReadFile(s.dir.file("memory.bin"));
    if (succeeded || ((s.cell.fault == Fault::Split || s.cell.fault == Fault::LateUnder) &&
                      s.cell.kept == kAll)) {
        if (s.cell.fault == Fault::Corrupt && !s.again) {
            // Raw memory has no checksum: the byte is taken as it came.
            std::string expected = Records();
            expected.back() = static_cast<char>(~expected.back());
            EXPECT_EQ(file, expected);
        } else {
            EXPECT_EQ(file, Records());
        }
    } else if (s.cell.fault == Fault::Noise && s.cell.kept == kAll) {
        // More bytes than asked for: all of them are kept, the noise first.
        ASSERT_EQ(file.size(), 16 + kRecordSize);
        EXPECT_EQ(file.substr(16), Records());
    } else {
        EXPECT_EQ(file, Records().substr(0, static_cast<size_t>(s.cell.kept)));
    }
}

// Sector erase of the record area.
int RunErase(Session &s) {
    return ClearFlash4K(s.slot, s.handle, 0, kRecordArea, 0);
}

void CheckErase(Session &s, bool succeeded) {
    if (succeeded) {
        EXPECT_EQ(DeviceMemory(s, kRecordArea, kRecordSize), std::string(kRecordSize, '\xFF'));
    }
}

const Operation kOperations[] = {
    {Op::Info, "info", 3 * 1500, NoPreparation, NothingBefore, RunInfo, CheckNothingMore},
    {Op::SettingsRead, "settings_read", 2 * 1500, NoPreparation, NothingBefore, RunSettingsRead,
     CheckNothingMore},
    {Op::SettingsWrite, "settings_write", 2 * 1500, NoPreparation, NothingBefore, RunSettingsWrite,
     CheckSettingsWrite},
    // The length query, the stream and three repairs of a device that stays silent.
    {Op::Download, "download", 1500 + 4 * 3500, NoPreparation, NothingBefore, RunDownload,
     CheckDownload},
    {Op::Handshake, "handshake", 1000 + 2000 + 2000 + 500, NoPreparation, NothingBefore,
     RunHandshake, CheckNothingMore},
    {Op::Flash, "flash", 3000, PrepareUpdateFile, StartSession, RunFlash, CheckFlash},
    {Op::Agent, "agent", 3000, PrepareAgent, StartSession, RunAgent, CheckAgent},
    // Handshake, agent (300 bytes), jump, read request, data, jump back.
    {Op::MemoryRead, "memory_read", 2000 + 2000 + 3000 + 1500 + 1500 + 3000 + 1500, NoPreparation,
     NothingBefore, RunMemoryRead, CheckMemoryRead},
    // Handshake, jump, the pause before the erase, the erase.
    {Op::Erase, "erase", 2000 + 2000 + 1500 + 100 + 1500, NoPreparation, NothingBefore, RunErase,
     CheckErase},
};

const Operation &OperationOf(Op op) {
    for (const Operation &o : kOperations)
        if (o.op == op)
            return o;
    return kOperations[0];
}

const char *OperationName(Op op) {
    return OperationOf(op).name;
}

// A bound that only a hang exceeds: the operation's own limit, what the fault adds to a
// successful run, and room for a loaded machine.
unsigned LimitOf(const Cell &cell) {
    unsigned limit = OperationOf(cell.op).limitMs + 5000;
    if (cell.fault == Fault::Split)
        limit += 3000;
    if (cell.fault == Fault::LateUnder || cell.fault == Fault::LateOver)
        limit += 4000;
    return limit;
}

std::mutex g_printMutex;

bool Connect(Session &s) {
    return ComportWrapConnectPath(s.path.c_str(), 115200, false, &s.handle) == API_SUCCESS;
}

// The device hung up: the host closes its port and opens the terminal the device offers
// now, as after re-plugging it.
bool Reopen(Session &s) {
    ComportWrapDisconnect(s.handle);
    s.handle = ZENTRAV_INVALID_HANDLE;
    std::string now = s.sim->currentPath();
    if (now == s.path)
        now = s.sim->waitForNewPath(10000);
    if (now.empty())
        return false;
    s.path = now;
    return Connect(s);
}

void RunCell(const Cell &cell, int slot) {
    const Operation &operation = OperationOf(cell.op);
    SCOPED_TRACE(std::string(operation.name) + "/" + FaultName(cell.fault) + " (" +
                 cell.faultOption + ")");
    Session s(cell, slot);
    ASSERT_FALSE(s.dir.path().empty());
    std::vector<std::string> args = {
        "--state",  s.state(),       "--info",   kInfoText,          "--settings0",
        kSettings0, "--settings1",   kSettings1, "--bytes-per-line", std::to_string(kBytesPerLine),
        "--fault",  cell.faultOption};
    const std::string records = s.dir.file("records.bin");
    ASSERT_TRUE(WriteFile(records, Records()));
    args.insert(args.end(), {"--records", records});
    if (cell.simFlag != nullptr)
        args.push_back(cell.simFlag);
    operation.prepare(s, args);
    s.sim = std::make_unique<SimProcess>(args);
    ASSERT_TRUE(s.sim->ok()) << s.sim->error();
    s.path = s.sim->path();
    ASSERT_TRUE(Connect(s));
    t_progress = &s.progress;
    ASSERT_TRUE(operation.before(s));

    s.progress.clear();
    double start = NowMs();
    int result = operation.run(s);
    double faultedMs = NowMs() - start;
    std::vector<int> progress = s.progress;
    EXPECT_EQ(result, cell.expected);
    EXPECT_LE(faultedMs, LimitOf(cell));

    if (cell.fault == Fault::LateOver)
        SleepMs(1000); // the late answer lands; the next command's purge takes it
    if (cell.fault == Fault::Hangup) {
        ASSERT_TRUE(Reopen(s)) << "no new terminal after the hang-up";
        // The host learns of the hang-up at once, and the simulator powers its device on
        // in the next turn of its loop (which waits at most 500 ms): a command sent before
        // that would still meet the device as it was when the line went.
        SleepMs(600);
        ASSERT_TRUE(operation.before(s));
    }
    s.progress = progress;
    operation.check(s, result == API_SUCCESS);

    // The fault is gone: the same operation on the same slot works.
    s.again = true;
    s.progress.clear();
    start = NowMs();
    int again = operation.run(s);
    double recoveredMs = NowMs() - start;
    EXPECT_EQ(again, API_SUCCESS) << "the operation did not work again after the fault";
    EXPECT_LE(recoveredMs, LimitOf(cell));
    if (again == API_SUCCESS)
        operation.check(s, true);

    std::lock_guard<std::mutex> lock(g_printMutex);
    printf("[ cell     ] %-14s %-10s result %3d (expected %3d) after %5.0f ms; again %d after "
           "%5.0f ms\n",
           operation.name, FaultName(cell.fault), result, cell.expected, faultedMs, again,
           recoveredMs);
    fflush(stdout);
}

class FaultMatrix : public ::testing::TestWithParam<Op> {
  protected:
    static void SetUpTestSuite() {
        // The memory read loads the agent from the path this names.
        agentDir_ = new ScratchDir;
        const std::string agent = agentDir_->file("DlDa.bin");
        WriteFile(agent, std::string(1040, '\x11') + RandomBytes(300, 2205));
        setenv("ZENTRAV_DLDA", agent.c_str(), 1);
        RegisterCallback(RecordProgress);
    }
    static void TearDownTestSuite() {
        UnregisterCallback();
        unsetenv("ZENTRAV_DLDA");
        delete agentDir_;
        agentDir_ = nullptr;
    }
    static ScratchDir *agentDir_;
};
ScratchDir *FaultMatrix::agentDir_ = nullptr;

TEST_P(FaultMatrix, EveryFault) {
    std::vector<std::thread> cells;
    unsigned faultsCovered = 0;
    int slot = static_cast<int>(GetParam()) * 8 % ZENTRAV_PORT_SLOT_COUNT;
    for (const Cell &cell : kCells) {
        if (cell.op != GetParam())
            continue;
        faultsCovered |= 1u << static_cast<int>(cell.fault);
        cells.emplace_back(RunCell, std::cref(cell), slot);
        slot = (slot + 1) % ZENTRAV_PORT_SLOT_COUNT;
    }
    for (std::thread &t : cells)
        t.join();
    EXPECT_EQ(faultsCovered, (1u << (static_cast<int>(Fault::LateOver) + 1)) - 1)
        << "a fault without a cell for this operation";
}

INSTANTIATE_TEST_SUITE_P(Operation, FaultMatrix,
                         ::testing::Values(Op::Info, Op::SettingsRead, Op::SettingsWrite,
                                           Op::Download, Op::Handshake, Op::Flash, Op::Agent,
                                           Op::MemoryRead, Op::Erase),
                         [](const ::testing::TestParamInfo<Op> &info) {
                             return std::string(OperationOf(info.param).name);
                         });

} // namespace
