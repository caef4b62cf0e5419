// The boot loader: a session that programs an update file, a memory read through the
// download agent at its fixed path, and a sector erase. The script checks the simulated
// device's memory afterwards against expected-flash.bin, which the update scenario writes.
#include "wintest.h"

#include <cstring>

namespace wintest {
namespace {

constexpr uint32_t kApplicationHead = 0x080013F0; // written with its descriptor in front
constexpr uint32_t kChildInFlash = 0x08003000;
constexpr uint32_t kChildToErase = 0x08005000;
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kHeadSize = 1184;
// The download agent's fixed path; the folder really is "0Temp".
const char kAgentFolder[] = "c:\\0Temp";
const char kAgentSubfolder[] = "c:\\0Temp\\M22&M22MA";
const char kAgentPath[] = "c:\\0Temp\\M22&M22MA\\DlDa.bin";

std::vector<uint8_t> Pattern(size_t length, unsigned seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

void PutWord(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Descriptor(uint32_t address, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> descriptor(16, 0);
    uint32_t sum = 0;
    for (uint8_t byte : data)
        sum += byte;
    PutWord(descriptor, 0, address);
    PutWord(descriptor, 4, static_cast<uint32_t>(data.size()));
    PutWord(descriptor, 8, sum);
    return descriptor;
}

struct Child {
    uint32_t address;
    const std::vector<uint8_t> *data;
};

// Head (count, 40 bytes, child offsets, up to 1184 bytes), then descriptor and data of
// each child.
std::vector<uint8_t> UpdateFile(const Child *children, size_t count) {
    std::vector<uint8_t> file(kHeadSize, 0);
    PutWord(file, 0, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        PutWord(file, 44 + 4 * i, static_cast<uint32_t>(file.size()));
        std::vector<uint8_t> descriptor = Descriptor(children[i].address, *children[i].data);
        file.insert(file.end(), descriptor.begin(), descriptor.end());
        file.insert(file.end(), children[i].data->begin(), children[i].data->end());
    }
    return file;
}

void Place(std::vector<uint8_t> &image, uint32_t base, uint32_t address,
           const std::vector<uint8_t> &bytes) {
    memcpy(image.data() + (address - base), bytes.data(), bytes.size());
}

bool HavePort(const Session &session) {
    return WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE);
}

// Progress runs from 0 to 100 once per child file.
void CheckProgressPerChild(size_t children) {
    const std::vector<int> &seen = ProgressSeen();
    size_t completed = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        WT_CHECK(seen[i] >= 0 && seen[i] <= 100);
        if (seen[i] == 100)
            ++completed;
        else if (i > 0 && seen[i - 1] != 100)
            WT_CHECK(seen[i] >= seen[i - 1]);
    }
    WT_CHECK_EQ(completed, children);
}

void ProgramUpdateFile(Session &session) {
    if (!HavePort(session))
        return;
    session.childAtHead = Pattern(1000, 1);
    session.childInFlash = Pattern(300, 2);
    session.childToErase = Pattern(200, 3);
    const Child children[] = {
        {kApplicationHead, &session.childAtHead},
        {kChildInFlash, &session.childInFlash},
        {kChildToErase, &session.childToErase},
    };
    std::string path = InWork(session, "update.bin");
    if (!WT_CHECK(WriteBytes(path, UpdateFile(children, 3))))
        return;

    // What the range must hold once the erase scenario has run.
    const uint32_t base = session.options.flashBase;
    WT_CHECK(base <= kApplicationHead &&
             kChildToErase + kSectorSize <= base + session.options.flashSize);
    std::vector<uint8_t> image(session.options.flashSize, 0xFF);
    Place(image, base, kApplicationHead, Descriptor(kApplicationHead, session.childAtHead));
    Place(image, base, kApplicationHead + 16, session.childAtHead);
    Place(image, base, kChildInFlash, session.childInFlash);
    WT_CHECK(WriteBytes(InWork(session, "expected-flash.bin"), image));

    if (!WT_CHECK_EQ(StartCommunicate(session.slot, &session.port, 0), 1))
        return;
    ResetProgress();
    RegisterCallback(RecordProgress);
    int result = UpdateFlashData(session.slot, &session.port, 0, 0, path.c_str(), 0);
    UnregisterCallback();
    WT_CHECK_EQ(result, 1);
    CheckProgressPerChild(3);
    WT_CHECK_EQ(EndCommunicate(session.slot, &session.port, 0), 1);
    if (!WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE))
        return;

    // Back in the application: it answers command sentences again.
    DeviceInfoRecord info;
    WT_CHECK_EQ(AskDeviceInfo(session.slot, session.port, 0, &info), 1);
}

bool WriteAgent() {
    CreateDirectoryA(kAgentFolder, nullptr);
    CreateDirectoryA(kAgentSubfolder, nullptr);
    // A 1040-byte head that is not sent, then the program.
    std::vector<uint8_t> agent(1040, 'H');
    std::vector<uint8_t> program = Pattern(600, 9);
    agent.insert(agent.end(), program.begin(), program.end());
    return WriteBytes(kAgentPath, agent);
}

// The read loads the agent from "c:\0Temp\M22&M22MA\DlDa.bin" and runs a whole session.
void ReadDeviceMemory(Session &session) {
    if (!HavePort(session) || !WT_CHECK(!session.childAtHead.empty()))
        return;
    if (!WT_CHECK(WriteAgent()))
        return;
    std::string path = InWork(session, "read-head.bin");
    std::vector<uint8_t> expected = Descriptor(kApplicationHead, session.childAtHead);
    expected.insert(expected.end(), session.childAtHead.begin(), session.childAtHead.end());
    WT_CHECK_EQ(ReadData(session.slot, &session.port, 0, kApplicationHead,
                         static_cast<uint32_t>(expected.size()), path.c_str()),
                1);
    WT_CHECK_FILE(path, expected);
}

void ClearSector(Session &session) {
    if (!HavePort(session))
        return;
    WT_CHECK_EQ(ClearFlash4K(session.slot, session.port, 0, kChildToErase, 0), 1);
    // The erase ends in the application.
    DeviceInfoRecord info;
    WT_CHECK_EQ(AskDeviceInfo(session.slot, session.port, 0, &info), 1);
}

} // namespace

const Scenario kFlashScenarios[] = {
    {"flash.update_file_session", ProgramUpdateFile},
    {"flash.read_data", ReadDeviceMemory},
    {"flash.clear_4k_sector", ClearSector},
};
const size_t kFlashScenarioCount = sizeof kFlashScenarios / sizeof kFlashScenarios[0];

} // namespace wintest
