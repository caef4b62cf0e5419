// Conversion figures, run by hand:
//   build/bench/bench_conversion_bench [scratch-folder [rounds [figures]]]
// figures: a comma-separated choice of csv, kml, process, memory, walk, nmea (default:
// all).
//
// Each comparison runs its two sides in turns (A B, B A, ...) and gives the median of the
// ratios of the pairs with their spread, and each side's median time:
// - csv: ConvertBinFile on a record file of 1 000 000 entries to CSV, against the printf
//   writer it replaced (reference_writer.cpp of the conversion tests);
// - kml: the same to KML, against GPSBabel turning the same points (unicsv) into KML, and
//   against the printf writer;
// - process: `zentrav convert RECORDS --kml FILE` as a whole process, against cat writing
//   the same bytes from the page cache into a file on the same file system (a new file
//   each run on both sides, made in the scratch folder): what writing fixed bytes costs
//   at the least; and the same conversion into a pipe, against cat into a pipe.
//   ZENTRAV_BENCH_CLI names another build's zentrav to measure instead of this one's;
// - memory: the peak memory of a conversion of 1 000 000 and of 10 000 000 entries, each
//   in a process of its own (its VmHWM), which must not grow with the file;
// - walk: a 16 MiB logger log walked with IsSectValid/ParseLogData, against GPSBabel's
//   mtk-bin reader on the same file;
// - nmea: `zentrav logger LOG --mask GGA,GSA,RMC,VTG --nmea FILE` against `gpsbabel -t -w
//   -i mtk-bin -f LOG -o nmea -F FILE` on a 16 MiB log of the real logger sector in
//   ../shared/data repeated (a generated log where that is absent), both writing files.
// The csv and kml outputs go to /dev/null, so those figures are the converters', not the
// disk's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "bench_common.h"
#include "reference_writer.h"
#include "support/conversion_support.h"

namespace {

using namespace conversion_test;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A round of golf, over and over: positions wander around a course, one entry every
// 20 s, holes and strokes counting up.
void WriteRecordFile(const std::string &path, long entries) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        perror(path.c_str());
        exit(1);
    }
    for (long i = 0; i < entries; ++i) {
        DevRecordEntry entry =
            Entry(static_cast<int32_t>(1335830400 + i * 20 % 300000000),
                  static_cast<float>(35.5 + 0.01 * std::sin(i * 0.001)),
                  static_cast<float>(139.25 + 0.01 * std::cos(i * 0.0013)), 1,
                  1000 + static_cast<int32_t>(i / 200000), static_cast<uint8_t>(i / 100 % 18 + 1),
                  static_cast<uint8_t>(i % 100), static_cast<uint16_t>(i % 7 + 1));
        fwrite(&entry, sizeof entry, 1, file);
    }
    int32_t end = -1;
    fwrite(&end, sizeof end, 1, file);
    fclose(file);
}

// The same points as GPSBabel's universal CSV.
void WriteUnicsv(const std::string &records, const std::string &path) {
    FILE *in = fopen(records.c_str(), "rb");
    FILE *out = fopen(path.c_str(), "wb");
    fprintf(out, "No,Latitude,Longitude,Name,Date,Time\n");
    DevRecordEntry entry;
    long index = 0;
    while (fread(&entry, sizeof entry, 1, in) == 1 && entry.time != -1) {
        std::time_t moment = entry.time;
        std::tm calendar{};
        gmtime_r(&moment, &calendar);
        char date[16], time[16];
        std::strftime(date, sizeof date, "%Y/%m/%d", &calendar);
        std::strftime(time, sizeof time, "%H:%M:%S", &calendar);
        fprintf(out, "%ld,%.8f,%.8f,%d-%d,%s,%s\n", ++index, entry.latitude, entry.longitude,
                entry.holeNo, entry.seq, date, time);
    }
    fclose(in);
    fclose(out);
}

// --- Logger log ---------------------------------------------------------------------------

constexpr uint32_t kLogFormat = 0x000B3E3F; // as a BT-Q1000XT logs: identities and SNR

// A point every 5 s on a walk around a field, with up to eight satellites in view.
MtkPoint LogPoint(long i) {
    MtkPoint point;
    point.time = static_cast<uint32_t>(1436957606 + i * 5);
    point.valid = i % 17 == 0 ? 0x0001 : 0x0002;
    point.latitude = 52.634804 + 0.001 * std::sin(i * 0.01);
    point.longitude = 1.263404 + 0.001 * std::cos(i * 0.01);
    point.height = static_cast<float>(30 + i % 50);
    point.speed = static_cast<float>(i % 13) * 0.5f;
    point.pdop = 232;
    point.hdop = 209;
    point.vdop = 100;
    int satellites = static_cast<int>(i % 9);
    point.satellitesInView = static_cast<uint8_t>(satellites);
    point.satellitesUsed = static_cast<uint8_t>(satellites / 2);
    for (int s = 0; s < satellites; ++s) {
        MtkSatellite satellite;
        satellite.number = static_cast<uint8_t>(s * 3 + 1);
        satellite.inUse = s % 2 != 0;
        satellite.snr = static_cast<int16_t>(20 + s);
        point.satellites.push_back(satellite);
    }
    point.raw17 = 1;
    point.distance = i * 1.5;
    return point;
}

long WriteLoggerLog(const std::string &path, size_t bytes) {
    MtkLogWriter log;
    long records = 0;
    for (size_t sector = 0; sector < bytes / MtkLogWriter::kSectorSize; ++sector) {
        log.BeginSector(kLogFormat);
        for (;;) {
            std::string record = PointBytes(LogPoint(records), kLogFormat);
            if (record.size() > log.Room())
                break;
            log.bytes() += record;
            ++records;
        }
    }
    WriteFile(path, log.Finish());
    return records;
}

long WalkLoggerLog(const std::string &path) {
    long points = 0;
    ForEachLogPoint(path, [&points](const LogPointRecord &) { ++points; });
    return points;
}

// --- Processes ----------------------------------------------------------------------------

// Peak resident memory of this process in KiB (VmHWM: the high-water mark of this
// program's own address space, not inherited from the process that started it).
long PeakKib() {
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    if (status != nullptr)
        fclose(status);
    return kib;
}

struct ChildRun {
    bool ok;
    double seconds;
    long maxrssKib; // from wait4
    std::string output;
};

// keepOutput false: what it prints is read and dropped (a pipe whose reader keeps up).
ChildRun RunChild(const std::vector<std::string> &arguments, bool keepOutput = true) {
    ChildRun run{false, 0, 0, std::string()};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    static char chunk[1 << 16];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        if (keepOutput)
            run.output.append(chunk, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(child, &status, 0, &usage);
    run.seconds = SecondsSince(start);
    run.maxrssKib = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Child mode: one conversion, then its peak memory on standard output.
int ConvertInChild(const char *kind, const char *records) {
    int result = ConvertBinFile(std::strcmp(kind, "kml") == 0 ? 1 : 0, records, "/dev/null", 0);
    printf("%ld\n", PeakKib());
    return result == API_SUCCESS ? 0 : 1;
}

bool Convert(int kind, const std::string &records) {
    return ConvertBinFile(kind, records.c_str(), "/dev/null", 0) == API_SUCCESS;
}

// The writer before, with the stream buffers ConvertBinFile gave it.
bool ConvertWithPrintf(int kind, const std::string &records) {
    FILE *in = fopen(records.c_str(), "rb");
    FILE *out = fopen("/dev/null", "wb");
    if (in == nullptr || out == nullptr) {
        if (in != nullptr)
            fclose(in);
        if (out != nullptr)
            fclose(out);
        return false;
    }
    setvbuf(out, nullptr, _IOFBF, 64 * 1024);
    ReferenceConversion(kind, in, out);
    fclose(in);
    return fclose(out) == 0;
}

bool RunsOk(const std::vector<std::string> &arguments) {
    return RunChild(arguments).ok;
}

// --- Figures -------------------------------------------------------------------------------

namespace fs = std::filesystem;

constexpr long kMillion = 1000000;

struct Setting {
    fs::path folder; // scratch, removed at the end
    int rounds = 5;
    bool gpsbabel = false;
    std::string self;    // this program, for the child runs
    std::string million; // record file of 1 000 000 entries
};

void CsvFigures(const Setting &setting) {
    const std::string &million = setting.million;
    printf("Record file conversion, %ld entries (%ld bytes), output to /dev/null, %d pairs\n",
           kMillion, kMillion * 24 + 4, setting.rounds);
    bench::PrintPaired("CSV: printf writer / ConvertBinFile (target >= 3)",
                       "ConvertBinFile CSV:", "printf writer CSV:",
                       bench::RunPaired(
                           setting.rounds + 4, [&] { return Convert(0, million); },
                           [&] { return ConvertWithPrintf(0, million); }),
                       1, "s");
    // As most hosts run: no TZ, the zone read from /etc/localtime, which the printf
    // writer looked at again for every entry. In a child whose environment has no TZ.
    conversion_test::RunInZone(nullptr, [&] {
        bench::PrintPaired("CSV, TZ unset: printf writer / ConvertBinFile",
                           "ConvertBinFile CSV:", "printf writer CSV:",
                           bench::RunPaired(
                               setting.rounds, [&] { return Convert(0, million); },
                               [&] { return ConvertWithPrintf(0, million); }),
                           1, "s");
        return 0;
    });
}

void KmlFigures(const Setting &setting) {
    const std::string &million = setting.million;
    printf("Record file to KML, %ld entries, output to /dev/null\n", kMillion);
    if (setting.gpsbabel) {
        std::string unicsv = (setting.folder / "points-1M.csv").string();
        WriteUnicsv(million, unicsv);
        bench::PrintPaired("KML: gpsbabel unicsv->KML / ConvertBinFile (target >= 30)",
                           "ConvertBinFile KML:", "gpsbabel unicsv->KML:",
                           bench::RunPaired(
                               setting.rounds, [&] { return Convert(1, million); },
                               [&] {
                                   return RunsOk({"gpsbabel", "-i", "unicsv", "-f", unicsv, "-o",
                                                  "kml", "-F", "/dev/null"});
                               }),
                           1, "s");
    } else {
        printf("  gpsbabel not installed: no comparison\n");
    }
    bench::PrintPaired("KML: printf writer / ConvertBinFile",
                       "ConvertBinFile KML:", "printf writer KML:",
                       bench::RunPaired(
                           setting.rounds, [&] { return Convert(1, million); },
                           [&] { return ConvertWithPrintf(1, million); }),
                       1, "s");
}

// A program's output into a pipe whose reader (this process) drops it; true when it exits
// with 0.
bool RunsIntoPipe(const std::vector<std::string> &arguments) {
    return RunChild(arguments, false).ok;
}

void ProcessFigures(const Setting &setting) {
    const char *other = std::getenv("ZENTRAV_BENCH_CLI");
    const std::string zentrav = other != nullptr && *other != '\0' ? other : ZENTRAV_CLI_PATH;
    std::string reference = (setting.folder / "reference.kml").string();
    std::string ours = (setting.folder / "zentrav.kml").string();
    std::string theirs = (setting.folder / "cat.kml").string();
    // --force: the file ends with a 4-byte end marker, not a whole entry.
    std::vector<std::string> convert = {zentrav,         "-q",    "convert", "--force",
                                        setting.million, "--kml", ours};
    if (!RunsOk(convert)) {
        printf("Whole process: zentrav convert FAILED\n");
        return;
    }
    fs::rename(ours, reference);
    long long bytes = static_cast<long long>(fs::file_size(reference));
    printf("Whole process: %ld entries to KML (%lld bytes) in %s, %d pairs; %s\n", kMillion, bytes,
           setting.folder.c_str(), 2 * setting.rounds + 1, zentrav.c_str());
    // Each side writes a new file: neither pays for freeing the one before.
    bench::PrintPaired("zentrav convert --kml FILE / cat of the same bytes > FILE (target <= 1.3)",
                       "cat KML > FILE:", "zentrav convert --kml FILE:",
                       bench::RunPaired(
                           2 * setting.rounds + 1,
                           [&] {
                               fs::remove(theirs);
                               return bench::RunQuietly({"cat", reference}, theirs.c_str());
                           },
                           [&] {
                               fs::remove(ours);
                               return RunsOk(convert);
                           }),
                       1e3, "ms");
    std::vector<std::string> toPipe = {zentrav,         "-q",    "convert", "--force",
                                       setting.million, "--kml", "-"};
    bench::PrintPaired("zentrav convert --kml - / cat of the same bytes, into a pipe",
                       "cat KML | reader:", "zentrav convert --kml - | reader:",
                       bench::RunPaired(
                           2 * setting.rounds + 1,
                           [&] {
                               return RunsIntoPipe({"cat", reference});
                           },
                           [&] { return RunsIntoPipe(toPipe); }),
                       1e3, "ms");
    fs::remove(ours);
    fs::remove(theirs);
    fs::remove(reference);
}

void MemoryFigures(const Setting &setting) {
    std::string tenMillion = (setting.folder / "records-10M.bin").string();
    WriteRecordFile(tenMillion, 10 * kMillion);
    printf("Peak memory of one conversion in a process of its own (VmHWM)\n");
    for (const char *kind : {"csv", "kml"}) {
        long peaks[2] = {0, 0};
        const std::string *files[2] = {&setting.million, &tenMillion};
        for (int i = 0; i < 2; ++i) {
            ChildRun run = RunChild({setting.self, "--child", kind, *files[i]});
            peaks[i] = run.ok ? std::atol(run.output.c_str()) : -1;
            printf("  %s %9ld entries: %6ld KiB  (%.2f s)\n", kind,
                   i == 0 ? kMillion : 10 * kMillion, peaks[i], run.seconds);
        }
        long growth = peaks[1] - peaks[0];
        printf("  %s growth from 1M to 10M entries: %ld KiB (%s 1 MiB)\n", kind, growth,
               growth <= 1024 ? "within" : "MORE THAN");
    }
    fs::remove(tenMillion);
}

void WalkFigures(const Setting &setting) {
    std::string log = (setting.folder / "logger-16MiB.bin").string();
    long written = WriteLoggerLog(log, 16u << 20);
    printf("Logger log of 16 MiB (%ld records, format 0x%08X)\n", written, kLogFormat);
    long points = WalkLoggerLog(log);
    printf("  IsSectValid/ParseLogData walk: %ld points%s\n", points,
           points == written ? "" : " (NOT ALL READ)");
    if (!setting.gpsbabel) {
        printf("  gpsbabel not installed: no comparison\n");
        return;
    }
    // Reading alone: the tracks are dropped before anything is written.
    bench::PrintPaired("gpsbabel -i mtk-bin reading / ParseLogData walk (target >= 5)",
                       "IsSectValid/ParseLogData walk:", "gpsbabel -i mtk-bin, reading only:",
                       bench::RunPaired(
                           4 * setting.rounds + 1, [&] { return WalkLoggerLog(log) == written; },
                           [&] {
                               return RunsOk({"gpsbabel", "-t", "-i", "mtk-bin", "-f", log, "-x",
                                              "nuketypes,tracks", "-o", "unicsv", "-F",
                                              "/dev/null"});
                           }),
                       1e3, "ms");
    ChildRun all =
        RunChild({"gpsbabel", "-t", "-i", "mtk-bin", "-f", log, "-o", "unicsv", "-F", "-"});
    long lines = 0;
    for (char c : all.output)
        lines += c == '\n';
    printf("  gpsbabel -i mtk-bin to unicsv: %ld points%s\n", lines > 0 ? lines - 1 : 0,
           all.ok ? "" : " (FAILED)");
}

// 16 MiB of a real logger's sector over and over (256 sectors of 817 points), or of the
// generated log where the real one is absent. Returns what it is.
std::string WriteRealLoggerLog(const std::string &path) {
    const std::string real = ZENTRAV_SHARED_DATA_DIR "/mtk-logger/mtk_logger.bin";
    std::string sector = FileExists(real) ? ReadFile(real) : std::string();
    if (sector.size() != MtkLogWriter::kSectorSize) {
        WriteLoggerLog(path, 16u << 20);
        return "generated: no " + real;
    }
    std::string log;
    log.reserve(16u << 20);
    while (log.size() < (16u << 20))
        log += sector;
    WriteFile(path, log);
    return "mtk_logger.bin's sector 256 times";
}

// The "N points" line that ends the logger's sector table.
std::string PointsOfTable(const std::string &table) {
    size_t end = table.rfind(" points\n");
    if (end == std::string::npos)
        return "?";
    size_t start = table.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return table.substr(start, end - start);
}

void NmeaFigures(const Setting &setting) {
    std::string log = (setting.folder / "logger-real-16MiB.bin").string();
    std::string made = WriteRealLoggerLog(log);
    std::string ours = (setting.folder / "zentrav.nmea").string();
    std::string theirs = (setting.folder / "gpsbabel.nmea").string();
    std::vector<std::string> zentrav = {ZENTRAV_CLI_PATH,  "logger", log, "--mask",
                                        "GGA,GSA,RMC,VTG", "--nmea", ours};
    ChildRun table = RunChild(zentrav);
    printf("Logger log of 16 MiB to NMEA (%s; %s points), GGA, GSA, RMC and VTG for each "
           "point, to files, %d pairs\n",
           made.c_str(), PointsOfTable(table.output).c_str(), 2 * setting.rounds + 1);
    if (!table.ok) {
        printf("  zentrav logger FAILED\n");
        return;
    }
    if (!setting.gpsbabel) {
        printf("  gpsbabel not installed: no comparison\n");
        return;
    }
    bench::PrintPaired("gpsbabel mtk-bin->nmea / zentrav logger --nmea (target >= 5)",
                       "zentrav logger --nmea:", "gpsbabel -i mtk-bin -o nmea:",
                       bench::RunPaired(
                           2 * setting.rounds + 1, [&] { return RunsOk(zentrav); },
                           [&] {
                               return RunsOk({"gpsbabel", "-t", "-w", "-i", "mtk-bin", "-f", log,
                                              "-o", "nmea", "-F", theirs});
                           }),
                       1e3, "ms");
    fs::remove(ours);
    fs::remove(theirs);
}

bool Chosen(const std::string &figures, const char *name) {
    return figures.empty() ||
           ("," + figures + ",").find(std::string(",") + name + ",") != std::string::npos;
}

std::string SelfPath() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : self.string();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return ConvertInChild(argv[2], argv[3]);

    Setting setting;
    fs::path scratch = argc > 1 ? argv[1] : "/tmp";
    setting.rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::string figures = argc > 3 ? argv[3] : "";
    setting.self = SelfPath();
    setting.gpsbabel = HaveProgram("gpsbabel");
    // The conversions write the host's local time: measured in UTC, the bench runs with
    // TZ=UTC0 in its environment (it starts itself again so when it is not).
    const char *zone = std::getenv("TZ");
    if (zone == nullptr || std::strcmp(zone, "UTC0") != 0) {
        std::vector<std::string> variables;
        for (char **variable = environ; *variable != nullptr; ++variable) {
            if (std::strncmp(*variable, "TZ=", 3) != 0)
                variables.push_back(*variable);
        }
        variables.push_back("TZ=UTC0");
        std::vector<char *> environment;
        for (std::string &variable : variables)
            environment.push_back(&variable[0]);
        environment.push_back(nullptr);
        execve(setting.self.c_str(), argv, environment.data());
        perror("conversion_bench: cannot start itself again");
        return 1;
    }

    setting.folder = scratch / ("zentrav-conversion-bench-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(setting.folder, error);
    if (error) {
        fprintf(stderr, "cannot create %s: %s\n", setting.folder.c_str(), error.message().c_str());
        return 1;
    }

    if (Chosen(figures, "csv") || Chosen(figures, "kml") || Chosen(figures, "process") ||
        Chosen(figures, "memory")) {
        setting.million = (setting.folder / "records-1M.bin").string();
        WriteRecordFile(setting.million, kMillion);
    }
    const struct {
        const char *name;
        void (*run)(const Setting &);
    } kFigures[] = {{"csv", CsvFigures},       {"kml", KmlFigures},   {"process", ProcessFigures},
                    {"memory", MemoryFigures}, {"walk", WalkFigures}, {"nmea", NmeaFigures}};
    bool first = true;
    for (const auto &figure : kFigures) {
        if (!Chosen(figures, figure.name))
            continue;
        if (!first)
            printf("\n");
        first = false;
        figure.run(setting);
        fflush(stdout);
    }

    fs::remove_all(setting.folder, error);
    if (error)
        fprintf(stderr, "could not remove %s: %s\n", setting.folder.c_str(),
                error.message().c_str());
    return 0;
}
