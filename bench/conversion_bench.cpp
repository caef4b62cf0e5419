// Conversion figures, run by hand:
//   build/bench/bench_conversion_bench [scratch-folder [rounds]]
//
// Each comparison runs its two sides in turns (A B, B A, ...) and gives the median of the
// ratios of the pairs with their spread, and each side's median time:
// - ConvertBinFile on a record file of 1 000 000 entries to CSV, against the printf
//   writer it replaced (reference_writer.cpp of the conversion tests);
// - the same to KML, against GPSBabel turning the same points (unicsv) into KML, and
//   against the printf writer;
// - the peak memory of a conversion of 1 000 000 and of 10 000 000 entries, each in a
//   process of its own (its VmHWM), which must not grow with the file;
// - a 16 MiB logger log walked with IsSectValid/ParseLogData, against GPSBabel's mtk-bin
//   reader on the same file.
// Outputs go to /dev/null, so the figures are the converters', not the disk's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "bench_common.h"
#include "conversion_support.h"
#include "reference_writer.h"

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

ChildRun RunChild(const std::vector<std::string> &arguments) {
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
    char chunk[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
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

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return ConvertInChild(argv[2], argv[3]);

    std::string scratch = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (rounds < 1)
        rounds = 1;
    std::string folder = scratch + "/zentrav-conversion-bench-" + std::to_string(getpid());
    if (system(("mkdir -p '" + folder + "'").c_str()) != 0)
        return 1;
    std::string self = "/proc/self/exe";
    char selfPath[4096];
    ssize_t length = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    if (length > 0) {
        selfPath[length] = '\0';
        self = selfPath;
    }
    bool gpsbabel = HaveProgram("gpsbabel");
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
        execve(self.c_str(), argv, environment.data());
        perror("conversion_bench: cannot start itself again");
        return 1;
    }

    const long kMillion = 1000000;
    std::string million = folder + "/records-1M.bin";
    std::string tenMillion = folder + "/records-10M.bin";
    WriteRecordFile(million, kMillion);
    WriteRecordFile(tenMillion, 10 * kMillion);

    printf("Record file conversion, %ld entries (%ld bytes), output to /dev/null, %d pairs\n",
           kMillion, kMillion * 24 + 4, rounds);
    bench::PrintPaired("CSV: printf writer / ConvertBinFile (target >= 3)",
                       "ConvertBinFile CSV:", "printf writer CSV:",
                       bench::RunPaired(
                           rounds + 4, [&] { return Convert(0, million); },
                           [&] { return ConvertWithPrintf(0, million); }),
                       1, "s");
    // As most hosts run: no TZ, the zone read from /etc/localtime, which the printf
    // writer looked at again for every entry. In a child whose environment has no TZ.
    conversion_test::RunInZone(nullptr, [&] {
        bench::PrintPaired("CSV, TZ unset: printf writer / ConvertBinFile",
                           "ConvertBinFile CSV:", "printf writer CSV:",
                           bench::RunPaired(
                               rounds, [&] { return Convert(0, million); },
                               [&] { return ConvertWithPrintf(0, million); }),
                           1, "s");
        return 0;
    });
    if (gpsbabel) {
        std::string unicsv = folder + "/points-1M.csv";
        WriteUnicsv(million, unicsv);
        bench::PrintPaired("KML: gpsbabel unicsv->KML / ConvertBinFile (target >= 10)",
                           "ConvertBinFile KML:", "gpsbabel unicsv->KML:",
                           bench::RunPaired(
                               rounds, [&] { return Convert(1, million); },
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
                           rounds, [&] { return Convert(1, million); },
                           [&] { return ConvertWithPrintf(1, million); }),
                       1, "s");

    printf("\nPeak memory of one conversion in a process of its own (VmHWM)\n");
    for (const char *kind : {"csv", "kml"}) {
        long peaks[2] = {0, 0};
        const std::string *files[2] = {&million, &tenMillion};
        for (int i = 0; i < 2; ++i) {
            ChildRun run = RunChild({self, "--child", kind, *files[i]});
            peaks[i] = run.ok ? std::atol(run.output.c_str()) : -1;
            printf("  %s %9ld entries: %6ld KiB  (%.2f s)\n", kind,
                   i == 0 ? kMillion : 10 * kMillion, peaks[i], run.seconds);
        }
        long growth = peaks[1] - peaks[0];
        printf("  %s growth from 1M to 10M entries: %ld KiB (%s 1 MiB)\n", kind, growth,
               growth <= 1024 ? "within" : "MORE THAN");
    }

    std::string log = folder + "/logger-16MiB.bin";
    long written = WriteLoggerLog(log, 16u << 20);
    printf("\nLogger log of 16 MiB (%ld records, format 0x%08X)\n", written, kLogFormat);
    long points = WalkLoggerLog(log);
    printf("  IsSectValid/ParseLogData walk: %ld points%s\n", points,
           points == written ? "" : " (NOT ALL READ)");
    if (gpsbabel) {
        // Reading alone: the tracks are dropped before anything is written.
        bench::PrintPaired("gpsbabel -i mtk-bin reading / ParseLogData walk (target >= 5)",
                           "IsSectValid/ParseLogData walk:", "gpsbabel -i mtk-bin, reading only:",
                           bench::RunPaired(
                               4 * rounds + 1, [&] { return WalkLoggerLog(log) == written; },
                               [&] {
                                   return RunsOk({"gpsbabel", "-t", "-i", "mtk-bin", "-f", log,
                                                  "-x", "nuketypes,tracks", "-o", "unicsv", "-F",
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
    } else {
        printf("  gpsbabel not installed: no comparison\n");
    }

    if (system(("rm -rf '" + folder + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", folder.c_str());
    return 0;
}
