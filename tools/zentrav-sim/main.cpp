// zentrav-sim: a simulated M22-series GPS golf device on a pseudo-terminal.
//
// One thread and one poll loop: bytes from the host go to the device model, whose
// replies go out through the link (pacing, faults, trace). See docs/zentrav-sim.md.
#include "sim_device.h"
#include "sim_faults.h"
#include "sim_framing.h"
#include "sim_link.h"
#include "sim_memory.h"
#include "sim_nmea.h"
#include "sim_records.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    int saved = errno;
    char c = 1;
    (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool ParseNumber(const std::string &text, unsigned long long &value) {
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && text[0] != '-';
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

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        error = path + ": " + std::strerror(errno);
        if (f)
            std::fclose(f);
        return false;
    }
    return std::fclose(f) == 0;
}

// The settings wire field: the text, then the "0" padding the host adds to 32.
std::vector<uint8_t> SettingsField(const std::string &text, size_t width) {
    std::string field = text.substr(0, width) + std::string(sim::kSettingsFieldSize - width, '0');
    std::vector<uint8_t> slot(sim::kSettingsFieldSize, 0);
    std::copy(field.begin(), field.begin() + std::min(field.size(), slot.size()), slot.begin());
    return slot;
}

void WriteText(sim::MemoryImage &memory, uint32_t address, const std::string &text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    memory.write(address, bytes.data(), bytes.size());
}

struct DeviceFile {
    uint32_t recordLength = 0;
};

bool LoadDeviceFile(const std::string &dir, DeviceFile &file, bool &exists) {
    FILE *f = std::fopen((dir + "/device.txt").c_str(), "r");
    exists = f != nullptr;
    if (!f)
        return true;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long v = 0;
        if (std::sscanf(line, "recorded-length=%lx", &v) == 1)
            file.recordLength = static_cast<uint32_t>(v);
    }
    std::fclose(f);
    return true;
}

bool SaveDeviceFile(const std::string &dir, const DeviceFile &file, std::string &error) {
    std::string path = dir + "/device.txt";
    FILE *f = std::fopen((path + ".tmp").c_str(), "w");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(f, "recorded-length=%08X\n", file.recordLength);
    std::fclose(f);
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

void PlaceRecords(sim::MemoryImage &memory, const std::vector<uint8_t> &records,
                  uint32_t previousLength) {
    // Erase what an earlier record set used, so no tail of it shows behind a shorter one.
    size_t used = std::max<size_t>(records.size(), previousLength);
    for (size_t at = 0; at < used && at < sim::kRecordAreaSize; at += sim::MemoryImage::kPageSize)
        memory.eraseSector(sim::kRecordAreaAddress + static_cast<uint32_t>(at));
    memory.write(sim::kRecordAreaAddress, records.data(), records.size());
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"zentrav-sim: a simulated M22-series GPS golf device on a pseudo-terminal.\n"
                 "Prints the terminal's path as its first output line, then serves the host\n"
                 "until SIGINT/SIGTERM (or --exit-after-idle). See docs/zentrav-sim.md."};
    app.get_formatter()->column_width(34);

    std::string linkPath, tracePath, stateDir, recordsPath, exportPath, infoText, identity;
    std::string settings0, settings1, loggerPrefix = "PMTK", nmeaStatus = "A", recordedLength;
    std::vector<std::string> faultTexts, dumpArgs;
    bool readEchoWithData = false;
    double exitAfterIdle = 0, nmeaQuietMs = 5000, packetTimeoutMs = 1000, bootRomTimeoutMs = 5000;
    long baud = 0;
    unsigned rounds = 3, seed = 1, bytesPerLine = 256;
    int eraseStatus = 1;
    bool exitWithParent = false, nmea = false;

    app.add_option("--link", linkPath,
                   "Also reach the terminal through this symbolic link (an existing symbolic "
                   "link there is replaced, anything else is refused; removed on exit if it "
                   "is still ours; follows a new terminal after a hang-up)")
        ->type_name("PATH");
    app.add_option("--exit-after-idle", exitAfterIdle,
                   "Exit (status 0) after SECONDS without a byte from the host")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    app.add_flag("--exit-with-parent", exitWithParent, "Exit when the parent process ends");
    app.add_option("--info", infoText,
                   "Device information text (default \"M22 V1.00 ZENTRAV SIM\")")
        ->type_name("TEXT");
    app.add_option("--identity", identity,
                   "The three identity texts of the 997 reply, comma-separated (default "
                   "\"M22,ZS0000001,ZENTRAV\")")
        ->type_name("ID1,ID2,ID3");
    app.add_option("--settings0", settings0,
                   "Settings text 0, at most 20 characters (default \"ZENTRAV-SIM-PLAYER01\")")
        ->type_name("TEXT");
    app.add_option("--settings1", settings1,
                   "Settings text 1, at most 26 characters (default "
                   "\"ZENTRAV-SIM-COURSE-SET-A01\")")
        ->type_name("TEXT");
    app.add_option("--records", recordsPath,
                   "Record area content: the raw bytes of FILE (recorded length = its size)")
        ->type_name("FILE");
    app.add_option("--rounds", rounds, "Generated rounds of 18 holes on one course, one a day, when no --records (default 3)")
        ->check(CLI::Range(0, 1000))
        ->type_name("N");
    app.add_option("--seed", seed, "Seed of the generated rounds and of line noise (default 1)")
        ->type_name("N");
    app.add_option("--export-records", exportPath,
                   "Write the recorded bytes (recorded length from the record area) to FILE "
                   "at start")
        ->type_name("FILE");
    app.add_option("--recorded-length", recordedLength,
                   "Report this recorded length instead of the real one (decimal or 0x hex)")
        ->type_name("N");
    app.add_option("--bytes-per-line", bytesPerLine,
                   "Data bytes per logger data line of the record stream, 1 to 2048 (default "
                   "256)")
        ->check(CLI::Range(1, 2048))
        ->type_name("N");
    app.add_option("--logger-prefix", loggerPrefix,
                   "Prefix of logger replies: PMTK (default) or PZRV")
        ->check(CLI::IsMember({"PMTK", "PZRV"}))
        ->type_name("PMTK|PZRV");
    app.add_option("--erase-status", eraseStatus,
                   "Status in the sector erase reply; anything but 1 erases nothing (default 1)")
        ->type_name("N");
    app.add_option("--state", stateDir,
                   "Keep memory, settings and records in DIR across runs (DIR/memory/*.bin, "
                   "DIR/device.txt)")
        ->type_name("DIR");
    app.add_option("--dump-memory", dumpArgs,
                   "On exit write LEN bytes of memory from ADDR to FILE (ADDR LEN FILE)")
        ->expected(3)
        ->type_name("ADDR LEN FILE");
    app.add_flag("--nmea", nmea, "Emit RMC/GSA/GSV once a second in application mode");
    app.add_option("--nmea-status", nmeaStatus, "Fix status of the NMEA output: A (default) or V")
        ->check(CLI::IsMember({"A", "V"}))
        ->type_name("A|V");
    app.add_option("--nmea-quiet", nmeaQuietMs,
                   "NMEA output pauses for MS after each host byte (default 5000)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("MS");
    app.add_option("--baud", baud, "Pace output at 10 bit times per byte at this rate (0: off)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("N");
    app.add_option("--fault", faultTexts,
                   "A line fault, repeatable: NAME[=N][,on=TAG[+TAG]][,nth=K|K-L|K-|all]"
                   "[,gap=MS][,for=MS][,eol=0][,raw=1]; NAME is drop, corrupt (or checksum), "
                   "split=BYTES, noise=BYTES, stall=BYTES, hangup=BYTES, late=MS, damage=K, "
                   "lose=K, change; an unknown NAME or TAG is a usage error")
        ->take_all()
        ->type_name("SPEC");
    app.add_option("--trace", tracePath, "Write every byte both ways, with times, to FILE")
        ->type_name("FILE");
    app.add_option("--packet-timeout", packetTimeoutMs,
                   "An unfinished boot-loader packet is dropped after MS of silence (default "
                   "1000)")
        ->check(CLI::PositiveNumber)
        ->type_name("MS");
    app.add_flag("--read-echo-with-data", readEchoWithData,
                 "The download agent sends the echo of a read request and the first data in "
                 "one write");
    app.add_option("--boot-rom-timeout", bootRomTimeoutMs,
                   "The boot ROM starts the application after MS without the start sequence "
                   "(default 5000)")
        ->check(CLI::PositiveNumber)
        ->type_name("MS");
    app.footer("Fault tags (on=): session, start, info, settings-read, settings-write, erase,\n"
               "identity, status, stream, ack, A1, A5, A5data, A8, packet, nmea, PMTK, PMTKnnn,\n"
               "PZRV998, PZRV1600, PZRV997, PZRV182, PMTK182.");
    // Usage errors exit with 2, as zentrav's do.
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string("zentrav-sim: ") + e.what() + " (see zentrav-sim --help)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    auto fail = [](const std::string &message) {
        std::fprintf(stderr, "zentrav-sim: %s\n", message.c_str());
        return 2;
    };

    sim::LinkConfig linkConfig;
    linkConfig.baud = baud;
    linkConfig.tracePath = tracePath;
    linkConfig.linkPath = linkPath;
    linkConfig.seed = seed;
    for (const std::string &t : faultTexts) {
        sim::Fault f;
        std::string error;
        if (!sim::ParseFault(t, f, error))
            return fail(error);
        linkConfig.faults.push_back(f);
    }

    sim::DeviceConfig deviceConfig;
    deviceConfig.bytesPerLine = bytesPerLine;
    deviceConfig.loggerPrefix = loggerPrefix;
    deviceConfig.eraseStatus = eraseStatus;
    deviceConfig.packetTimeoutMs = packetTimeoutMs;
    deviceConfig.bootRomTimeoutMs = bootRomTimeoutMs;
    deviceConfig.readEchoWithData = readEchoWithData;
    if (!identity.empty()) {
        std::vector<std::string_view> parts = sim::SplitFields(identity);
        if (parts.size() != 3)
            return fail("--identity needs three comma-separated texts");
        for (int i = 0; i < 3; ++i)
            deviceConfig.identity[i] = std::string(parts[static_cast<size_t>(i)]);
    }
    if (settings0.size() > 20 || settings1.size() > 26)
        return fail("settings texts are at most 20 and 26 characters long");
    if (infoText.size() >= sim::MemoryImage::kPageSize)
        return fail("--info is at most 4095 characters long");

    uint32_t addressToDump = 0, lengthToDump = 0;
    if (!dumpArgs.empty()) {
        unsigned long long a = 0, l = 0;
        if (!ParseNumber(dumpArgs[0], a) || a > 0xFFFFFFFFull || !ParseNumber(dumpArgs[1], l) ||
            l > sim::kMaxReadLength)
            return fail("--dump-memory ADDR LEN FILE: bad address or length");
        addressToDump = static_cast<uint32_t>(a);
        lengthToDump = static_cast<uint32_t>(l);
    }

    // --- The device's memory: from the state folder, or as a new device leaves the works.
    sim::MemoryImage memory;
    DeviceFile deviceFile;
    bool known = false;
    std::string error;
    if (!stateDir.empty()) {
        if (mkdir(stateDir.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(stateDir + ": " + std::strerror(errno));
        LoadDeviceFile(stateDir, deviceFile, known);
        if (known && !memory.load(stateDir, error))
            return fail(error);
    }
    if (!known || !infoText.empty())
        WriteText(memory, sim::kInfoAddress,
                  infoText.empty() ? std::string("M22 V1.00 ZENTRAV SIM") : infoText);
    if (!known || !settings0.empty()) {
        auto f = SettingsField(settings0.empty() ? "ZENTRAV-SIM-PLAYER01" : settings0, 20);
        memory.write(sim::kSettingsAddress, f.data(), f.size());
    }
    if (!known || !settings1.empty()) {
        auto f = SettingsField(settings1.empty() ? "ZENTRAV-SIM-COURSE-SET-A01" : settings1, 26);
        memory.write(sim::kSettingsAddress + sim::kSettingsFieldSize, f.data(), f.size());
    }
    if (!recordsPath.empty() || !known || app.count("--rounds") > 0) {
        std::vector<uint8_t> records;
        if (!recordsPath.empty()) {
            if (!ReadFile(recordsPath, records, error))
                return fail(error);
            if (records.size() > sim::kRecordAreaSize)
                return fail(recordsPath + ": larger than the 4 MiB record area");
        } else {
            records = sim::GenerateRounds(rounds, seed);
        }
        PlaceRecords(memory, records, known ? deviceFile.recordLength : 0);
        deviceFile.recordLength = static_cast<uint32_t>(records.size());
    }
    const uint32_t realLength = deviceFile.recordLength;
    if (!recordedLength.empty()) {
        unsigned long long v = 0;
        if (!ParseNumber(recordedLength, v) || v > 0xFFFFFFFFull)
            return fail("--recorded-length: bad number");
        deviceFile.recordLength = static_cast<uint32_t>(v);
    }
    if (!stateDir.empty()) {
        if (!memory.save(stateDir, error) || !SaveDeviceFile(stateDir, deviceFile, error))
            return fail(error);
    }
    if (!exportPath.empty()) {
        std::vector<uint8_t> bytes(std::min(realLength, sim::kRecordAreaSize));
        memory.read(sim::kRecordAreaAddress, bytes.data(), bytes.size());
        if (!WriteFile(exportPath, bytes, error))
            return fail(error);
    }

    // --- Signals: a pipe turns them into input of the poll loop.
    if (pipe(g_signalPipe) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    for (int fd : g_signalPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    linkConfig.changeRecords = [&memory, &deviceFile] {
        sim::ChangeRecords(memory, deviceFile.recordLength);
    };
    sim::Link link(linkConfig);
    if (!link.start(error))
        return fail(error);
    sim::Device device(deviceConfig, memory, link);
    device.setRecordLength(deviceFile.recordLength);
    memory.takeErased(); // the placing of the records above

    const pid_t parent = getppid();
    const double started = link.now();
    double lastHostByte = started;
    double nextParentCheck = started + 500;
    double nextFix = started + 1000;
    unsigned fixNumber = 0;
    uint8_t buffer[4096];
    int status = 0;

    for (;;) {
        double now = link.now();
        device.tick(now);
        link.pump();

        double wake = std::min(link.nextWake(), device.nextTimer());
        wake = std::min(wake, nextParentCheck);
        if (nmea)
            wake = std::min(wake, nextFix);
        if (exitAfterIdle > 0)
            wake = std::min(wake, lastHostByte + exitAfterIdle * 1000);
        if (!stateDir.empty() && memory.dirty())
            wake = std::min(wake, lastHostByte + 200);
        now = link.now();
        int timeout = wake <= now ? 0 : static_cast<int>(std::ceil(std::min(wake - now, 500.0)));

        pollfd fds[2] = {{link.masterFd(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
        if (link.wantsWrite())
            fds[0].events |= POLLOUT;
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        now = link.now();
        if (fds[0].revents & POLLIN) {
            size_t got = link.readInput(buffer, sizeof buffer);
            if (got > 0) {
                lastHostByte = now;
                device.feed(buffer, got, now);
                // An erase in the record area ends the records there, as on the device.
                for (uint32_t sector : memory.takeErased()) {
                    uint32_t length = sim::RecordedLengthAfterErase(
                        device.recordLength(), sim::kRecordAreaAddress, sector);
                    if (length == device.recordLength())
                        continue;
                    device.setRecordLength(length);
                    deviceFile.recordLength = length;
                    link.note("recorded length now " + std::to_string(length));
                    if (!stateDir.empty() && !SaveDeviceFile(stateDir, deviceFile, error))
                        std::fprintf(stderr, "zentrav-sim: %s\n", error.c_str());
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            link.hangUp("terminal closed");
        }
        if (link.masterFd() < 0) {
            status = 3;
            break;
        }
        if (link.takeHangup())
            device.powerOn();

        if (exitAfterIdle > 0 && now - lastHostByte >= exitAfterIdle * 1000) {
            link.note("idle, exiting");
            break;
        }
        if (now >= nextParentCheck) {
            nextParentCheck = now + 500;
            if (exitWithParent && getppid() != parent)
                break;
        }
        if (nmea && now >= nextFix) {
            nextFix += 1000;
            if (nextFix < now)
                nextFix = now + 1000;
            ++fixNumber;
            // Quiet while the host talks to the device, so replies and streams are not
            // broken up by position reports.
            if (device.mode() == sim::Device::Mode::Application && link.outputIdle() &&
                now - lastHostByte >= nmeaQuietMs) {
                double t = fixNumber * 0.0001;
                sim::Reply r;
                r.tags = {"nmea"};
                for (std::string &s : sim::NmeaFix(
                         std::time(nullptr), fixNumber, 36.5686 + 0.002 * std::sin(t),
                         -121.9496 + 0.002 * std::cos(t), nmeaStatus == "A", device.nmeaRates())) {
                    sim::Piece p;
                    p.bytes = std::move(s);
                    p.sentence = true;
                    r.pieces.push_back(std::move(p));
                }
                if (!r.pieces.empty())
                    link.submit(std::move(r));
            }
        }
        if (!stateDir.empty() && memory.dirty() && now - lastHostByte >= 200) {
            if (!memory.save(stateDir, error))
                std::fprintf(stderr, "zentrav-sim: %s\n", error.c_str());
        }
    }

    if (!stateDir.empty() && !memory.save(stateDir, error)) {
        std::fprintf(stderr, "zentrav-sim: %s\n", error.c_str());
        status = 2;
    }
    if (!dumpArgs.empty()) {
        std::vector<uint8_t> bytes(lengthToDump);
        memory.read(addressToDump, bytes.data(), bytes.size());
        if (!WriteFile(dumpArgs[2], bytes, error)) {
            std::fprintf(stderr, "zentrav-sim: %s\n", error.c_str());
            status = 2;
        }
    }
    link.shutdown();
    return status;
}
