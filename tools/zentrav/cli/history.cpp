#include "cli/history.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/rounds_cli.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"
#include "rounds/rounds.h"
#include "store/store_postgres.h"

namespace zentrav {

void AddStoreOption(CLI::App &command, std::string &location) {
    command
        .add_option("--store", location,
                    std::string("The history store: a SQLite file (default $ZENTRAV_STORE, else ") +
                        os::DefaultStoreWords() + ")" +
                        (store::PostgresAvailable()
                             ? std::string(", or a PostgreSQL server: postgresql://USER@HOST/DB "
                                           "(libpq's conventions; the password from ~/.pgpass or "
                                           "PGPASSWORD)")
                             : std::string("; this build keeps SQLite files only: ") +
                                   os::NoPostgresWords() +
                                   ", so a postgresql:// store is not available"))
        ->type_name("PATH|URL");
}

std::string ShownStoreLocation(const std::string &location) {
    return store::ShownLocation(StoreLocation(location));
}

void AddPlayerOption(CLI::App &command, std::string &player, const std::string &what) {
    command.add_option("--player", player, what)->type_name("NAME");
}

std::string CheckedPlayer(const std::string &player, const std::string &operation) {
    size_t characters = 0;
    for (size_t i = 0; i < player.size();) {
        unsigned char c = static_cast<unsigned char>(player[i]);
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        bool whole = length > 0 && i + length <= player.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(player[i + k]) & 0xC0) == 0x80;
        }
        if (!whole || c < 0x20 || c == 0x7F) {
            throw Failure(kExitUsage, operation + ": --player takes a name of printable UTF-8 "
                                                  "characters");
        }
        i += length;
        ++characters;
    }
    if (characters > 64 ||
        (!player.empty() && player.find_first_not_of(' ') == std::string::npos)) {
        throw Failure(kExitUsage, operation + ": --player takes a name of 1 to 64 characters");
    }
    return player;
}

std::string StoreLocation(const std::string &location) {
    return location.empty() ? store::DefaultStoreLocation() : location;
}

bool StoreExists(const std::string &location) {
    if (store::IsPostgresLocation(StoreLocation(location))) {
        return true; // a server's database is made by its administrator, not by us
    }
    std::error_code error;
    return std::filesystem::exists(std::filesystem::u8path(StoreLocation(location)), error);
}

Failure StoreFailure(const std::string &operation, const store::StoreError &error) {
    return Failure(error.kind() == store::StoreError::kUsage ? kExitUsage : kExitFailed,
                   operation + " failed: " + error.what());
}

std::unique_ptr<store::HistoryStore> OpenStore(const std::string &operation,
                                               const std::string &location) {
    std::string path = StoreLocation(location);
    const char *chosen = std::getenv("ZENTRAV_STORE");
    if (location.empty() && (chosen == nullptr || *chosen == '\0')) {
        // The per-user folder is ours to make; a folder the user named is not.
        store::MakePrivateFolders(std::filesystem::u8path(path).parent_path().string());
    }
    try {
        return store::OpenHistoryStore(path);
    } catch (const store::StoreError &error) {
        throw StoreFailure(operation, error);
    }
}

namespace {

store::RoundRow RowOf(const Round &round, const std::string &bytes, int64_t areaOffset) {
    store::RoundRow row;
    row.courseId = round.courseId;
    row.startTime = round.startTime;
    row.endTime = round.endTime;
    row.strokes = round.totalStrokes;
    row.holesPlayed = static_cast<int>(round.holes.size());
    long first = -1, last = -1;
    for (const Hole &hole : round.holes) {
        store::HoleRow h;
        h.hole = hole.number;
        h.strokes = hole.strokes;
        h.firstTime = hole.firstTime;
        h.lastTime = hole.lastTime;
        for (const Position &position : hole.positions) {
            if (first < 0) {
                first = position.entry;
                row.firstEntryTime = static_cast<int32_t>(position.time);
            }
            last = position.entry;
            if (position.seq == 1 && position.shotMetres && !h.firstShotMetres) {
                h.firstShotMetres = position.shotMetres;
            }
            store::PositionRow p;
            p.time = static_cast<int32_t>(position.time);
            p.latitude = position.latitude;
            p.longitude = position.longitude;
            p.valid = position.valid;
            p.hole = position.hole;
            p.seq = position.seq;
            p.strokes = position.strokes;
            p.shotMetres = position.shotMetres;
            h.positions.push_back(p);
        }
        row.holes.push_back(std::move(h));
    }
    const size_t entrySize = sizeof(DevRecordEntry);
    row.entries = bytes.substr(static_cast<size_t>(first) * entrySize,
                               static_cast<size_t>(last - first + 1) * entrySize);
    row.areaOffset = areaOffset < 0 ? -1 : areaOffset + first * static_cast<int64_t>(entrySize);
    return row;
}

} // namespace

CutRecords CutRoundsOf(const std::string &bytes, int64_t areaOffset, const std::string &operation,
                       const std::string &source) {
    RecordRounds cut;
    RequireRead(ReadRounds(bytes.data(), bytes.size(), cut), source, operation);
    CutRecords result;
    result.entries = cut.entries;
    result.endMarker = cut.endMarker;
    result.trailingBytes = cut.trailingBytes;
    for (const Round &round : cut.rounds) {
        result.rounds.push_back(RowOf(round, bytes, areaOffset));
    }
    return result;
}

std::string Thousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string ToParText(int toPar) {
    return toPar == 0 ? "E" : (toPar > 0 ? "+" : "") + std::to_string(toPar);
}

} // namespace zentrav
