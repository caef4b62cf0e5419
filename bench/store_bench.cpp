// The history store's figures, each side by side with what the sqlite3 shell does with the
// same data (paired, interleaved runs; medians with their spread):
//   - import of a full 4 MiB record area: `zentrav import` / the shell's `.import` of the
//     same entries as CSV into a table of the shape of `positions`;
//   - the peak memory of an import by the area's size (and of the shell's .import);
//   - a sync with nothing new: bytes the device sends beyond what an `info` costs;
//   - stats over 10,000 kept rounds: `zentrav stats` / the same aggregates as one SQL
//     statement in the shell.
// Usage: bench_store_bench [PAIRS] (default 7). Needs the sqlite3 shell on PATH.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bench_common.h"

namespace {

constexpr size_t kEntrySize = 24;
constexpr int32_t kFirstTee = 1714550400; // 2024-05-01 08:00:00 UTC

struct Entry {
    int32_t time;
    float latitude, longitude;
    int valid, course, hole, seq, strokes;
};

// `rounds` rounds of 18 holes, four strokes a hole, 100 m apart.
std::vector<Entry> MakeEntries(int rounds, int firstDay) {
    std::vector<Entry> entries;
    for (int r = 0; r < rounds; ++r) {
        // A round lasts about four hours; the next one begins more than six hours later.
        int32_t time = kFirstTee + (firstDay + r) * 40000;
        int strokes = 0;
        for (int hole = 1; hole <= 18; ++hole) {
            for (int seq = 1; seq <= 4; ++seq) {
                float north = static_cast<float>(hole * 500 + seq * 100 + (r % 7) * 3);
                entries.push_back(
                    {time, 36.5f + north / 111320.0f, -121.9f, 1, 1001, hole, seq, ++strokes});
                time += 150;
            }
            time += 240;
        }
    }
    return entries;
}

std::string RecordBytes(const std::vector<Entry> &entries) {
    std::string bytes;
    for (const Entry &e : entries) {
        bench::PutRecordEntry(bytes, e.time, e.latitude, e.longitude, e.valid, e.course, e.hole,
                              e.seq, e.strokes);
    }
    return bytes + bench::RecordEndMarker();
}

// The entries as rows of `positions`, with the same columns.
std::string PositionsCsv(const std::vector<Entry> &entries) {
    std::string csv;
    char line[256];
    int round = 0, entry = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (i == 0 || e.hole < entries[i - 1].hole) {
            ++round;
            entry = 0;
        }
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%.8f,%.8f,%d,%d,%d,%d,%s\n", round, entry++,
                      e.hole, e.time, e.latitude, e.longitude, e.valid, e.hole, e.seq, e.strokes,
                      e.seq < 4 ? "100.0" : "");
        csv += line;
    }
    return csv;
}

bool WriteText(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f ? std::fclose(f) == 0 : false) && ok;
}

bool Run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void Remove(const std::string &db) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        std::remove((db + suffix).c_str());
    }
}

// Bytes the simulated device wrote, from its trace ("sim>" rows of up to 16 bytes).
long DeviceBytes(const std::string &trace) {
    FILE *f = std::fopen(trace.c_str(), "r");
    if (!f) {
        return -1;
    }
    long bytes = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        const char *at = std::strstr(line, "sim>");
        if (!at) {
            continue;
        }
        at += 4;
        while (*at == ' ') {
            ++at;
        }
        // Two hexadecimal digits and a space per byte, up to the text column.
        while (std::isxdigit(static_cast<unsigned char>(at[0])) &&
               std::isxdigit(static_cast<unsigned char>(at[1])) && at[2] == ' ') {
            ++bytes;
            at += 3;
        }
    }
    std::fclose(f);
    return bytes;
}

const char kPositionsTable[] =
    "CREATE TABLE positions (round_id INTEGER NOT NULL, entry INTEGER NOT NULL, play_order "
    "INTEGER NOT NULL, time INTEGER NOT NULL, latitude REAL NOT NULL, longitude REAL NOT NULL, "
    "valid INTEGER NOT NULL, hole INTEGER NOT NULL, seq INTEGER NOT NULL, strokes INTEGER NOT "
    "NULL, shot_metres REAL, PRIMARY KEY (round_id, entry));";

const char kStatsStatement[] =
    "SELECT h.hole, count(*), avg(h.strokes), avg(h.first_shot_metres), "
    "max(h.first_shot_metres), (SELECT count(*) FROM rounds), (SELECT min(strokes) FROM rounds), "
    "(SELECT avg(strokes) FROM rounds), (SELECT sum(strokes) * 1.0 / sum(holes_played) FROM "
    "rounds) FROM holes h GROUP BY h.hole ORDER BY h.hole";

} // namespace

int main(int argc, char **argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::string zentrav = ZENTRAV_CLI_PATH, sim = ZENTRAV_SIM_PATH;
    if (!Run("command -v sqlite3")) {
        std::printf("store bench: the sqlite3 shell is not on PATH; nothing measured\n");
        return 0;
    }
    char folderTemplate[] = "/tmp/zentrav-store-bench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    setenv("ZENTRAV_SIM", sim.c_str(), 1);

    // --- import of a full record area ----------------------------------------------------
    // 2,427 rounds of 72 entries: 4,193,880 bytes with the end marker, the most whole
    // rounds that fit in the 4 MiB area.
    std::vector<Entry> area = MakeEntries(2427, 0);
    std::string records = folder + "/area.bin", csv = folder + "/area.csv";
    WriteText(records, RecordBytes(area));
    WriteText(csv, PositionsCsv(area));
    std::string ours = folder + "/ours.db", theirs = folder + "/theirs.db";
    std::printf("store bench: %zu entries (%zu bytes), %d pairs\n", area.size(),
                area.size() * kEntrySize + kEntrySize, pairs);
    bench::PairedTimes import = bench::RunPaired(
        pairs,
        [&] {
            Remove(theirs);
            return Run("sqlite3 " + theirs + " '" + kPositionsTable + "' '.import --csv " + csv +
                       " positions'");
        },
        [&] {
            Remove(ours);
            return Run(zentrav + " -q import " + records + " --store " + ours);
        });
    bench::PrintPaired("import of a full 4 MiB record area (zentrav import / sqlite3 .import CSV)",
                       "sqlite3 .import of the CSV", "zentrav import", import, 1e3, "ms");

    // --- memory of an import ------------------------------------------------------------
    // Peak resident memory of the whole process (its libraries too), by the area's size: a
    // quarter, half and all of the 4 MiB area, into a new store each time; three runs each,
    // the median. The shell's .import of the full area's CSV for comparison.
    std::printf("  peak memory of an import (median of 3 runs; goal: at most 32 MiB, flat in "
                "the area's size):\n");
    for (int rounds : {607, 1213, 2427}) {
        std::string part = folder + "/memory.bin";
        WriteText(part, RecordBytes(MakeEntries(rounds, 0)));
        std::vector<double> kib;
        for (int run = 0; run < 3; ++run) {
            Remove(ours);
            kib.push_back(static_cast<double>(
                bench::PeakKibOf({zentrav, "-q", "import", part, "--store", ours})));
        }
        std::printf(
            "    zentrav import, %4d rounds (%7lld bytes)  %6.1f MiB (range %.1f to %.1f)\n",
            rounds, bench::FileBytes(part), bench::Percentile(kib, 0.5) / 1024,
            bench::Percentile(kib, 0) / 1024, bench::Percentile(kib, 1) / 1024);
    }
    std::vector<double> shellKib;
    for (int run = 0; run < 3; ++run) {
        Remove(theirs);
        shellKib.push_back(static_cast<double>(bench::PeakKibOf(
            {"sqlite3", theirs, kPositionsTable, ".import --csv " + csv + " positions"})));
    }
    std::printf("    sqlite3 .import of the full area's CSV   %6.1f MiB (range %.1f to %.1f)\n",
                bench::Percentile(shellKib, 0.5) / 1024, bench::Percentile(shellKib, 0) / 1024,
                bench::Percentile(shellKib, 1) / 1024);

    // --- a sync with nothing new ----------------------------------------------------------
    std::string state = folder + "/device", syncStore = folder + "/sync.db";
    Run(zentrav + " -q sync --port sim --sim-state " + state + " --store " + syncStore);
    std::vector<double> beyond;
    for (int i = 0; i < 3; ++i) {
        std::string infoTrace = folder + "/info.trace", syncTrace = folder + "/sync.trace";
        std::remove(infoTrace.c_str());
        std::remove(syncTrace.c_str());
        Run(zentrav + " info --port sim --sim-state " + state + " --sim-arg=--trace=" + infoTrace);
        Run(zentrav + " -q sync --port sim --sim-state " + state + " --store " + syncStore +
            " --sim-arg=--trace=" + syncTrace);
        beyond.push_back(static_cast<double>(DeviceBytes(syncTrace) - DeviceBytes(infoTrace)));
    }
    bench::Spread sync = bench::SpreadOf(beyond);
    std::printf("  sync with nothing new: the device sends %.0f bytes beyond an info (range %.0f "
                "to %.0f, %zu runs; goal <= 256)\n",
                sync.median, sync.lowest, sync.highest, beyond.size());

    // --- stats over 10,000 rounds ---------------------------------------------------------
    std::string statsStore = folder + "/stats.db";
    for (int part = 0; part < 5; ++part) {
        std::string file = folder + "/part" + std::to_string(part) + ".bin";
        WriteText(file, RecordBytes(MakeEntries(2000, part * 2000)));
        if (!Run(zentrav + " -q import " + file + " --store " + statsStore)) {
            std::printf("  stats: the 10,000 rounds could not be imported\n");
            return 1;
        }
    }
    bench::PairedTimes stats = bench::RunPaired(
        pairs * 2 + 1, [&] { return Run("sqlite3 " + statsStore + " '" + kStatsStatement + "'"); },
        [&] { return Run(zentrav + " stats --store " + statsStore); });
    bench::PrintPaired("stats over 10,000 rounds (zentrav stats / one SQL statement in sqlite3)",
                       "sqlite3, one statement", "zentrav stats", stats, 1e3, "ms");
    Run("rm -rf " + folder);
    return 0;
}
