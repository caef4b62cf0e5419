// Subcommands that work on files only: convert, logger, ini (summary has its own file).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/record_outputs.h"
#include "cli/rounds_cli.h"
#include "output/files.h"
#include "output/ini_file.h"
#include "output/text.h"

namespace zentrav {

void ConvertRecordFile(const std::string &operation, int outputKind, const std::string &recordPath,
                       PendingOutput &output, const TimeZone &zone) {
    // The library writes the host's local time: the chosen zone is the host's for the call.
    int result = InHostZone(zone, operation, [&] {
        return ConvertBinFile(outputKind, recordPath.c_str(), output.temporaryPath().c_str(), 0);
    });
    if (result != API_SUCCESS) {
        // The library does not tell which of its files failed: a stream written straight
        // is the likelier one.
        std::string cause = NoSpaceText(output.finalPath(), output.temporaryPath());
        if (cause.empty()) {
            cause = output.writesStraight() ? "cannot write " + Quoted(output.finalPath())
                                            : "cannot convert '" + DisplayPath(recordPath) + "'";
        }
        throw OperationFailure(operation, result, cause);
    }
}

void CommitAll(const std::vector<PendingOutput *> &outputs) {
    // Copies to a stream can fail (a full device); renames hardly do: the streams first,
    // so that a failed one has replaced no file.
    for (bool streams : {true, false}) {
        for (PendingOutput *output : outputs) {
            if (output != nullptr && output->toStream() == streams) {
                output->Commit();
            }
        }
    }
}

namespace {

// --- convert -----------------------------------------------------------------------------

struct ConvertOptions {
    std::string recordPath;
    RecordOutputs outputs;
    bool force = false;
};

void RunConvert(const ConvertOptions &options) {
    if (!options.outputs.any()) {
        throw Failure(kExitUsage, "convert: give --csv FILE, --kml FILE, --gpx FILE or several");
    }
    int toStdout = (options.outputs.csvPath == "-") + (options.outputs.kmlPath == "-") +
                   (options.outputs.gpxPath == "-");
    if (toStdout > 1) {
        throw Failure(kExitUsage, "convert: only one of --csv, --kml and --gpx can be standard "
                                  "output");
    }
    RefuseSameFiles(options.recordPath,
                    {options.outputs.csvPath, options.outputs.kmlPath, options.outputs.gpxPath},
                    "convert");
    InputFile input(options.recordPath, "convert", "record file", kMaxRecordStream);
    if (!options.force) {
        CheckRecordFile(input.stream(), input.size(), input.shownName(), "convert");
    }
    PreparedRecordOutputs outputs = PrepareRecordOutputs(options.outputs, "convert");
    WriteRecordOutputs("convert", input.readPath(), outputs);
}

// --- logger ------------------------------------------------------------------------------

struct SentenceName {
    const char *name;
    uint32_t bit;
};
const SentenceName kSentenceNames[] = {{"GGA", 0x01}, {"GLL", 0x02}, {"GSA", 0x04},
                                       {"GSV", 0x08}, {"RMC", 0x10}, {"VTG", 0x20}};

// "GGA,RMC", or a number such as 0x11.
std::optional<uint32_t> ParseSentenceMask(const std::string &text) {
    if (std::optional<uint32_t> number = ParseUnsigned32(text)) {
        return number;
    }
    uint32_t mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(start, end - start);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        bool known = false;
        for (const SentenceName &sentence : kSentenceNames) {
            if (word == sentence.name) {
                mask |= sentence.bit;
                known = true;
            }
        }
        if (!known) {
            return std::nullopt;
        }
        start = end + 1;
    }
    return mask;
}

using PointVisitor = std::function<void(const LogPointRecord &)>;

// Walks the records of one sector the way the reader expects its host to: the header's
// format, type-2 markers changing it, until the end of the written log, a record that is
// not valid, or the end of the sector. Returns the number of data records.
long WalkSector(FILE *file, long offset, uint32_t format, const PointVisitor &visit) {
    auto point = std::make_unique<LogPointRecord>();
    point->formatMask = format;
    long end = offset + ZENTRAV_SECTOR_SIZE;
    long points = 0;
    if (std::fseek(file, offset + ZENTRAV_SECTOR_HEADER_SIZE, SEEK_SET) != 0) {
        return 0;
    }
    // A record moves the position by its byte count, so the position is counted rather
    // than asked for (ftell takes the stream's lock each time).
    long position = offset + ZENTRAV_SECTOR_HEADER_SIZE;
    for (;;) {
        long before = position;
        if (before >= end) {
            break;
        }
        unsigned int kind = ParseLogData(file, point.get());
        if (kind == 0) {
            ++points;
            if (visit) {
                visit(*point);
            }
        } else if (kind == 1) {
            if (point->marker.markerType == 2) {
                point->formatMask = point->marker.markerValue;
            }
        } else {
            break;
        }
        position += static_cast<long>(point->byteCount);
        if (position <= before) {
            break;
        }
    }
    return points;
}

struct SectorInfo {
    long offset;
    bool valid;
    uint32_t format;
};

std::vector<SectorInfo> SectorsOf(FILE *file, long size) {
    std::vector<SectorInfo> sectors;
    for (long offset = 0; offset < size; offset += ZENTRAV_SECTOR_SIZE) {
        SectorInfo sector{offset, false, 0};
        sector.valid = IsSectValid(file, static_cast<int>(offset), &sector.format);
        sectors.push_back(sector);
    }
    return sectors;
}

void ForEachPoint(FILE *file, const std::vector<SectorInfo> &sectors, const PointVisitor &visit) {
    for (const SectorInfo &sector : sectors) {
        if (sector.valid) {
            WalkSector(file, sector.offset, sector.format, visit);
        }
    }
}

void WriteLoggerKml(FILE *log, const std::vector<SectorInfo> &sectors, FILE *out) {
    MakeKmlTitle(out);
    int index = 0;
    auto asKmlPoint = [](const LogPointRecord &point) {
        KmlPointRecord record;
        static_assert(sizeof(LogPointRecord) - 8 == sizeof(KmlPointRecord),
                      "kind 0 is the log point without its first two words");
        std::memcpy(&record, reinterpret_cast<const uint8_t *>(&point) + 8, sizeof record);
        return record;
    };
    ForEachPoint(log, sectors, [&](const LogPointRecord &point) {
        MakeKmlContent(index++, 0, 0, asKmlPoint(point), out);
    });
    std::fputs("<Placemark>\r\n<Style>\r\n<LineStyle>\r\n", out);
    WriteKmlLabel(out, "color", "FF00FFFF");
    WriteKmlLabel(out, "width", "2");
    std::fputs("</LineStyle>\r\n</Style>\r\n<LineString>\r\n<coordinates>\r\n", out);
    ForEachPoint(log, sectors, [&](const LogPointRecord &point) {
        MakeKmlContent(index++, 1, 0, asKmlPoint(point), out);
    });
    std::fputs("</coordinates>\r\n</LineString>\r\n</Placemark>\r\n\r\n", out);
    MakeKmlEnd(out);
}

struct LoggerOptions {
    std::string logPath;
    std::string nmeaPath;
    std::string kmlPath;
    std::string gpxPath;
    std::string mask = "GGA,GLL,GSA,GSV,RMC,VTG";
    bool force = false;
    std::string zone;
};

// One track per sector that holds points, a segment each.
void WriteLoggerGpx(FILE *log, const std::vector<SectorInfo> &sectors, GpxWriter &gpx) {
    gpx.Begin();
    for (size_t i = 0; i < sectors.size(); ++i) {
        const SectorInfo &sector = sectors[i];
        if (!sector.valid) {
            continue;
        }
        bool open = false;
        WalkSector(log, sector.offset, sector.format, [&](const LogPointRecord &point) {
            // GPX has no form for a place off the earth (a damaged record that passed its
            // check byte); such a point is left out.
            if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude) ||
                std::fabs(point.latitude) > 90 || std::fabs(point.longitude) > 180) {
                return;
            }
            if (!open) {
                gpx.BeginTrack("Sector " + std::to_string(i));
                gpx.BeginSegment();
                open = true;
            }
            gpx.TrackPoint(GpxPointOfLog(point));
        });
        if (open) {
            gpx.EndSegment();
            gpx.EndTrack();
        }
    }
    gpx.End();
}

// The library's KML of the log (every line ends in CR LF) straight into the output, in the
// host zone the library shows; false when it could not all be written.
bool WriteLoggerKmlOutput(FILE *log, const std::vector<SectorInfo> &sectors, const TimeZone &zone,
                          PendingOutput &output) {
    FILE *out = output.Open();
    // In a child process for a zone of its own: its writes are checked there, and errno
    // comes back as its result.
    int cause = InHostZone(zone, "logger", [&] {
        WriteLoggerKml(log, sectors, out);
        bool failed = std::fflush(out) != 0 || std::ferror(out);
        return !failed ? 0 : errno != 0 && errno < 256 ? errno : EIO;
    });
    std::fseek(log, 0, SEEK_SET); // a child read it: the stream's buffer is stale
    if (cause != 0) {
        errno = cause;
        return false;
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

// The sentences end in CR LF already, so they go straight to the output, through one
// large buffer: MtkPktToNmea would flush the stream after every sentence.
void WriteLoggerNmea(FILE *log, const std::vector<SectorInfo> &sectors, uint32_t mask,
                     PendingOutput &output) {
    FILE *out = output.Open();
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t used = 0;
    bool written = true;
    auto drain = [&] {
        written = (std::fwrite(buffer.data(), 1, used, out) == used) && written;
        used = 0;
    };
    ForEachPoint(log, sectors, [&](const LogPointRecord &point) {
        if (buffer.size() - used < ZENTRAV_NMEA_POINT_TEXT_MAX) {
            drain();
        }
        int length =
            MtkPktToNmeaText(buffer.data() + used, ZENTRAV_NMEA_POINT_TEXT_MAX, &point, mask);
        used += length > 0 ? static_cast<std::size_t>(length) : 0;
    });
    drain();
    if (!written || std::fflush(out) != 0 || std::ferror(out)) {
        throw Failure(kExitFailed, "logger failed: cannot write " + Quoted(output.finalPath()) +
                                       ": " + SystemError());
    }
}

// The library's sector offsets are ints.
constexpr long long kMaxLoggerLog = 0x7FFFFFFFLL;

// The sectors of the log, refused when the file cannot be a logger log (too short, too
// long for the library, no valid sector unless --force).
std::vector<SectorInfo> LoggerSectors(InputFile &input, bool force) {
    long long size = input.size();
    if (size < ZENTRAV_SECTOR_HEADER_SIZE) {
        throw Failure(kExitFailed, "logger failed: " + input.shownName() +
                                       " is too short for a logger log (" +
                                       std::to_string(size < 0 ? 0 : size) + " bytes)");
    }
    if (size > kMaxLoggerLog) {
        throw Failure(kExitFailed, "logger failed: " + input.shownName() + " holds " +
                                       std::to_string(size) +
                                       " bytes; logger logs of 2 GiB and more cannot be read");
    }
    std::vector<SectorInfo> sectors = SectorsOf(input.stream(), static_cast<long>(size));
    bool anyValid = std::any_of(sectors.begin(), sectors.end(),
                                [](const SectorInfo &sector) { return sector.valid; });
    if (!anyValid && !force) {
        std::string looked = sectors.size() == 1
                                 ? "its sector header (the first 512 bytes) is not valid"
                                 : "none of the headers of its " + std::to_string(sectors.size()) +
                                       " sectors (one every 64 KiB) is valid";
        throw Failure(kExitFailed, "logger failed: " + input.shownName() +
                                       " has no valid sector: " + looked +
                                       "; not a logger log? (--force reads it anyway)");
    }
    return sectors;
}

// A line per sector and the total of points, on standard error when a converted output
// takes standard output.
void PrintSectorTable(FILE *log, const std::vector<SectorInfo> &sectors, const TimeZone &zone) {
    FILE *table = InformationStream();
    std::fprintf(table, "Sector  Offset    Valid  Format      Points  First time (%s)\n",
                 ZoneName(zone).c_str());
    long total = 0;
    for (size_t i = 0; i < sectors.size(); ++i) {
        const SectorInfo &sector = sectors[i];
        long points = 0;
        std::string first = "-";
        if (sector.valid) {
            points = WalkSector(log, sector.offset, sector.format, nullptr);
            int time = GetSectorTime(log, static_cast<int>(sector.offset));
            if (time != -1) {
                first = TableTime(zone, static_cast<uint32_t>(time));
            }
        }
        total += points;
        char format[16] = "-";
        if (sector.valid) {
            std::snprintf(format, sizeof format, "0x%08X", sector.format);
        }
        std::fprintf(table, "%6zu  0x%06lX  %-5s  %-10s  %6ld  %s\n", i, sector.offset,
                     sector.valid ? "yes" : "no", format, points, first.c_str());
    }
    std::fprintf(table, "%ld points\n", total);
    std::fflush(table);
}

std::unique_ptr<PendingOutput> LoggerOutput(const std::string &path) {
    return path.empty() ? nullptr : std::make_unique<PendingOutput>(path, "logger");
}

// The outputs asked for, each waiting to be written.
struct LoggerOutputs {
    std::unique_ptr<PendingOutput> nmea;
    std::unique_ptr<PendingOutput> kml;
    std::unique_ptr<PendingOutput> gpx;
};

// Writes the outputs; every one is complete before the first takes its place.
void WriteLoggerOutputs(const LoggerOptions &options, uint32_t mask, const TimeZone &zone,
                        FILE *log, const std::vector<SectorInfo> &sectors, LoggerOutputs &outputs) {
    PendingOutput *nmea = outputs.nmea.get();
    PendingOutput *kml = outputs.kml.get();
    PendingOutput *gpx = outputs.gpx.get();
    if (nmea) {
        WriteLoggerNmea(log, sectors, mask, *nmea);
    }
    if (kml && !WriteLoggerKmlOutput(log, sectors, zone, *kml)) {
        throw Failure(kExitFailed, "logger failed: cannot write " + Quoted(kml->finalPath()) +
                                       ": " + SystemError());
    }
    if (gpx) {
        GpxWriter writer(gpx->Open());
        WriteLoggerGpx(log, sectors, writer);
    }
    CommitAll({nmea, kml, gpx});
    if (nmea) {
        Note("wrote NMEA " + DisplayPath(options.nmeaPath));
    }
    if (kml) {
        Note("wrote KML " + DisplayPath(options.kmlPath));
    }
    if (gpx) {
        Note("wrote GPX " + DisplayPath(options.gpxPath));
    }
}

void RunLogger(const LoggerOptions &options) {
    std::optional<uint32_t> mask = ParseSentenceMask(options.mask);
    if (!mask) {
        throw Failure(kExitUsage, "logger: --mask " + Quoted(options.mask) +
                                      " is neither a 32-bit number nor names among "
                                      "GGA,GLL,GSA,GSV,RMC,VTG (such as GGA,RMC or 0x11)");
    }
    int toStdout = (options.nmeaPath == "-") + (options.kmlPath == "-") + (options.gpxPath == "-");
    if (toStdout > 1) {
        throw Failure(kExitUsage, "logger: only one of --nmea, --kml and --gpx can be standard "
                                  "output");
    }
    TimeZone zone = ParseTimeZone(options.zone, "logger");
    if (options.gpxPath == "-") {
        MutableGlobals().quiet = true; // standard output then holds the GPX alone
    }
    RefuseSameFiles(options.logPath, {options.nmeaPath, options.kmlPath, options.gpxPath},
                    "logger");
    InputFile input(options.logPath, "logger", "logger log", kMaxLoggerLog);
    std::vector<SectorInfo> sectors = LoggerSectors(input, options.force);
    LoggerOutputs outputs{LoggerOutput(options.nmeaPath), LoggerOutput(options.kmlPath),
                          LoggerOutput(options.gpxPath)};
    PrintSectorTable(input.stream(), sectors, zone);
    WriteLoggerOutputs(options, *mask, zone, input.stream(), sectors, outputs);
}

// --- ini ---------------------------------------------------------------------------------

void RunIni(const std::string &path) {
    // Read where it is (only a regular file: a FIFO would block), written beside and
    // renamed: a failed write leaves the user's settings as they were.
    if (PathExists(path)) {
        InputFile check(path, "ini", "ini file");
    }
    PendingOutput output(path, "ini", false);
    IniFileOnDisk ini(path);
    if (!ini.Loaded()) {
        throw Failure(kExitFailed, "ini failed: cannot read " + Quoted(path) +
                                       (ini.Problem().empty() ? "" : ": " + ini.Problem()) +
                                       "; nothing was changed");
    }
    CreateDefIni(&ini);
    if (!ini.SaveTo(output.temporaryPath())) {
        throw Failure(kExitFailed, "ini failed: cannot write " + Quoted(path));
    }
    output.Commit();
    Note("wrote the default keys to " + DisplayPath(path));
}

} // namespace

void AddConvertCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App *command = app.add_subcommand("convert", "Convert a record file to CSV, KML or GPX");
    command
        ->add_option("RECORD", options->recordPath,
                     "Downloaded record file; - reads standard input")
        ->required();
    AddRecordOutputOptions(*command, options->outputs, false);
    command->add_flag("--force", options->force,
                      "Convert also a file that does not look like a record file");
    command->callback([&action, options] { action = [options] { RunConvert(*options); }; });
}

void AddLoggerCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<LoggerOptions>();
    CLI::App *command = app.add_subcommand(
        "logger", "List the sectors of a GPS logger log; convert its points to NMEA, KML or GPX");
    command->add_option("LOG", options->logPath, "Logger log (binary); - reads standard input")
        ->required();
    command->add_option("--nmea", options->nmeaPath, "NMEA file to write; - for standard output")
        ->type_name("FILE");
    command
        ->add_option("--kml", options->kmlPath,
                     "KML file to write (times in the zone of --tz); - for standard output")
        ->type_name("FILE");
    command
        ->add_option("--gpx", options->gpxPath,
                     "GPX file to write, a track per sector; - for standard output")
        ->type_name("FILE");
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->add_flag("--force", options->force,
                      "List and convert also a log without a valid sector");
    command
        ->add_option("--mask", options->mask,
                     "NMEA sentences: names among GGA,GLL,GSA,GSV,RMC,VTG or a bit mask")
        ->capture_default_str()
        ->type_name("SENTENCES");
    command->callback([&action, options] { action = [options] { RunLogger(*options); }; });
}

void AddIniCommand(CLI::App &app, Action &action) {
    auto path = std::make_shared<std::string>();
    CLI::App *command =
        app.add_subcommand("ini", "Write the default keys into an ini file (kept otherwise)");
    command->add_option("FILE", *path, "Ini file; created when missing")->required();
    command->callback([&action, path] { action = [path] { RunIni(*path); }; });
}

} // namespace zentrav
