// The C interface of the rounds library (include/ZentravRounds.h) over its C++ units:
// every exception stops here and becomes a result code.
#include "ZentravRounds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "rounds/gpx.h"
#include "rounds/rounds.h"
#include "rounds/scorecard.h"
#include "rounds/timezone.h"
#include "rounds/zentravrounds_handles.h"

char *zentrav::HostText(const std::string &text, size_t *length) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (length != nullptr) {
        *length = text.size();
    }
    return copy;
}

namespace {

namespace fs = std::filesystem;
using zentrav::ReadStatus;

int ResultOf(ReadStatus status) {
    switch (status) {
    case ReadStatus::kOk:
        return ZENTRAV_ROUNDS_OK;
    case ReadStatus::kTooManyEntries:
        return ZENTRAV_ROUNDS_TOO_MANY_ENTRIES;
    case ReadStatus::kReadError:
        break;
    }
    return ZENTRAV_ROUNDS_READ_ERROR;
}

const zentrav::Round *RoundAt(const ZentravRoundsFile *rounds, size_t round) {
    if (rounds == nullptr || round >= rounds->rounds.rounds.size()) {
        return nullptr;
    }
    return &rounds->rounds.rounds[round];
}

const zentrav::Hole *HoleAt(const ZentravRoundsFile *rounds, size_t round, size_t hole) {
    const zentrav::Round *found = RoundAt(rounds, round);
    if (found == nullptr || hole >= found->holes.size()) {
        return nullptr;
    }
    return &found->holes[hole];
}

int Scorecard(const ZentravRoundsFile *rounds, int format, const char *name, const char *zone,
              std::string &text) {
    if (rounds == nullptr ||
        (format != ZENTRAV_SCORECARD_TEXT && format != ZENTRAV_SCORECARD_JSON)) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    std::optional<zentrav::TimeZone> found = zentrav::FindTimeZone(zone != nullptr ? zone : "UTC");
    if (!found) {
        return ZENTRAV_ROUNDS_UNKNOWN_ZONE;
    }
    zentrav::ScorecardSource source{name != nullptr ? name : "", name != nullptr ? name : "",
                                    *found};
    zentrav::StringSink sink(text);
    zentrav::WriteScorecard(sink,
                            format == ZENTRAV_SCORECARD_JSON ? zentrav::ScorecardFormat::kJson
                                                             : zentrav::ScorecardFormat::kText,
                            source, rounds->rounds);
    return ZENTRAV_ROUNDS_OK;
}

// A new file beside `target` that no one else has open; "" when none could be made.
std::string CreateTemporaryBeside(const fs::path &target, FILE *&file) {
    std::string pattern = target.string() + ".tmp-XXXXXX";
#if defined(_WIN32)
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target.string() + ".tmp-" + std::to_string(std::rand());
        std::error_code error;
        if (fs::exists(name, error) || error) {
            continue;
        }
        file = std::fopen(name.c_str(), "wb");
        if (file != nullptr) {
            return name;
        }
    }
    return "";
#else
    std::string name = pattern;
    int descriptor = mkstemp(&name[0]);
    if (descriptor < 0) {
        return "";
    }
    // mkstemp makes the file 0600; a GPX is as readable as the file it replaces, or as a
    // new file of the host's usually is.
    struct stat existing;
    mode_t mode = stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    fchmod(descriptor, mode);
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(name.c_str());
        return "";
    }
    return name;
#endif
}

int WriteGpx(const ZentravRoundsFile *rounds, const zentrav::TimeZone &zone, const char *path) {
    fs::path target(path);
    std::error_code error;
    fs::file_status status = fs::symlink_status(target, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
        return ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE;
    }
    FILE *file = nullptr;
    std::string temporary = CreateTemporaryBeside(target, file);
    if (temporary.empty()) {
        return ZENTRAV_ROUNDS_CANNOT_OPEN;
    }
    zentrav::GpxWriter gpx(file);
    zentrav::WriteRoundsGpx(rounds->rounds, zone, gpx);
    bool written = std::fflush(file) == 0 && !std::ferror(file);
#if !defined(_WIN32)
    written = written && fsync(fileno(file)) == 0;
#endif
    written = std::fclose(file) == 0 && written;
    if (written) {
        fs::rename(temporary, target, error);
        if (!error) {
            return ZENTRAV_ROUNDS_OK;
        }
    }
    std::remove(temporary.c_str());
    return ZENTRAV_ROUNDS_WRITE_ERROR;
}

} // namespace

extern "C" {

const char *ZentravRoundsResultText(int result) {
    switch (result) {
    case ZENTRAV_ROUNDS_OK:
        return "ZENTRAV_ROUNDS_OK";
    case ZENTRAV_ROUNDS_BAD_ARGUMENT:
        return "ZENTRAV_ROUNDS_BAD_ARGUMENT";
    case ZENTRAV_ROUNDS_CANNOT_OPEN:
        return "ZENTRAV_ROUNDS_CANNOT_OPEN";
    case ZENTRAV_ROUNDS_READ_ERROR:
        return "ZENTRAV_ROUNDS_READ_ERROR";
    case ZENTRAV_ROUNDS_TOO_MANY_ENTRIES:
        return "ZENTRAV_ROUNDS_TOO_MANY_ENTRIES";
    case ZENTRAV_ROUNDS_UNKNOWN_ZONE:
        return "ZENTRAV_ROUNDS_UNKNOWN_ZONE";
    case ZENTRAV_ROUNDS_BUFFER_TOO_SMALL:
        return "ZENTRAV_ROUNDS_BUFFER_TOO_SMALL";
    case ZENTRAV_ROUNDS_WRITE_ERROR:
        return "ZENTRAV_ROUNDS_WRITE_ERROR";
    case ZENTRAV_ROUNDS_NO_MEMORY:
        return "ZENTRAV_ROUNDS_NO_MEMORY";
    case ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE:
        return "ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE";
    case ZENTRAV_ROUNDS_MAP_TOO_LARGE:
        return "ZENTRAV_ROUNDS_MAP_TOO_LARGE";
    case ZENTRAV_ROUNDS_NOT_A_MAP:
        return "ZENTRAV_ROUNDS_NOT_A_MAP";
    case ZENTRAV_ROUNDS_MAP_DAMAGED:
        return "ZENTRAV_ROUNDS_MAP_DAMAGED";
    case ZENTRAV_ROUNDS_MAP_INVALID:
        return "ZENTRAV_ROUNDS_MAP_INVALID";
    case ZENTRAV_ROUNDS_COURSE_NOT_FOUND:
        return "ZENTRAV_ROUNDS_COURSE_NOT_FOUND";
    case ZENTRAV_ROUNDS_UNKNOWN_BASELINE:
        return "ZENTRAV_ROUNDS_UNKNOWN_BASELINE";
    case ZENTRAV_ROUNDS_UNSUPPORTED:
        return "ZENTRAV_ROUNDS_UNSUPPORTED";
    default:
        return "";
    }
}

int ZentravRoundsOpenFile(const char *path, ZentravRoundsFile **rounds) {
    if (rounds == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *rounds = nullptr;
    if (path == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        // Only a regular file: a FIFO or a device could block the open or the reads.
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (error || !fs::is_regular_file(status)) {
            return ZENTRAV_ROUNDS_CANNOT_OPEN;
        }
        FILE *file = std::fopen(path, "rb");
        if (file == nullptr) {
            return ZENTRAV_ROUNDS_CANNOT_OPEN;
        }
        ZentravRoundsFile *made = new ZentravRoundsFile;
        int result = ResultOf(zentrav::ReadRounds(file, made->rounds));
        std::fclose(file);
        if (result != ZENTRAV_ROUNDS_OK) {
            delete made;
            return result;
        }
        *rounds = made;
        return ZENTRAV_ROUNDS_OK;
    } catch (const std::bad_alloc &) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_READ_ERROR;
    }
}

int ZentravRoundsOpenMemory(const void *bytes, size_t size, ZentravRoundsFile **rounds) {
    if (rounds == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *rounds = nullptr;
    if (bytes == nullptr && size != 0) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        ZentravRoundsFile *made = new ZentravRoundsFile;
        static const unsigned char kNothing = 0;
        int result =
            ResultOf(zentrav::ReadRounds(bytes != nullptr ? bytes : &kNothing, size, made->rounds));
        if (result != ZENTRAV_ROUNDS_OK) {
            delete made;
            return result;
        }
        *rounds = made;
        return ZENTRAV_ROUNDS_OK;
    } catch (const std::bad_alloc &) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_READ_ERROR;
    }
}

void ZentravRoundsClose(ZentravRoundsFile *rounds) {
    delete rounds;
}

long ZentravRoundsEntries(const ZentravRoundsFile *rounds) {
    return rounds != nullptr ? rounds->rounds.entries : 0;
}

int ZentravRoundsEndMarker(const ZentravRoundsFile *rounds) {
    return rounds != nullptr && rounds->rounds.endMarker ? 1 : 0;
}

long ZentravRoundsTrailingBytes(const ZentravRoundsFile *rounds) {
    return rounds != nullptr ? rounds->rounds.trailingBytes : 0;
}

size_t ZentravRoundsCount(const ZentravRoundsFile *rounds) {
    return rounds != nullptr ? rounds->rounds.rounds.size() : 0;
}

int ZentravRoundsGetRound(const ZentravRoundsFile *rounds, size_t round, ZentravRoundInfo *info) {
    const zentrav::Round *found = RoundAt(rounds, round);
    if (found == nullptr || info == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    ZentravRoundInfo out;
    std::memset(&out, 0, sizeof out);
    out.number = found->number;
    out.courseId = found->courseId;
    out.hasStart = found->startTime ? 1 : 0;
    out.start = found->startTime.value_or(0);
    out.hasEnd = found->endTime ? 1 : 0;
    out.end = found->endTime.value_or(0);
    out.holeCount = found->holes.size();
    out.totalStrokes = found->totalStrokes;
    if (found->longestFirstShot) {
        out.hasLongestFirstShot = 1;
        out.longestFirstShotHole = found->longestFirstShot->hole;
        out.longestFirstShotMetres = found->longestFirstShot->metres;
    }
    *info = out;
    return ZENTRAV_ROUNDS_OK;
}

int ZentravRoundsGetHole(const ZentravRoundsFile *rounds, size_t round, size_t hole,
                         ZentravHoleInfo *info) {
    const zentrav::Hole *found = HoleAt(rounds, round, hole);
    if (found == nullptr || info == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    ZentravHoleInfo out;
    std::memset(&out, 0, sizeof out);
    out.number = found->number;
    out.strokes = found->strokes;
    out.shotCount = found->positions.size();
    out.hasFirstTime = found->firstTime ? 1 : 0;
    out.firstTime = found->firstTime.value_or(0);
    out.hasLastTime = found->lastTime ? 1 : 0;
    out.lastTime = found->lastTime.value_or(0);
    *info = out;
    return ZENTRAV_ROUNDS_OK;
}

int ZentravRoundsGetShot(const ZentravRoundsFile *rounds, size_t round, size_t hole, size_t shot,
                         ZentravShotInfo *info) {
    const zentrav::Hole *found = HoleAt(rounds, round, hole);
    if (found == nullptr || info == nullptr || shot >= found->positions.size()) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    const zentrav::Position &position = found->positions[shot];
    ZentravShotInfo out;
    std::memset(&out, 0, sizeof out);
    out.entry = position.entry;
    out.stroke = position.seq;
    out.time = position.time;
    out.latitude = position.latitude;
    out.longitude = position.longitude;
    out.valid = position.valid;
    out.fix = position.fix ? 1 : 0;
    out.timeOk = position.timeOk ? 1 : 0;
    out.placeOk = position.placeOk ? 1 : 0;
    out.hasLength = position.shotMetres ? 1 : 0;
    out.metres = position.shotMetres.value_or(0);
    *info = out;
    return ZENTRAV_ROUNDS_OK;
}

int ZentravRoundsScorecard(const ZentravRoundsFile *rounds, int format, const char *name,
                           const char *zone, char *buffer, size_t size, size_t *needed) {
    try {
        std::string text;
        int result = Scorecard(rounds, format, name, zone, text);
        if (result != ZENTRAV_ROUNDS_OK) {
            return result;
        }
        if (needed != nullptr) {
            *needed = text.size() + 1;
        }
        if (buffer == nullptr || size < text.size() + 1) {
            return ZENTRAV_ROUNDS_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return ZENTRAV_ROUNDS_OK;
    } catch (const std::bad_alloc &) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

int ZentravRoundsScorecardAlloc(const ZentravRoundsFile *rounds, int format, const char *name,
                                const char *zone, char **text, size_t *length) {
    if (text == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *text = nullptr;
    try {
        std::string made;
        int result = Scorecard(rounds, format, name, zone, made);
        if (result != ZENTRAV_ROUNDS_OK) {
            return result;
        }
        *text = zentrav::HostText(made, length);
        return *text != nullptr ? ZENTRAV_ROUNDS_OK : ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

void ZentravRoundsFree(char *text) {
    std::free(text);
}

int ZentravRoundsWriteGpx(const ZentravRoundsFile *rounds, const char *zone, const char *path) {
    if (rounds == nullptr || path == nullptr || *path == '\0') {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        std::optional<zentrav::TimeZone> found =
            zentrav::FindTimeZone(zone != nullptr ? zone : "UTC");
        if (!found) {
            return ZENTRAV_ROUNDS_UNKNOWN_ZONE;
        }
        return WriteGpx(rounds, *found, path);
    } catch (const std::bad_alloc &) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_WRITE_ERROR;
    }
}

} // extern "C"
