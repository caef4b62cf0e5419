// Subcommands that talk to the device's application: ports, info, settings, download.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/port_options.h"
#include "cli/record_outputs.h"
#include "os/os.h"
#include "output/files.h"
#include "output/info_text.h"
#include "output/text.h"
#include "output/transfer_result.h"
#include "session/device.h"
#include "session/device_info.h"
#include "session/interrupt.h"
#include "session/port_discovery.h"
#include "session/port_names.h"
#include "session/progress.h"

namespace zentrav {

namespace {

// Keys in the order written: record order for info, reading order for summary.
using json = nlohmann::ordered_json;

std::string JsonText(const json &value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

void PrintJson(const json &value) {
    std::printf("%s\n", JsonText(value).c_str());
    FlushOutput(stdout);
}

// The fields of the device record that `info` shows, in record order.
// kAddress: unsigned, shown in hexadecimal as the device writes it.
enum class FieldKind { kText, kUnsigned, kAddress, kSigned, kSignedList };
struct RecordField {
    const char *name;
    FieldKind kind;
    size_t offset;
    size_t width;
};
#define ZENTRAV_FIELD(kind, field)                                                                 \
    { #field, kind, offsetof(DeviceInfoRecord, field), sizeof(DeviceInfoRecord::field) }
const RecordField kInfoFields[] = {
    ZENTRAV_FIELD(FieldKind::kText, infoText),
    ZENTRAV_FIELD(FieldKind::kText, identityText1),
    ZENTRAV_FIELD(FieldKind::kText, identityText2),
    ZENTRAV_FIELD(FieldKind::kAddress, identityValue),
    ZENTRAV_FIELD(FieldKind::kText, identityText3),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logSize),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logSectors),
    ZENTRAV_FIELD(FieldKind::kAddress, replyAddress),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logValue10),
    ZENTRAV_FIELD(FieldKind::kSigned, logValue3),
    ZENTRAV_FIELD(FieldKind::kSigned, logValue4),
    ZENTRAV_FIELD(FieldKind::kSigned, logValue5),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logValue2),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logValue6),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logValue1),
    ZENTRAV_FIELD(FieldKind::kUnsigned, logValue9),
    ZENTRAV_FIELD(FieldKind::kSignedList, nmeaRates),
    ZENTRAV_FIELD(FieldKind::kText, releaseText1),
    ZENTRAV_FIELD(FieldKind::kText, releaseText2),
    ZENTRAV_FIELD(FieldKind::kText, releaseText3),
    ZENTRAV_FIELD(FieldKind::kText, releaseText4),
    ZENTRAV_FIELD(FieldKind::kSigned, replyCommand),
    ZENTRAV_FIELD(FieldKind::kSigned, replySubCommand),
    ZENTRAV_FIELD(FieldKind::kSigned, replyStatus),
};
#undef ZENTRAV_FIELD

uint32_t UnsignedAt(const uint8_t *bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

int32_t SignedAt(const uint8_t *bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

json FieldJson(const RecordField &field, const DeviceInfoRecord &record) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record) + field.offset;
    switch (field.kind) {
    case FieldKind::kText:
        return FieldText(bytes, field.width);
    case FieldKind::kUnsigned:
    case FieldKind::kAddress:
        return UnsignedAt(bytes);
    case FieldKind::kSigned:
        return SignedAt(bytes);
    case FieldKind::kSignedList: {
        json list = json::array();
        for (size_t i = 0; i + 4 <= field.width; i += 4) {
            list.push_back(SignedAt(bytes + i));
        }
        return list;
    }
    }
    return nullptr;
}

void PrintPairs(const std::vector<std::pair<std::string, std::string>> &pairs) {
    size_t width = 0;
    for (const auto &pair : pairs) {
        width = std::max(width, pair.first.size());
    }
    for (const auto &pair : pairs) {
        std::printf("%-*s  %s\n", static_cast<int>(width), pair.first.c_str(), pair.second.c_str());
    }
    FlushOutput(stdout);
}

// --- ports -------------------------------------------------------------------------------

void RunPorts(bool asJson) {
    unsigned short list[256] = {0};
    unsigned short count = 0;
    int result = ComportWrapEnumComList(list, &count);
    if (result != API_SUCCESS) {
        throw OperationFailure("ports", result, "the serial ports cannot be listed");
    }
    if (count > 256) {
        count = 256;
    }
    struct Listed {
        unsigned number;
        std::string path;
        UsbIdentity usb;
    };
    std::vector<Listed> listed;
    for (unsigned i = 0; i < count; ++i) {
        Listed entry{list[i], PortPathOf(list[i]), {}};
        entry.usb = UsbIdentityOf(entry.path);
        listed.push_back(entry);
    }
    if (asJson) {
        json numbers = json::array();
        json devices = json::array();
        for (const Listed &entry : listed) {
            numbers.push_back(entry.number);
            json device = {{"number", entry.number}, {"path", entry.path}};
            if (!entry.usb.vendorProduct.empty()) {
                device["usb"] = entry.usb.vendorProduct;
                device["product"] = entry.usb.product;
            }
            devices.push_back(device);
        }
        PrintJson(json{{"ports", numbers}, {"devices", devices}});
        return;
    }
    if (count == 0) {
        std::fprintf(stderr, "no serial ports found\n");
        return;
    }
    for (const Listed &entry : listed) {
        std::string line = std::to_string(entry.number) + "  " + DisplayPath(entry.path);
        if (!entry.usb.vendorProduct.empty()) {
            line += "  " + entry.usb.vendorProduct;
            if (!entry.usb.product.empty()) {
                line += "  " + entry.usb.product;
            }
        }
        std::printf("%s\n", line.c_str());
    }
    FlushOutput(stdout);
}

// --- info --------------------------------------------------------------------------------

void RunInfo(const PortOptions &port, bool asJson) {
    DeviceConnection device(port);
    std::unique_ptr<DeviceInfoRecord> record = AskInformation(device, "info");
    if (asJson) {
        json out = json::object();
        for (const RecordField &field : kInfoFields) {
            out[field.name] = FieldJson(field, *record);
        }
        PrintJson(out);
        return;
    }
    PrintPairs(InfoLines(*record));
}

// --- settings ----------------------------------------------------------------------------

constexpr size_t kSettingsText0Width = sizeof(DeviceInfoRecord::settingsOut0);
constexpr size_t kSettingsText1Width = sizeof(DeviceInfoRecord::settingsOut1);

// The library pads a short text with "0" on the wire, which would read back as part of the
// text; a text padded with spaces to its field's width ends where its spaces start.
std::string TrimmedSetting(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void RunSettingsGet(const PortOptions &port, bool asJson) {
    DeviceConnection device(port);
    auto record = std::make_unique<DeviceInfoRecord>();
    int result = ReadDevSetting(kSlot, device.handle(), kFamily, record.get());
    if (result != API_SUCCESS) {
        throw OperationFailure("settings get", result, device.NoAnswer());
    }
    std::string text0 = TrimmedSetting(FieldText(record->settingsIn0, sizeof record->settingsIn0));
    std::string text1 = TrimmedSetting(FieldText(record->settingsIn1, sizeof record->settingsIn1));
    if (asJson) {
        PrintJson(json{{"text0", text0}, {"text1", text1}});
        return;
    }
    PrintPairs({{"text0", Printable(text0)}, {"text1", Printable(text1)}});
}

// The texts travel inside a command sentence unescaped: a "," or "*" would end the field
// or the sentence early, and a CR LF or "$" would start a sentence of the user's making
// (an erase, say). Only printable ASCII without those is let through.
void CheckSettingsText(const std::string &text, size_t width, const char *name) {
    if (text.size() > width) {
        throw Failure(kExitUsage, std::string("settings set: ") + name + " is longer than " +
                                      std::to_string(width) + " characters");
    }
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || c == ',' || c == '*' || c == '$') {
            throw Failure(kExitUsage, std::string("settings set: ") + name +
                                          " may hold printable ASCII only, without ',' '*' "
                                          "and '$'");
        }
    }
}

void RunSettingsSet(const PortOptions &port, const std::string &text0, const std::string &text1) {
    CheckSettingsText(text0, kSettingsText0Width, "TEXT0");
    CheckSettingsText(text1, kSettingsText1Width, "TEXT1");
    DeviceConnection device(port);
    auto record = std::make_unique<DeviceInfoRecord>();
    std::memset(record->settingsOut0, ' ', sizeof record->settingsOut0);
    std::memset(record->settingsOut1, ' ', sizeof record->settingsOut1);
    std::memcpy(record->settingsOut0, text0.data(), text0.size());
    std::memcpy(record->settingsOut1, text1.data(), text1.size());
    int result = WriteDevSetting(kSlot, device.handle(), kFamily, record.get());
    if (result != API_SUCCESS) {
        throw OperationFailure("settings set", result,
                               "not confirmed by " + device.description() +
                                   " (text 0 may have been written)");
    }
    Note("settings written");
}

// --- download ----------------------------------------------------------------------------

struct DownloadOptions {
    PortOptions port;
    std::string recordPath;
    RecordOutputs outputs;
    bool resume = false;
    bool restart = false;
    bool asJson = false;
};

// The resume check fetches this much of the end of the kept bytes again.
constexpr long long kResumeCheckBytes = 2048;

// The bytes [offset, offset + count) of a file; fewer when the file is shorter.
std::string ReadRange(const std::string &path, long long offset, long long count) {
    std::string bytes;
    FileHandle file(os::OpenFile(path, "rb"));
    if (file && std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(count));
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file.get()));
    }
    return bytes;
}

// The recorded length the device reports; a Failure when it does not answer.
uint32_t RecordedLength(DeviceConnection &device) {
    return AskInformation(device, "download", "to the length query")->logSize;
}

// The whole record area, into a temporary file that becomes FILE when every byte is in.
// A transfer that does not complete (the library has asked again three times for what
// was missing) keeps its verified bytes beside it, where --resume finds them.
void DownloadFromZero(const DownloadOptions &options, DeviceConnection &device,
                      PendingOutput &output, bool replacePartial) {
    const std::string &path = options.recordPath;
    // For the bar's byte counts: what the library's percentages stand for. Asked only when
    // the bar is drawn; without an answer the bar shows percentages alone.
    uint64_t expected = 0;
    if (ProgressDisplay::Shown()) {
        auto info = std::make_unique<DeviceInfoRecord>();
        if (QueryInformation(device, *info) == API_SUCCESS) {
            expected = info->logSize;
        }
    }
    int result;
    {
        ProgressDisplay progress("download");
        progress.SetExpectedBytes(expected);
        InterruptibleOperation interruptible([&output] { return output.InterruptedText(); },
                                             "download interrupted; what arrived is kept in '" +
                                                 DisplayPath(output.FreePartialName()) + "'",
                                             output.temporaryPath(), output.FreePartialName());
        result = DonwloadDevRecordM22Zentrav(kSlot, device.handle(), kFamily,
                                             os::LibraryPath(output.temporaryPath()).c_str());
    }
    long long received = output.WrittenBytes();
    if (result == ConnectComPort_ERROR) {
        bool resumable = replacePartial || !PathExists(PendingOutput::PartialNameFor(path));
        std::string kept =
            received > 0 ? output.KeepPartialText(replacePartial) : "nothing arrived whole";
        throw OperationFailure(
            "download", result,
            std::string(kDeviceWentAway) + "; " + kept + "; '" + DisplayPath(path) +
                "' is unchanged" +
                (received > 0 && resumable ? " (download --resume continues it)" : ""));
    }
    if (result == API_FAIL) {
        throw OperationFailure("download", result, device.NoAnswer("to the length query"));
    }
    if (result != API_SUCCESS && received <= 0) {
        // Nothing recorded creates no file; a transfer without one verified line leaves an
        // empty one: the device tells which.
        if (RecordedLength(device) == 0) {
            throw OperationFailure("download", result, "the device has no recorded data");
        }
        std::string space = NoSpaceText(path, output.temporaryPath());
        throw OperationFailure("download", result,
                               "the transfer did not complete; " +
                                   (space.empty() ? "nothing arrived whole" : space) + "; '" +
                                   DisplayPath(path) + "' is unchanged");
    }
    if (result != API_SUCCESS) {
        std::string space = NoSpaceText(path, output.temporaryPath());
        bool resumable = replacePartial || !PathExists(PendingOutput::PartialNameFor(path));
        std::string kept = output.KeepPartialText(replacePartial);
        throw OperationFailure("download", result,
                               "the transfer did not complete; " +
                                   (space.empty() ? "" : space + "; ") + kept + "; '" +
                                   DisplayPath(path) + "' is unchanged" +
                                   (resumable ? " (download --resume continues it)" : ""));
    }
    output.Commit();
    Note("downloaded " + std::to_string(received) + " bytes to " + DisplayPath(path));
}

// A partial download longer than this is no record area's.
constexpr long long kMaxPartial = 16LL * 1024 * 1024;

// The bytes of the record area from `from` on (count of them) as the device holds them
// now, fetched into a scratch file beside `near`.
std::string DeviceRange(DeviceConnection &device, const std::string &near, uint32_t from,
                        uint32_t count, const std::string &checking) {
    PendingOutput scratch(near, "download", false);
    int result = DownloadDevRecordRangeM22Zentrav(kSlot, device.handle(), kFamily,
                                                  os::LibraryPath(scratch.temporaryPath()).c_str(),
                                                  from, count);
    if (result != API_SUCCESS) {
        throw OperationFailure("download", result,
                               "cannot check " + checking + " against " + device.description());
    }
    return ReadRange(scratch.temporaryPath(), from, count);
}

// Continues FILE.partial once it is seen to be what a download left (its digest) and the
// device to hold what it has (its last 2 KiB are fetched again and compared). The bytes
// are carried into the output's temporary file, which the library continues; the partial
// file is not written through its name. False, with the reason in `mismatch`, when the
// partial file changed or the device holds other data; nothing is changed then.
bool DownloadResumed(const DownloadOptions &options, DeviceConnection &device,
                     PendingOutput &output, std::string &mismatch) {
    const std::string &path = options.recordPath;
    const std::string partial = PendingOutput::PartialNameFor(path);
    std::string kept, why;
    if (!ReadOwnFile(partial, kMaxPartial, kept, why)) {
        throw Failure(kExitFailed,
                      "download failed: cannot resume from " + Quoted(partial) + ": " + why);
    }
    long long have = static_cast<long long>(kept.size());
    if (DigestsAvailable()) {
        std::string digest = KeptDigest(partial);
        if (digest.empty()) {
            mismatch = "no digest of the verified bytes of " + Quoted(partial) + " (" +
                       Quoted(DigestFileFor(partial)) + ") to check it by";
            return false;
        }
        if (digest != DigestOf(kept)) {
            mismatch = Quoted(partial) +
                       " is not what the download left (its bytes differ "
                       "from the digest in " +
                       Quoted(DigestFileFor(partial)) + ")";
            return false;
        }
    }
    uint32_t recorded = RecordedLength(device);
    if (static_cast<long long>(recorded) < have) {
        mismatch = "the device now holds " + std::to_string(recorded) + " bytes, fewer than the " +
                   std::to_string(have) + " of " + Quoted(partial);
        return false;
    }
    // Without a digest every kept byte is fetched again.
    long long check = !DigestsAvailable() || have < kResumeCheckBytes ? have : kResumeCheckBytes;
    if (check > 0) {
        uint32_t from = static_cast<uint32_t>(have - check);
        if (DeviceRange(device, partial, from, static_cast<uint32_t>(check),
                        Quoted(partial) + "; it is kept as it was") !=
            kept.substr(static_cast<size_t>(from))) {
            mismatch = "the device no longer holds the data of " + Quoted(partial) +
                       " (it was erased or has recorded since)";
            return false;
        }
    }
    {
        FILE *file = output.Open();
        bool written = std::fwrite(kept.data(), 1, kept.size(), file) == kept.size();
        written = output.CloseStream() && written;
        if (!written) {
            throw Failure(kExitFailed, "download failed: cannot write " + Quoted(path) + ": " +
                                           SystemError() + "; " + Quoted(partial) +
                                           " is kept as it was");
        }
    }
    output.KeepDigests();
    std::string unchanged = Quoted(path) + " is unchanged (download --resume continues it)";
    int result;
    {
        ProgressDisplay progress("download");
        progress.SetExpectedBytes(recorded);
        // An interrupt keeps the longer file as FILE.partial, with its digest; the signal
        // handler's own ending keeps the older one.
        InterruptibleOperation interruptible(
            [&output, &partial, &path] {
                std::string name = output.KeepPartial(true);
                return "download interrupted; " +
                       (name.empty() ? Quoted(partial) + " is kept as it was"
                                     : "what arrived is kept in " + Quoted(partial) + " (" +
                                           std::to_string(FileSizeOf(partial)) + " bytes)") +
                       "; " + Quoted(path) + " is unchanged";
            },
            "download interrupted; " + Quoted(partial) + " is kept as it was; " + Quoted(path) +
                " is unchanged");
        result = DownloadDevRecordRangeM22Zentrav(kSlot, device.handle(), kFamily,
                                                  os::LibraryPath(output.temporaryPath()).c_str(),
                                                  static_cast<uint32_t>(have), 0);
    }
    if (result == ConnectComPort_ERROR) {
        output.KeepPartial(true);
        throw OperationFailure("download", result,
                               std::string(kDeviceWentAway) + "; " + Quoted(partial) +
                                   " now holds " + std::to_string(FileSizeOf(partial)) +
                                   " bytes; " + Quoted(path) +
                                   " is unchanged (download --resume continues it)");
    }
    if (result == API_FAIL) {
        throw OperationFailure("download", result, device.NoAnswer("to the length query"));
    }
    if (result != API_SUCCESS) {
        std::string space = NoSpaceText(partial, output.temporaryPath());
        output.KeepPartial(true);
        throw OperationFailure("download", result,
                               "the transfer did not complete; " +
                                   (space.empty() ? "" : space + "; ") + Quoted(partial) +
                                   " now holds " + std::to_string(FileSizeOf(partial)) +
                                   " bytes; " + unchanged);
    }
    long long total = output.WrittenBytes();
    // The device may have recorded (or been erased) while the rest came: its length and
    // its first bytes must be as they were.
    uint32_t after = RecordedLength(device);
    long long head = total < kResumeCheckBytes ? total : kResumeCheckBytes;
    std::string start = ReadRange(output.temporaryPath(), 0, head);
    std::string changed;
    if (after != recorded) {
        changed = "the device's recorded length changed from " + std::to_string(recorded) + " to " +
                  std::to_string(after) + " bytes during the transfer";
    } else if (head > 0 && DeviceRange(device, partial, 0, static_cast<uint32_t>(head),
                                       "the download") != start) {
        changed = "the device's records changed during the transfer";
    }
    if (!changed.empty()) {
        output.KeepPartial(true);
        throw Failure(kExitFailed, "download failed: " + changed + "; what arrived is kept in " +
                                       Quoted(partial) + "; " + Quoted(path) +
                                       " is unchanged (--resume --restart downloads from zero)");
    }
    output.Commit();
    RemovePartialAndDigest(partial);
    Note("downloaded " + std::to_string(total) + " bytes to " + DisplayPath(path) + " (" +
         std::to_string(total - have) + " of them now, " + std::to_string(have) +
         " kept from before)");
    return true;
}

void RunDownload(const DownloadOptions &options) {
    Stopwatch watch;
    if (options.asJson) {
        for (const std::string *output :
             {&options.outputs.csvPath, &options.outputs.kmlPath, &options.outputs.gpxPath}) {
            if (*output == "-") {
                throw Failure(kExitUsage, "download: --json and an output to - (standard output) "
                                          "cannot share standard output");
            }
        }
        TakeStandardOutput();
    }
    const std::string &path = options.recordPath;
    const std::string partial = PendingOutput::PartialNameFor(path);
    RefuseSameFiles(
        "", {path, options.outputs.csvPath, options.outputs.kmlPath, options.outputs.gpxPath},
        "download");
    if (options.resume) {
        if (!PathExists(partial)) {
            throw Failure(kExitFailed, "download failed: nothing to resume: no partial download " +
                                           Quoted(partial));
        }
        // Only a regular file of the caller's, never through a link.
        std::string bytes, why;
        if (!ReadOwnFile(partial, kMaxPartial, bytes, why)) {
            throw Failure(kExitFailed,
                          "download failed: cannot resume from " + Quoted(partial) + ": " + why);
        }
        RequireWritableDestination(partial, "download");
    }
    // Nothing is written to the record file until the download is complete: a failed or
    // interrupted one leaves an older file as it was and keeps what arrived beside it.
    PreparedRecordOutputs outputs = PrepareRecordOutputs(options.outputs, "download");
    PendingOutput output(path, "download", false);
    output.KeepDigests();
    DeviceConnection device(options.port);
    std::string mismatch;
    if (!options.resume) {
        DownloadFromZero(options, device, output, false);
    } else if (!DownloadResumed(options, device, output, mismatch)) {
        if (!options.restart) {
            throw Failure(kExitFailed, "download failed: " + mismatch +
                                           "; nothing was changed (--restart downloads from "
                                           "zero)");
        }
        Note(mismatch + "; downloading from zero");
        DownloadFromZero(options, device, output, true);
        // Bytes of other data: nothing can continue them any more.
        RemovePartialAndDigest(partial);
    }
    WriteRecordOutputs("download", path, outputs);
    if (options.asJson) {
        long long bytes = FileSizeOf(path);
        nlohmann::ordered_json result = FileResult(
            "download", path, static_cast<unsigned long long>(bytes < 0 ? 0 : bytes), watch);
        // Of the last download call (a resume's check fetch is one before it).
        result["linesRepaired"] = DownloadRepairedLinesM22Zentrav(kSlot);
        PrintResult(result);
    }
}

} // namespace

void AddPortsCommand(CLI::App &app, Action &action) {
    auto asJson = std::make_shared<bool>(false);
    auto probe = std::make_shared<bool>(false);
    CLI::App *command = app.add_subcommand("ports", "List the serial ports present");
    command->add_flag("--json", *asJson, "Print JSON");
    command->add_flag("--probe", *probe,
                      "Ask each port that can be the device (a USB serial bridge, or a port "
                      "ZENTRAV_COM<n> names) for a device (the identity query, a short wait) "
                      "and show which device answers where; a port another program holds is "
                      "left alone");
    command->callback([&action, asJson, probe] {
        action = [asJson, probe] {
            if (*probe) {
                PrintProbedPorts(kDefaultBaud, *asJson);
            } else {
                RunPorts(*asJson);
            }
        };
    });
}

void AddInfoCommand(CLI::App &app, Action &action) {
    auto port = std::make_shared<PortOptions>();
    auto asJson = std::make_shared<bool>(false);
    CLI::App *command = app.add_subcommand("info", "Show the device information");
    AddPortOptions(*command, *port);
    command->add_flag("--json", *asJson, "Print JSON");
    command->callback(
        [&action, port, asJson] { action = [port, asJson] { RunInfo(*port, *asJson); }; });
}

void AddSettingsCommand(CLI::App &app, Action &action) {
    CLI::App *command = app.add_subcommand("settings", "Read or write the two settings texts");
    command->require_subcommand(1);

    auto getPort = std::make_shared<PortOptions>();
    auto asJson = std::make_shared<bool>(false);
    CLI::App *get = command->add_subcommand("get", "Read the settings texts");
    AddPortOptions(*get, *getPort);
    get->add_flag("--json", *asJson, "Print JSON");
    get->callback([&action, getPort, asJson] {
        action = [getPort, asJson] { RunSettingsGet(*getPort, *asJson); };
    });

    auto setPort = std::make_shared<PortOptions>();
    auto texts = std::make_shared<std::pair<std::string, std::string>>();
    CLI::App *set = command->add_subcommand("set", "Write both settings texts");
    AddPortOptions(*set, *setPort);
    set->add_option("TEXT0", texts->first, "Settings text 0, at most 20 characters")->required();
    set->add_option("TEXT1", texts->second, "Settings text 1, at most 26 characters")->required();
    set->callback([&action, setPort, texts] {
        action = [setPort, texts] { RunSettingsSet(*setPort, texts->first, texts->second); };
    });
}

void AddDownloadCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<DownloadOptions>();
    CLI::App *command =
        app.add_subcommand("download", "Download the recorded rounds into a record file");
    AddPortOptions(*command, options->port);
    command
        ->add_option("FILE", options->recordPath,
                     "Record file to write; it appears only when the download is complete, "
                     "else what arrived is kept in FILE.partial")
        ->required();
    AddRecordOutputOptions(*command, options->outputs, true);
    CLI::Option *resume = command->add_flag(
        "--resume", options->resume,
        "Continue FILE.partial, kept by a download that did not complete, once it still has "
        "the digest kept beside it and the device is seen to hold its data still (its last "
        "2 KiB are fetched again and compared)");
    command
        ->add_flag("--restart", options->restart,
                   "With --resume: download from zero when the device holds other data")
        ->needs(resume);
    command->add_flag("--json", options->asJson,
                      "Print the result as JSON: path, bytes, sha256 of the file, seconds");
    command->callback([&action, options] { action = [options] { RunDownload(*options); }; });
}

} // namespace zentrav
