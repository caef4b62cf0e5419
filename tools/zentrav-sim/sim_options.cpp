// The simulator's command line.
#include "sim_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sim_faults.h"
#include "sim_framing.h"
#include "sim_memory.h"

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace sim {

void Report(const std::string &message) {
    std::fprintf(stderr, "zentrav-sim: %s\n", message.c_str());
}

int StartFailure(const std::string &message) {
    Report(message);
    return 2;
}

bool ParseNumber(const std::string &text, unsigned long long &value) {
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && text[0] != '-';
}

namespace {

// What the command line gives as text, kept until it is checked and converted into the
// options.
struct GivenTexts {
    std::string linkPath, tracePath;
    std::vector<std::string> faultTexts;
    std::string identity;
    std::string nmeaStatus = "A";
    std::vector<std::string> dumpArgs;
    std::string corruptFlash;
};

// The line: pacing, faults, trace and the symbolic link.
void AddLinkOptions(CLI::App &app, LinkConfig &link, GivenTexts &given) {
    app.add_option("--link", given.linkPath,
                   "Also reach the terminal through this symbolic link (an existing symbolic "
                   "link there is replaced, anything else is refused; removed on exit if it "
                   "is still ours; follows a new terminal after a hang-up)")
        ->type_name("PATH");
    app.add_option("--baud", link.baud,
                   "Pace output at 10 bit times per byte at this rate (0: off)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("N");
    app.add_option("--fault", given.faultTexts,
                   "A line fault, repeatable: NAME[=N][,on=TAG[+TAG]][,nth=K|K-L|K-|all]"
                   "[,gap=MS][,for=MS][,eol=0][,raw=1]; NAME is drop, corrupt (or checksum), "
                   "split=BYTES, noise=BYTES, stall=BYTES, hangup=BYTES, late=MS, damage=K, "
                   "lose=K, change; an unknown NAME or TAG is a usage error")
        ->take_all()
        ->type_name("SPEC");
    app.add_option("--trace", given.tracePath, "Write every byte both ways, with times, to FILE")
        ->type_name("FILE");
}

// The serving loop: when to stop, and the periodic NMEA output.
void AddServingOptions(CLI::App &app, Options &options, GivenTexts &given) {
    app.add_option("--exit-after-idle", options.exitAfterIdle,
                   "Exit (status 0) after SECONDS without a byte from the host")
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");
    app.add_flag("--exit-with-parent", options.exitWithParent, "Exit when the parent process ends");
    app.add_flag("--nmea", options.nmea, "Emit RMC/GSA/GSV once a second in application mode");
    app.add_option("--nmea-status", given.nmeaStatus,
                   "Fix status of the NMEA output: A (default) or V")
        ->check(CLI::IsMember({"A", "V"}))
        ->type_name("A|V");
    app.add_option("--nmea-quiet", options.nmeaQuietMs,
                   "NMEA output pauses for MS after each host byte (default 5000)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("MS");
}

// The device's memory and what it starts with.
void AddMemoryOptions(CLI::App &app, Options &options, GivenTexts &given) {
    app.add_option("--info", options.infoText,
                   "Device information text (default \"M22 V1.00 ZENTRAV SIM\")")
        ->type_name("TEXT");
    app.add_option("--settings0", options.settings0,
                   "Settings text 0, at most 20 characters (default \"ZENTRAV-SIM-PLAYER01\")")
        ->type_name("TEXT");
    app.add_option("--settings1", options.settings1,
                   "Settings text 1, at most 26 characters (default "
                   "\"ZENTRAV-SIM-COURSE-SET-A01\")")
        ->type_name("TEXT");
    app.add_option("--records", options.recordsPath,
                   "Record area content: the raw bytes of FILE (recorded length = its size)")
        ->type_name("FILE");
    app.add_option(
           "--rounds", options.rounds,
           "Generated rounds of 18 holes on one course, one a day, when no --records (default 3)")
        ->check(CLI::Range(0, 1000))
        ->type_name("N");
    app.add_option("--seed", options.seed,
                   "Seed of the generated rounds and of line noise (default 1)")
        ->type_name("N");
    app.add_option("--play-rounds", options.playRounds,
                   "Append N newly played rounds to the record area (with --state they stay), "
                   "each on the day after the last recorded entry")
        ->check(CLI::Range(0, 100))
        ->type_name("N");
    app.add_option("--export-records", options.exportPath,
                   "Write the recorded bytes (recorded length from the record area) to FILE "
                   "at start")
        ->type_name("FILE");
    app.add_option("--write-logger-log", options.loggerLogPath,
                   "Write a GPS logger log (two sectors of a 300-point walk, with a format "
                   "change and one point without a fix) to FILE and exit; for zentrav logger")
        ->type_name("FILE");
    app.add_option("--write-course-map", options.courseMapPath,
                   "Write the OpenStreetMap map (XML) of the course the rounds of --seed are "
                   "played on to FILE and exit")
        ->type_name("FILE");
    app.add_option("--recorded-length", options.recordedLength,
                   "Report this recorded length instead of the real one (decimal or 0x hex)")
        ->type_name("N");
    app.add_option("--state", options.stateDir,
                   "Keep memory, settings, records, --identity and --seed in DIR across runs "
                   "(DIR/memory/*.bin, DIR/device.txt): later runs are the same device")
        ->type_name("DIR");
    app.add_option("--dump-memory", given.dumpArgs,
                   "On exit write LEN bytes of memory from ADDR to FILE (ADDR LEN FILE)")
        ->expected(3)
        ->type_name("ADDR LEN FILE");
}

// The device model: its identity, its logger replies and its boot stages.
void AddDeviceOptions(CLI::App &app, DeviceConfig &device, GivenTexts &given) {
    app.add_option("--identity", given.identity,
                   "The three identity texts of the 997 reply, comma-separated (default "
                   "\"M22,ZS0000001,ZENTRAV\")")
        ->type_name("ID1,ID2,ID3");
    app.add_option("--bytes-per-line", device.bytesPerLine,
                   "Data bytes per logger data line of the record stream, 1 to 2048 (default "
                   "256)")
        ->check(CLI::Range(1, 2048))
        ->type_name("N");
    app.add_option("--logger-prefix", device.loggerPrefix,
                   "Prefix of logger replies: PMTK (default) or PZRV")
        ->check(CLI::IsMember({"PMTK", "PZRV"}))
        ->type_name("PMTK|PZRV");
    app.add_option("--erase-status", device.eraseStatus,
                   "Status in the sector erase reply; anything but 1 erases nothing (default 1)")
        ->type_name("N");
    app.add_option("--packet-timeout", device.packetTimeoutMs,
                   "An unfinished boot-loader packet is dropped after MS of silence (default "
                   "1000)")
        ->check(CLI::PositiveNumber)
        ->type_name("MS");
    app.add_option("--corrupt-flash", given.corruptFlash,
                   "The flash byte at ADDR keeps the inverse of what a write puts there (for "
                   "testing a verified flash)")
        ->type_name("ADDR");
    app.add_flag("--read-echo-with-data", device.readEchoWithData,
                 "The download agent sends the echo of a read request and the first data in "
                 "one write");
    app.add_option("--stream-on-open", device.staleLines,
                   "Each time a host opens the terminal the device is still streaming N logger "
                   "data lines of the record area for a host before it, answering commands "
                   "between them; a transfer the host asks for ends them")
        ->check(CLI::Range(0, 1000000))
        ->type_name("N");
    app.add_option("--stream-on-open-gap", device.staleGapMs,
                   "Pause before each of those lines (default 5)")
        ->check(CLI::NonNegativeNumber)
        ->type_name("MS");
    app.add_option("--boot-rom-timeout", device.bootRomTimeoutMs,
                   "The boot ROM starts the application after MS without the start sequence "
                   "(default 5000)")
        ->check(CLI::PositiveNumber)
        ->type_name("MS");
}

bool CheckLink(const GivenTexts &given, unsigned seed, LinkConfig &link, std::string &error) {
    link.tracePath = given.tracePath;
    link.linkPath = given.linkPath;
    link.seed = seed;
    for (const std::string &t : given.faultTexts) {
        Fault f;
        if (!ParseFault(t, f, error))
            return false;
        link.faults.push_back(f);
    }
    return true;
}

bool CheckDevice(const GivenTexts &given, DeviceConfig &device, std::string &error) {
    if (!given.corruptFlash.empty()) {
        unsigned long long address = 0;
        if (!ParseNumber(given.corruptFlash, address) || address > 0xFFFFFFFFull) {
            error = "--corrupt-flash ADDR: not a 32-bit address";
            return false;
        }
        device.corruptFlash = true;
        device.corruptAddress = static_cast<uint32_t>(address);
    }
    if (given.identity.empty())
        return true;
    std::vector<std::string_view> parts = SplitFields(given.identity);
    if (parts.size() != 3) {
        error = "--identity needs three comma-separated texts";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        device.identity[i] = std::string(parts[static_cast<size_t>(i)]);
        // They travel in a reply sentence and are kept as a line of the state folder.
        for (char c : device.identity[i]) {
            if (c < 0x20 || c == 0x7F || c == '*' || c == '$') {
                error = "--identity: the texts take printable characters other than * and $";
                return false;
            }
        }
    }
    return true;
}

bool CheckMemory(const GivenTexts &given, Options &options, std::string &error) {
    if (options.settings0.size() > 20 || options.settings1.size() > 26) {
        error = "settings texts are at most 20 and 26 characters long";
        return false;
    }
    if (options.infoText.size() >= MemoryImage::kPageSize) {
        error = "--info is at most 4095 characters long";
        return false;
    }
    if (given.dumpArgs.empty())
        return true;
    unsigned long long a = 0, l = 0;
    if (!ParseNumber(given.dumpArgs[0], a) || a > 0xFFFFFFFFull ||
        !ParseNumber(given.dumpArgs[1], l) || l > kMaxReadLength) {
        error = "--dump-memory ADDR LEN FILE: bad address or length";
        return false;
    }
    options.dump = true;
    options.dumpAddress = static_cast<uint32_t>(a);
    options.dumpLength = static_cast<uint32_t>(l);
    options.dumpPath = given.dumpArgs[2];
    return true;
}

} // namespace

std::optional<int> ParseOptions(int argc, char **argv, Options &options) {
    CLI::App app{"zentrav-sim: a simulated M22-series GPS golf device on a pseudo-terminal.\n"
                 "Prints the terminal's path as its first output line, then serves the host\n"
                 "until SIGINT/SIGTERM (or --exit-after-idle). See zentrav-sim(1)."};
    app.get_formatter()->column_width(34);
    // The usage line and the manual page name the program, not the path it was run by.
    app.name("zentrav-sim");
    app.set_version_flag("--version", "zentrav-sim " ZENTRAV_VERSION);

    GivenTexts given;
    AddLinkOptions(app, options.link, given);
    AddServingOptions(app, options, given);
    AddMemoryOptions(app, options, given);
    AddDeviceOptions(app, options.device, given);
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

    options.roundsGiven = app.count("--rounds") > 0;
    options.seedGiven = app.count("--seed") > 0;
    options.identityGiven = !given.identity.empty();
    options.nmeaValid = given.nmeaStatus == "A";
    std::string error;
    if (!CheckLink(given, options.seed, options.link, error) ||
        !CheckDevice(given, options.device, error) || !CheckMemory(given, options, error))
        return StartFailure(error);
    return std::nullopt;
}

} // namespace sim
