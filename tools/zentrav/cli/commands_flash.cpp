// Subcommands that work through the device's boot loader: flash, load-agent, read-mem,
// erase.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history_sync.h"
#include "cli/port_options.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"
#include "output/transfer_result.h"
#include "session/device.h"
#include "session/device_info.h"
#include "session/flash_verify.h"
#include "session/interrupt.h"
#include "session/progress.h"
#include "support/updatefile.h"

namespace zentrav {

namespace {

constexpr uint32_t kApplicationAddress = 0x08001400;
constexpr uint32_t kAgentAddress = 0x20000000;
constexpr long kAgentHeadSize = 1040;
constexpr uint32_t kSectorSize = 4096;

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint32_t ParseAddress(const std::string &text, const std::string &operation,
                      const std::string &what) {
    std::optional<uint32_t> value = ParseUnsigned32(text);
    if (!value) {
        throw Failure(kExitUsage, operation + ": " + what + " '" + DisplayPath(text) +
                                      "' is not a 32-bit number (decimal, or hexadecimal with 0x)");
    }
    return *value;
}

// The sum of the next `length` bytes of the file, read in pieces; false when they cannot
// all be read.
bool SumOfData(std::FILE *file, uint32_t length, uint32_t *sum) {
    std::vector<uint8_t> piece(64 * 1024);
    uint32_t total = 0;
    while (length > 0) {
        size_t want = length < piece.size() ? length : piece.size();
        if (std::fread(piece.data(), 1, want, file) != want) {
            return false;
        }
        total = updatefile::ByteSum(piece.data(), want, total);
        length -= static_cast<uint32_t>(want);
    }
    *sum = total;
    return true;
}

// An update file is checked as the library will check it (structure, bounds and every
// child's checksum) before the device is sent into its boot loader, so that a wrong file
// does not leave a device half way through a session with some children written.
// Returns the number of child files.
uint32_t CheckUpdateFile(const std::string &path) {
    FileHandle file = OpenInput(path, "flash", "update file");
    long size = FileSizeOf(path);
    std::string name = Quoted(path);
    const long headSize = static_cast<long>(updatefile::kHeadSize);
    if (size < headSize) {
        throw Failure(kExitFailed, "flash failed: " + name + " is not an update file (" +
                                       std::to_string(size) + " bytes; the head alone is " +
                                       std::to_string(headSize) + ")");
    }
    std::vector<uint8_t> head(updatefile::kHeadSize);
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
        throw Failure(kExitFailed, "flash failed: cannot read " + name);
    }
    uint32_t count = updatefile::ChildCount(head.data());
    if (count > updatefile::kMaxChildren) {
        throw Failure(kExitFailed, "flash failed: " + name + " names " + std::to_string(count) +
                                       " child files; an update file holds at most " +
                                       std::to_string(updatefile::kMaxChildren));
    }
    const uint64_t fileSize = static_cast<uint64_t>(size);
    for (uint32_t i = 0; i < count; ++i) {
        std::string child = "child file " + std::to_string(i + 1) + " of " + name;
        uint32_t offset = updatefile::ChildOffset(head.data(), i);
        uint8_t bytes[updatefile::kDescriptorSize] = {};
        bool readable = updatefile::DescriptorFits(offset, fileSize) &&
                        std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
                        std::fread(bytes, 1, sizeof bytes, file.get()) == sizeof bytes;
        updatefile::Descriptor descriptor = updatefile::ReadDescriptor(bytes);
        if (!readable || !updatefile::DataFits(offset, descriptor.length, fileSize)) {
            throw Failure(kExitFailed, "flash failed: " + child + " runs past the end of the file");
        }
        if (descriptor.length > updatefile::kMaxChildSize) {
            throw Failure(kExitFailed, "flash failed: " + child + " is " +
                                           std::to_string(descriptor.length) +
                                           " bytes long; a child file holds at most " +
                                           std::to_string(updatefile::kMaxChildSize));
        }
        uint32_t sum = 0;
        if (!SumOfData(file.get(), descriptor.length, &sum)) {
            throw Failure(kExitFailed, "flash failed: cannot read " + child);
        }
        if (sum != descriptor.checksum) {
            throw Failure(kExitFailed, "flash failed: " + child + " does not match its checksum (" +
                                           Hex32(descriptor.checksum) +
                                           " given, the data sums to " + Hex32(sum) +
                                           "); nothing was sent to the device");
        }
    }
    return count;
}

// --- flash -------------------------------------------------------------------------------

struct FlashOptions {
    PortOptions port;
    std::string updatePath;
    bool verify = false;
    bool dryRun = false;
    bool asJson = false;
    std::string agentPath;
};

void UseAgent(const std::string &agentPath, const std::string &operation);

const char kStillInBootLoader[] =
    "the device is still in its boot loader; running flash with the update file again "
    "recovers it";

// Ctrl-C while the session starts: the device may already be in its boot loader.
std::string InterruptedSessionStart(const std::string &operation) {
    return operation + " interrupted while the session started: the device may be in its boot "
                       "loader; running flash with the update file again recovers it";
}

void RunFlash(const FlashOptions &options) {
    Stopwatch watch;
    if (options.asJson) {
        TakeStandardOutput();
    }
    uint32_t children = CheckUpdateFile(options.updatePath);
    std::vector<UpdateChild> parts = UpdateChildren(options.updatePath);
    std::vector<uint64_t> childBytes;
    unsigned long long total = 0;
    for (const UpdateChild &part : parts) {
        childBytes.push_back(part.length);
        total += part.length;
    }
    UseAgent(options.agentPath, "flash");
    // Without an agent nothing could be read back: found out before anything is written.
    if (options.verify && !options.dryRun && FileSizeOf(AgentPath()) <= kAgentHeadSize) {
        throw Failure(kExitFailed, "flash --verify failed: no download agent at " +
                                       Quoted(AgentPath()) +
                                       " to read the flash back with (see --agent); nothing "
                                       "was written");
    }
    DeviceConnection device(options.port);
    if (options.dryRun) {
        nlohmann::ordered_json found;
        DryRunFlash(device, options.updatePath, parts, options.verify, found);
        if (options.asJson) {
            nlohmann::ordered_json result = FileResult("flash", options.updatePath, total, watch);
            result["dryRun"] = true;
            result.update(found);
            PrintResult(result);
        }
        return;
    }
    int started;
    {
        InterruptibleOperation interruptible([] { return InterruptedSessionStart("flash"); },
                                             InterruptedSessionStart("flash"));
        started = StartCommunicate(kSlot, &device.handle(), kFamily);
    }
    if (started != API_SUCCESS) {
        throw OperationFailure("flash", started,
                               device.description() + " did not enter its boot loader");
    }
    int result;
    {
        ProgressDisplay progress("flash");
        progress.SetRuns("flash", static_cast<int>(children), childBytes);
        InterruptibleOperation interruptible(
            [&progress, children] {
                return "flash interrupted while writing child file " +
                       std::to_string(progress.restarts() + 1) + " of " + std::to_string(children) +
                       ": " + kStillInBootLoader;
            },
            std::string("flash interrupted: ") + kStillInBootLoader);
        result =
            UpdateFlashData(kSlot, &device.handle(), 0, kFamily, options.updatePath.c_str(), 0);
    }
    // Also after a failure: the device is told to leave its boot loader, as the session
    // rules want; the child files before the failing one stay written.
    int ended = EndCommunicate(kSlot, &device.handle(), kFamily);
    if (result != API_SUCCESS) {
        throw OperationFailure("flash", result,
                               ended == API_SUCCESS ? "the device was sent back to its application"
                                                    : "the device stays in its boot loader");
    }
    if (ended != API_SUCCESS) {
        throw OperationFailure("flash", ended,
                               "written, but the device did not return to its application");
    }
    Note("flashed " + std::to_string(children) + " child file" + (children == 1 ? "" : "s") +
         " from " + DisplayPath(options.updatePath));
    if (options.verify) {
        unsigned long long compared = VerifyFlash(device, options.updatePath, parts);
        Note("verified: the " + std::to_string(compared) +
             " bytes read back through the download agent are those of " +
             DisplayPath(options.updatePath));
    }
    if (options.asJson) {
        nlohmann::ordered_json result = FileResult("flash", options.updatePath, total, watch);
        result["children"] = children;
        result["verified"] = options.verify;
        PrintResult(result);
    }
}

// --- load-agent --------------------------------------------------------------------------

struct AgentOptions {
    PortOptions port;
    std::string agentPath;
    bool run = false;
};

void CheckAgentFile(const std::string &path, const std::string &operation) {
    OpenInput(path, operation, "download agent");
    long size = FileSizeOf(path);
    if (size <= kAgentHeadSize) {
        throw Failure(kExitFailed, operation + " failed: " + Quoted(path) +
                                       " is not a download agent (" + std::to_string(size) +
                                       " bytes; its head alone is " +
                                       std::to_string(kAgentHeadSize) + ")");
    }
}

void RunLoadAgent(const AgentOptions &options) {
    CheckAgentFile(options.agentPath, "load-agent");
    DeviceConnection device(options.port);
    int started;
    {
        InterruptibleOperation interruptible([] { return InterruptedSessionStart("load-agent"); },
                                             InterruptedSessionStart("load-agent"));
        started = StartCommunicate(kSlot, &device.handle(), kFamily);
    }
    if (started != API_SUCCESS) {
        throw OperationFailure("load-agent", started,
                               device.description() + " did not enter its boot loader");
    }
    int result;
    {
        ProgressDisplay progress("agent");
        InterruptibleOperation interruptible(
            [] { return std::string("load-agent interrupted: ") + kStillInBootLoader; },
            std::string("load-agent interrupted: ") + kStillInBootLoader);
        result = SetDlda(kSlot, device.handle(), kFamily, options.agentPath.c_str());
    }
    if (result != API_SUCCESS) {
        int ended = EndCommunicate(kSlot, &device.handle(), kFamily);
        std::string detail = result == FILE_NOT_EXIST ? "cannot open " + Quoted(options.agentPath) +
                                                            " for reading and writing"
                                                      : "the device did not take the agent";
        throw OperationFailure("load-agent", result,
                               detail + (ended == API_SUCCESS
                                             ? "; the device was sent back to its application"
                                             : "; the device stays in its boot loader"));
    }
    if (options.run) {
        int jumped = JumpToAddrM22Series(kSlot, &device.handle(), kAgentAddress, kFamily, 1);
        if (jumped != API_SUCCESS) {
            throw OperationFailure("load-agent", jumped, "the agent was loaded but not started");
        }
        Note("download agent loaded and started at " + Hex32(kAgentAddress));
        return;
    }
    int ended = EndCommunicate(kSlot, &device.handle(), kFamily);
    if (ended != API_SUCCESS) {
        throw OperationFailure("load-agent", ended,
                               "the agent was loaded, but the device did not return to its "
                               "application");
    }
    Note("download agent loaded; the device is back in its application at " +
         Hex32(kApplicationAddress));
}

// --- read-mem ----------------------------------------------------------------------------

struct ReadMemOptions {
    PortOptions port;
    std::string address;
    std::string length;
    std::string outputPath;
    std::string agentPath;
    bool asJson = false;
};

// --agent: the library loads this agent for the run.
void UseAgent(const std::string &agentPath, const std::string &operation) {
    if (agentPath.empty()) {
        return;
    }
    CheckAgentFile(agentPath, operation);
    if (SetDownloadAgentPath(agentPath.c_str()) != API_SUCCESS) {
        throw Failure(kExitUsage,
                      operation + ": the --agent path is too long (at most 4095 bytes)");
    }
    ChooseAgentPath(agentPath);
}

void RunReadMem(const ReadMemOptions &options) {
    uint32_t address = ParseAddress(options.address, "read-mem", "ADDRESS");
    uint32_t length = ParseAddress(options.length, "read-mem", "LENGTH");
    if (length == 0) {
        throw Failure(kExitUsage, "read-mem: LENGTH must be at least 1");
    }
    if (static_cast<uint64_t>(address) + length > 0x100000000ull) {
        throw Failure(kExitUsage, "read-mem: the range runs past the end of the address space");
    }
    Stopwatch watch;
    if (options.asJson) {
        TakeStandardOutput();
    }
    UseAgent(options.agentPath, "read-mem");
    PendingOutput output(options.outputPath, "read-mem", false);
    DeviceConnection device(options.port);
    int result;
    {
        ProgressDisplay progress("agent");
        // The library reports the agent's load only; the read shows in the file's growth.
        progress.WatchFile("read-mem", output.temporaryPath(), length);
        InterruptibleOperation interruptible([&output] { return output.InterruptedText(); },
                                             "read-mem interrupted; what arrived is kept in '" +
                                                 DisplayPath(output.FreePartialName()) + "'",
                                             output.temporaryPath(), output.FreePartialName());
        result = ReadData(kSlot, &device.handle(), kFamily, address, length,
                          output.temporaryPath().c_str());
    }
    long long received = output.WrittenBytes();
    if (result != API_SUCCESS) {
        std::string detail;
        switch (result) {
        case FILE_NOT_EXIST:
            detail = "the download agent " +
                     Quoted(options.agentPath.empty() ? AgentPath() : options.agentPath) +
                     " is missing (give --agent FILE, or put the agent there)";
            break;
        case SEND_PACKAGE_TIME_OUT:
            detail = "the device stopped answering or sending";
            break;
        case ConnectComPort_ERROR:
            detail = kDeviceWentAway;
            break;
        default:
            detail = device.NoAnswer();
            break;
        }
        if (received > 0) {
            detail += "; " + output.KeepPartialText();
        }
        throw OperationFailure("read-mem", result, detail);
    }
    if (received != static_cast<long long>(length)) {
        throw Failure(kExitFailed, "read-mem failed: " + std::to_string(received) + " of " +
                                       std::to_string(length) + " bytes arrived; " +
                                       output.KeepPartialText());
    }
    output.Commit();
    Note("read " + std::to_string(length) + " bytes from " + Hex32(address) + " to " +
         DisplayPath(options.outputPath));
    if (options.asJson) {
        nlohmann::ordered_json result = FileResult("read-mem", options.outputPath, length, watch);
        result["address"] = address;
        PrintResult(result);
    }
}

// --- erase, erase-rounds ------------------------------------------------------------------

// The boot loader from 0x08000000 and the application from 0x08001400: erased, the device
// no longer starts.
constexpr uint32_t kProtectedStart = 0x08000000;
constexpr uint32_t kProtectedEnd = 0x08100000;
constexpr uint32_t kRecordAreaAddress = 0x00400000;
// The record area runs to the end of the 8 MB flash part.
constexpr uint32_t kRecordAreaSize = 0x00400000;

struct EraseOptions {
    PortOptions port;
    std::string address;
    bool yes = false;
    bool force = false;
};

bool StandardInputIsTerminal() {
    return os::IsTerminal(0);
}

Failure NeedsYes(const std::string &operation) {
    return Failure(kExitUsage, operation + ": standard input is not a terminal to confirm on; "
                                           "give --yes to go ahead without asking");
}

void EraseSector(DeviceConnection &device, uint32_t address, const std::string &operation) {
    int result = ClearFlash4K(kSlot, device.handle(), kFamily, address, 0);
    if (result != API_SUCCESS) {
        throw OperationFailure(operation, result,
                               (result == ClearFlash_FAIL
                                    ? std::string("the device did not confirm the erase")
                                    : device.NoAnswer()) +
                                   " of the sector at " + Hex32(address));
    }
}

void RunErase(const EraseOptions &options) {
    uint32_t address = ParseAddress(options.address, "erase", "ADDRESS");
    // The device erases whole 4 KiB sectors; an address inside one would erase bytes
    // below it that the user did not name.
    if (address % kSectorSize != 0) {
        throw Failure(kExitUsage, "erase: ADDRESS " + Hex32(address) +
                                      " is not the start of a 4 KiB sector (a multiple of "
                                      "0x1000)");
    }
    if (address >= kProtectedStart && address < kProtectedEnd && !options.force) {
        throw Failure(kExitUsage, "erase: " + Hex32(address) +
                                      " is in the device's boot loader or application (" +
                                      Hex32(kProtectedStart) + " to " + Hex32(kProtectedEnd - 1) +
                                      "); erased, the device no longer starts. --force erases it "
                                      "anyway");
    }
    if (!options.yes && !StandardInputIsTerminal()) {
        throw NeedsYes("erase");
    }
    if (!options.yes && !Confirmed("erase", "Erase the 4 KiB sector at " + Hex32(address) +
                                                " of the device? This cannot be undone.")) {
        throw Failure(kExitFailed, "erase: not confirmed; nothing was erased");
    }
    DeviceConnection device(options.port);
    EraseSector(device, address, "erase");
    Note("erased the 4 KiB sector at " + Hex32(address));
}

struct EraseRoundsOptions {
    PortOptions port;
    bool yes = false;
    SyncedEraseOptions synced;
};

void RunEraseRounds(const EraseRoundsOptions &options) {
    if (!options.yes && !StandardInputIsTerminal()) {
        throw NeedsYes("erase-rounds");
    }
    DeviceConnection device(options.port);
    SyncedErase synced(options.synced, device);
    uint32_t length = synced.Confirm(device, AskInformation(device, "erase-rounds")->logSize);
    if (length == 0) {
        Note("the device has no recorded rounds; nothing to erase");
        return;
    }
    // Erased flash reads 0xFF: a blank or damaged device reports a length no record area
    // holds, and sectors past the area are the settings and the program.
    if (length > kRecordAreaSize) {
        throw Failure(
            kExitFailed,
            "erase-rounds failed: the device reports " + std::to_string(length) + " (" +
                Hex32(length) + ") bytes of recorded rounds, more than its record area of " +
                std::to_string(kRecordAreaSize) + " bytes (" + Hex32(kRecordAreaAddress) + " to " +
                Hex32(kRecordAreaAddress + kRecordAreaSize - 1) + "); nothing was erased");
    }
    uint32_t sectors = (length + kSectorSize - 1) / kSectorSize;
    std::string what = std::to_string(length) + " bytes of recorded rounds (" +
                       std::to_string(sectors) + " sector" + (sectors == 1 ? "" : "s") +
                       " of 4 KiB from " + Hex32(kRecordAreaAddress) + ")";
    // Just synced and found kept, they need no download.
    std::string keptIn = synced.KeptIn();
    std::string question =
        "Erase the " + what + "? " +
        (keptIn.empty() ? std::string("Download them first; this cannot be undone.")
                        : "They are kept in " + keptIn +
                              ", synced just now; this cannot be "
                              "undone.");
    if (!options.yes && !Confirmed("erase-rounds", question)) {
        throw Failure(kExitFailed, "erase-rounds: not confirmed; nothing was erased");
    }
    // From the last sector down: a run that stops half way leaves the first rounds, and
    // the recorded length still covers what is left.
    for (uint32_t i = sectors; i-- > 0;) {
        EraseSector(device, kRecordAreaAddress + i * kSectorSize, "erase-rounds");
    }
    synced.Erased();
    Note("erased the " + what);
}

} // namespace

bool Confirmed(const std::string &operation, const std::string &question) {
    if (!StandardInputIsTerminal()) {
        throw NeedsYes(operation);
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        return false;
    }
    return answer[0] == 'y' || answer[0] == 'Y';
}

void AddFlashCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<FlashOptions>();
    CLI::App *command = app.add_subcommand("flash", "Program the device flash from an update file");
    AddPortOptions(*command, options->port);
    command->add_option("FILE", options->updatePath, "Update file")->required();
    command->add_flag("--verify", options->verify,
                      "Read the written areas back through the download agent and compare them "
                      "with the update file byte for byte");
    command->add_flag("--dry-run", options->dryRun,
                      "Check the update file, the device's family and the download agent; "
                      "write nothing");
    command
        ->add_option("--agent", options->agentPath,
                     "Download agent file for --verify (default: where the device library "
                     "looks, as ENVIRONMENT and FILES in zentrav-flash(1) say)")
        ->type_name("FILE");
    command->add_flag("--json", options->asJson,
                      "Print the result as JSON: path, bytes, sha256 of the file, seconds");
    command->callback([&action, options] { action = [options] { RunFlash(*options); }; });
}

void AddLoadAgentCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<AgentOptions>();
    CLI::App *command = app.add_subcommand("load-agent", "Load a download agent into device RAM");
    AddPortOptions(*command, options->port);
    command->add_option("FILE", options->agentPath, "Download agent file")->required();
    command->add_flag("--run", options->run,
                      "Start the agent instead of sending the device back to its application");
    command->callback([&action, options] { action = [options] { RunLoadAgent(*options); }; });
}

void AddReadMemCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<ReadMemOptions>();
    CLI::App *command = app.add_subcommand("read-mem", "Read device memory into a file");
    AddPortOptions(*command, options->port);
    command->add_option("ADDRESS", options->address, "Start address (0x... or decimal)")
        ->required();
    command->add_option("LENGTH", options->length, "Number of bytes")->required();
    command
        ->add_option("FILE", options->outputPath,
                     "File to write; it appears only when the read is complete, else what "
                     "arrived is kept in FILE.partial")
        ->required();
    command
        ->add_option("--agent", options->agentPath,
                     "Download agent file (default: where the device library looks, as "
                     "ENVIRONMENT and FILES in zentrav-read-mem(1) say)")
        ->type_name("FILE");
    command->add_flag("--json", options->asJson,
                      "Print the result as JSON: path, bytes, sha256 of the file, seconds");
    command->callback([&action, options] { action = [options] { RunReadMem(*options); }; });
}

void AddEraseCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<EraseOptions>();
    CLI::App *command = app.add_subcommand("erase", "Erase one 4 KiB flash sector");
    AddPortOptions(*command, options->port);
    command->add_option("ADDRESS", options->address, "Sector start address (0x... or decimal)")
        ->required();
    command->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
    command->add_flag("--force", options->force,
                      "Erase also a sector of the boot loader or the application");
    command->callback([&action, options] { action = [options] { RunErase(*options); }; });
}

void AddEraseRoundsCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<EraseRoundsOptions>();
#if defined(ZENTRAV_HAVE_STORE)
    const char *description = "Erase the recorded rounds on the device: sync or download them "
                              "first, or give --synced to sync and erase only what is kept";
#else
    const char *description = "Erase the recorded rounds on the device (download them first)";
#endif
    CLI::App *command = app.add_subcommand("erase-rounds", description);
    AddPortOptions(*command, options->port);
    command->add_flag("-y,--yes", options->yes, "Do not ask for confirmation");
    AddSyncedEraseOptions(*command, options->synced);
    command->callback([&action, options] { action = [options] { RunEraseRounds(*options); }; });
}

} // namespace zentrav
