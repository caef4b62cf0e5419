// The device's memory before the host comes.
#include "sim_prepare.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_device.h"
#include "sim_framing.h"
#include "sim_records.h"

namespace sim {

namespace {

bool Failed(std::string &error, const std::string &message) {
    error = message;
    return false;
}

bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The settings wire field: the text, then the "0" padding the host adds to 32.
std::vector<uint8_t> SettingsField(const std::string &text, size_t width) {
    std::string field = text.substr(0, width) + std::string(kSettingsFieldSize - width, '0');
    std::vector<uint8_t> slot(kSettingsFieldSize, 0);
    std::copy(field.begin(), field.begin() + std::min(field.size(), slot.size()), slot.begin());
    return slot;
}

void WriteText(MemoryImage &memory, uint32_t address, const std::string &text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    memory.write(address, bytes.data(), bytes.size());
}

// False when the folder has no device file yet (a new device).
bool LoadDeviceFile(const std::string &dir, DeviceFile &file) {
    FILE *f = std::fopen((dir + "/device.txt").c_str(), "r");
    if (!f)
        return false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long v = 0;
        unsigned day = 0, seed = 0;
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        if (std::sscanf(line, "recorded-length=%lx", &v) == 1)
            file.recordLength = static_cast<uint32_t>(v);
        else if (std::sscanf(line, "next-day=%u", &day) == 1)
            file.nextDay = day;
        else if (std::sscanf(line, "seed=%u", &seed) == 1)
            file.seed = seed;
        else if (text.rfind("identity=", 0) == 0)
            file.identity = text.substr(9);
    }
    std::fclose(f);
    return true;
}

void PlaceRecords(MemoryImage &memory, const std::vector<uint8_t> &records,
                  uint32_t previousLength) {
    // Erase what an earlier record set used, so no tail of it shows behind a shorter one.
    size_t used = std::max<size_t>(records.size(), previousLength);
    for (size_t at = 0; at < used && at < kRecordAreaSize; at += MemoryImage::kPageSize)
        memory.eraseSector(kRecordAreaAddress + static_cast<uint32_t>(at));
    memory.write(kRecordAreaAddress, records.data(), records.size());
}

std::string IdentityText(const DeviceConfig &device) {
    return device.identity[0] + "," + device.identity[1] + "," + device.identity[2];
}

// A second device stays itself: who it is and the seed its rounds are played from hold
// for every later run of its folder, until given again.
void KeepIdentityAndSeed(const DeviceFile &file, Options &options) {
    std::vector<std::string_view> parts = SplitFields(file.identity);
    if (!options.identityGiven && parts.size() == 3) {
        for (size_t i = 0; i < 3; ++i)
            options.device.identity[i] = std::string(parts[i]);
    }
    if (!options.seedGiven && file.seed) {
        options.seed = *file.seed;
        options.link.seed = *file.seed;
    }
}

} // namespace

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    struct stat st;
    bool inPlace = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    std::string temporary = path + ".partial-XXXXXX";
    FILE *f = nullptr;
    if (inPlace) {
        f = std::fopen(path.c_str(), "wb");
    } else {
        int fd = mkstemp(&temporary[0]);
        if (fd >= 0) {
            mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
            f = fdopen(fd, "wb");
            if (!f)
                close(fd);
        }
    }
    bool good = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    good = f && std::fclose(f) == 0 && good;
    if (good && !inPlace)
        good = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!good) {
        error = path + ": " + std::strerror(errno);
        if (!inPlace)
            std::remove(temporary.c_str());
    }
    return good;
}

bool SaveDeviceFile(const std::string &dir, const DeviceFile &file, std::string &error) {
    std::string path = dir + "/device.txt";
    FILE *f = std::fopen((path + ".tmp").c_str(), "w");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(f, "recorded-length=%08X\n", file.recordLength);
    if (file.nextDay > 0)
        std::fprintf(f, "next-day=%u\n", file.nextDay);
    if (!file.identity.empty())
        std::fprintf(f, "identity=%s\n", file.identity.c_str());
    if (file.seed)
        std::fprintf(f, "seed=%u\n", *file.seed);
    std::fclose(f);
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

bool PrepareMemory(Options &options, MemoryImage &memory, DeviceFile &deviceFile,
                   std::string &error) {
    bool known = false;
    if (!options.stateDir.empty()) {
        if (mkdir(options.stateDir.c_str(), 0755) != 0 && errno != EEXIST)
            return Failed(error, options.stateDir + ": " + std::strerror(errno));
        known = LoadDeviceFile(options.stateDir, deviceFile);
        if (known && !memory.load(options.stateDir, error))
            return false;
        if (known)
            KeepIdentityAndSeed(deviceFile, options);
        deviceFile.identity = IdentityText(options.device);
        deviceFile.seed = options.seed;
    }
    if (!known || !options.infoText.empty())
        WriteText(memory, kInfoAddress,
                  options.infoText.empty() ? std::string("M22 V1.00 ZENTRAV SIM")
                                           : options.infoText);
    if (!known || !options.settings0.empty()) {
        auto f = SettingsField(
            options.settings0.empty() ? "ZENTRAV-SIM-PLAYER01" : options.settings0, 20);
        memory.write(kSettingsAddress, f.data(), f.size());
    }
    if (!known || !options.settings1.empty()) {
        auto f = SettingsField(
            options.settings1.empty() ? "ZENTRAV-SIM-COURSE-SET-A01" : options.settings1, 26);
        memory.write(kSettingsAddress + kSettingsFieldSize, f.data(), f.size());
    }
    if (!options.recordsPath.empty() || !known || options.roundsGiven) {
        std::vector<uint8_t> records;
        if (!options.recordsPath.empty()) {
            if (!ReadFile(options.recordsPath, records, error))
                return false;
            if (records.size() > kRecordAreaSize)
                return Failed(error, options.recordsPath + ": larger than the 4 MiB record area");
        } else {
            records = GenerateRounds(options.rounds, options.seed);
            deviceFile.nextDay = std::max(deviceFile.nextDay, options.rounds);
        }
        PlaceRecords(memory, records, known ? deviceFile.recordLength : 0);
        deviceFile.recordLength = static_cast<uint32_t>(records.size());
    }
    if (options.playRounds > 0) {
        std::vector<uint8_t> records(std::min(deviceFile.recordLength, kRecordAreaSize));
        memory.read(kRecordAreaAddress, records.data(), records.size());
        for (unsigned i = 0; i < options.playRounds; ++i)
            records = PlayRound(records, options.seed, deviceFile.nextDay);
        if (records.size() > kRecordAreaSize)
            return Failed(error, "--play-rounds: the 4 MiB record area is full");
        PlaceRecords(memory, records, deviceFile.recordLength);
        deviceFile.recordLength = static_cast<uint32_t>(records.size());
    }
    const uint32_t realLength = deviceFile.recordLength;
    if (!options.recordedLength.empty()) {
        unsigned long long v = 0;
        if (!ParseNumber(options.recordedLength, v) || v > 0xFFFFFFFFull)
            return Failed(error, "--recorded-length: bad number");
        deviceFile.recordLength = static_cast<uint32_t>(v);
    }
    if (!options.stateDir.empty()) {
        if (!memory.save(options.stateDir, error) ||
            !SaveDeviceFile(options.stateDir, deviceFile, error))
            return false;
    }
    if (!options.exportPath.empty()) {
        std::vector<uint8_t> bytes(std::min(realLength, kRecordAreaSize));
        memory.read(kRecordAreaAddress, bytes.data(), bytes.size());
        if (!WriteFile(options.exportPath, bytes, error))
            return false;
    }
    return true;
}

} // namespace sim
