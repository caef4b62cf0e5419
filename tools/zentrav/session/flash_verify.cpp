#include "session/flash_verify.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ZentravComm.h"
#include "base/failure.h"
#include "base/notes.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"
#include "session/device.h"
#include "session/device_info.h"
#include "session/interrupt.h"
#include "session/progress.h"
#include "support/updatefile.h"

namespace zentrav {

namespace {

constexpr long kAgentHeadSize = 1040;

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Hex8(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// A file of our own for what is read back, removed when done.
class ScratchFile {
  public:
    ScratchFile() {
        std::string folder = os::ScratchFolder();
        path_ = os::CreateUniqueFile(folder + "/zentrav-verify-", true);
        if (path_.empty()) {
            throw Failure(kExitFailed,
                          "flash --verify failed: cannot create a scratch file in " + folder);
        }
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::string ChildName(size_t index, size_t count, const std::string &updatePath) {
    return "child file " + std::to_string(index + 1) + " of " + std::to_string(count) + " of " +
           Quoted(updatePath);
}

} // namespace

std::vector<UpdateChild> UpdateChildren(const std::string &updatePath) {
    FileHandle file = OpenInput(updatePath, "flash", "update file");
    std::vector<uint8_t> head(updatefile::kHeadSize);
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
        throw Failure(kExitFailed, "flash failed: cannot read " + Quoted(updatePath));
    }
    std::vector<UpdateChild> children;
    uint32_t count = updatefile::ChildCount(head.data());
    for (uint32_t i = 0; i < count && i < updatefile::kMaxChildren; ++i) {
        uint32_t offset = updatefile::ChildOffset(head.data(), i);
        uint8_t bytes[updatefile::kDescriptorSize] = {};
        if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
            throw Failure(kExitFailed, "flash failed: cannot read " + Quoted(updatePath));
        }
        updatefile::Descriptor descriptor = updatefile::ReadDescriptor(bytes);
        children.push_back(UpdateChild{descriptor.address, descriptor.length,
                                       static_cast<long long>(offset) +
                                           static_cast<long long>(updatefile::kDescriptorSize)});
    }
    return children;
}

namespace {
std::string g_chosenAgent; // the --agent file given to the library, if any
} // namespace

void ChooseAgentPath(const std::string &path) {
    g_chosenAgent = path;
}

// The file the library loads: the one named with --agent, else its default place.
std::string AgentPath() {
    if (!g_chosenAgent.empty()) {
        return g_chosenAgent;
    }
    return os::DefaultAgentPath();
}

unsigned long long VerifyFlash(DeviceConnection &device, const std::string &updatePath,
                               const std::vector<UpdateChild> &children) {
    FileHandle update = OpenInput(updatePath, "flash --verify", "update file");
    unsigned long long compared = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        const UpdateChild &child = children[i];
        if (child.length == 0) {
            continue;
        }
        ScratchFile back;
        int result;
        {
            ProgressDisplay progress("agent");
            progress.WatchFile(children.size() == 1 ? std::string("verify")
                                                    : "verify " + std::to_string(i + 1) + "/" +
                                                          std::to_string(children.size()),
                               back.path(), child.length);
            InterruptibleOperation interruptible(
                [] { return std::string("flash --verify interrupted; the flash is written"); },
                "flash --verify interrupted; the flash is written");
            result = ReadData(kSlot, &device.handle(), kFamily, child.address, child.length,
                              os::LibraryPath(back.path()).c_str());
        }
        if (result != API_SUCCESS) {
            throw OperationFailure("flash --verify", result,
                                   (result == FILE_NOT_EXIST
                                        ? std::string("the download agent file is missing (see "
                                                      "--agent)")
                                        : device.NoAnswer()) +
                                       "; the flash is written but could not be read back");
        }
        FileHandle read(os::OpenFile(back.path(), "rb"));
        if (!read || std::fseek(update.get(), static_cast<long>(child.dataOffset), SEEK_SET) != 0) {
            throw Failure(kExitFailed, "flash --verify failed: cannot read what was read back");
        }
        std::vector<uint8_t> expected(64 * 1024), got(64 * 1024);
        uint32_t done = 0;
        long long firstAt = -1;
        unsigned firstWant = 0, firstGot = 0;
        unsigned long long differing = 0;
        while (done < child.length) {
            size_t want = std::min<size_t>(expected.size(), child.length - done);
            size_t fromFile = std::fread(expected.data(), 1, want, update.get());
            size_t fromDevice = std::fread(got.data(), 1, want, read.get());
            if (fromFile != want) {
                throw Failure(kExitFailed, "flash --verify failed: cannot read " +
                                               ChildName(i, children.size(), updatePath));
            }
            if (fromDevice != want) {
                throw Failure(kExitFailed, "flash --verify failed: the device gave " +
                                               std::to_string(done + fromDevice) + " of the " +
                                               std::to_string(child.length) + " bytes at " +
                                               Hex32(child.address) +
                                               "; the flash is written but unverified");
            }
            for (size_t k = 0; k < want; ++k) {
                if (expected[k] != got[k]) {
                    if (firstAt < 0) {
                        firstAt = done + static_cast<long long>(k);
                        firstWant = expected[k];
                        firstGot = got[k];
                    }
                    ++differing;
                }
            }
            done += static_cast<uint32_t>(want);
        }
        if (firstAt >= 0) {
            throw Failure(kExitFailed,
                          "flash --verify failed: the flash differs from " +
                              ChildName(i, children.size(), updatePath) + " first at " +
                              Hex32(child.address + static_cast<uint32_t>(firstAt)) + " (reads " +
                              Hex8(firstGot) + ", the file has " + Hex8(firstWant) + "); " +
                              std::to_string(differing) + " of its " +
                              std::to_string(child.length) + " bytes differ");
        }
        compared += child.length;
    }
    return compared;
}

void DryRunFlash(DeviceConnection &device, const std::string &updatePath,
                 const std::vector<UpdateChild> &children, bool needAgent,
                 nlohmann::ordered_json &result) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    unsigned long long bytes = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        const UpdateChild &child = children[i];
        bytes += child.length;
        list.push_back({{"address", child.address}, {"length", child.length}});
        Note("child file " + std::to_string(i + 1) + " of " + std::to_string(children.size()) +
             ": " + std::to_string(child.length) + " bytes for " + Hex32(child.address) +
             (child.length > 0 ? " to " + Hex32(child.address + child.length - 1) : std::string()));
    }
    result["children"] = list;
    Note(Quoted(updatePath) + " is a sound update file: " + std::to_string(children.size()) +
         " child file" + (children.size() == 1 ? "" : "s") + ", " + std::to_string(bytes) +
         " bytes, every checksum right");

    std::unique_ptr<DeviceInfoRecord> info = AskInformation(device, "flash --dry-run");
    std::string model = FieldText(info->identityText1, sizeof info->identityText1);
    std::string text = FieldText(info->infoText, sizeof info->infoText);
    result["model"] = model;
    result["serial"] = FieldText(info->identityText2, sizeof info->identityText2);
    if (model.rfind("M22", 0) != 0 && text.rfind("M22", 0) != 0) {
        throw Failure(kExitFailed, "flash --dry-run failed: " + device.description() +
                                       " reports model " + Quoted(Printable(model)) + " ('" +
                                       Printable(text) +
                                       "'), not one of the M22 series that this tool flashes");
    }
    Note(device.description() + " is an M22-series device (" + Printable(text) + ", serial " +
         Printable(FieldText(info->identityText2, sizeof info->identityText2)) + ")");

    std::string agent = AgentPath();
    long long agentSize = FileSizeOf(agent);
    result["agent"] = agent;
    if (agentSize <= kAgentHeadSize) {
        std::string problem = agentSize < 0
                                  ? "there is no download agent at " + Quoted(agent)
                                  : Quoted(agent) + " is not a download agent (" +
                                        std::to_string(agentSize) + " bytes; its head alone is " +
                                        std::to_string(kAgentHeadSize) + ")";
        if (needAgent) {
            throw Failure(kExitFailed, "flash --dry-run failed: " + problem +
                                           ", which --verify needs (see --agent)");
        }
        result["agent"] = nullptr;
        Note(problem + " (only --verify needs one)");
    } else {
        Note("the download agent " + Quoted(agent) + " is there (" + std::to_string(agentSize) +
             " bytes)");
    }
    Note("nothing was written: the device stays in its application");
}

} // namespace zentrav
