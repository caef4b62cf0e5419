// `zentrav stats` over a store of 10,000 rounds analysed over their course's map, against a
// plain SQL aggregation of the same figures by the sqlite3 shell (per course and number of
// holes: scores, nines, score types, pars, putts, greens, fairways, proximity, short game,
// strokes gained; per hole; the last ten rounds of each; the rated rounds with their holes'
// strokes, which the handicap index needs in play order, each round's net double bogey
// depending on the index of its day). Both are whole processes that open the store, read
// and print; the figure is the median of the pairwise ratios zentrav / SQL with its spread.
// `rounds --last 1` shows what opening the store costs the tool alone.
//
// The store: the simulator's 1000 rounds on its course, downloaded once and imported ten
// times, each copy's times moved by a multiple of 1000 days so that they are rounds of their
// own, with the simulator's map and a rated course file imported.
//
//   bench_stats_bench [PAIRS [COPIES]]
//
// PAIRS (default 11) pairs per command; COPIES (default 10, at most 12) copies of the 1000
// rounds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"

namespace {

constexpr int kEntryBytes = 24;
// The simulator plays one round a day from 2024-05-04 on: copies 1000 days apart, from
// 2008 to 2035, stay within the times the device can record and the tool finds plausible.
constexpr int32_t kCopyShift = 1000 * 86400;
constexpr int kCopiesBefore = 6;

bool ReadBytes(const std::string &path, std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    return std::fclose(f) == 0;
}

bool WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f ? std::fclose(f) == 0 : false) && ok;
}

// The record file with every entry's time (little-endian, its first four bytes) moved on
// by `shift` seconds; the end marker stays as it is.
std::string Shifted(const std::string &record, int32_t shift) {
    std::string out = record;
    for (size_t at = 0; at + kEntryBytes <= out.size(); at += kEntryBytes) {
        uint32_t time = 0;
        for (int i = 0; i < 4; ++i)
            time |= static_cast<uint32_t>(static_cast<unsigned char>(out[at + i])) << (8 * i);
        if (time == 0xFFFFFFFFu)
            continue;
        time = static_cast<uint32_t>(static_cast<int32_t>(time) + shift);
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>((time >> (8 * i)) & 0xFF);
    }
    return out;
}

const char kCourseFile[] = R"({"course": 1001, "name": "Zentrav Sim Links",
 "timeZone": "America/Los_Angeles",
 "tees": [{"name": "white", "courseRating": 71.8, "slopeRating": 127}],
 "holes": [{"hole": 1, "par": 4}, {"hole": 2, "par": 4}, {"hole": 3, "par": 3},
  {"hole": 4, "par": 5}, {"hole": 5, "par": 4}, {"hole": 6, "par": 4}, {"hole": 7, "par": 3},
  {"hole": 8, "par": 4}, {"hole": 9, "par": 5}, {"hole": 10, "par": 4}, {"hole": 11, "par": 3},
  {"hole": 12, "par": 4}, {"hole": 13, "par": 5}, {"hole": 14, "par": 4}, {"hole": 15, "par": 4},
  {"hole": 16, "par": 3}, {"hole": 17, "par": 4}, {"hole": 18, "par": 5}]}
)";

// What stats shows, aggregated in plain SQL over the figures the store keeps per round and
// per hole.
const char kPlainAggregation[] = R"sql(
SELECT r.course_id, r.holes_played, count(*), avg(r.strokes), min(r.strokes),
  avg(r.strokes - r.par_of_holes), min(r.strokes - r.par_of_holes),
  avg(r.front_strokes), avg(r.front_strokes - r.front_par),
  avg(r.back_strokes), avg(r.back_strokes - r.back_par),
  sum(r.eagles_or_better), sum(r.birdies), sum(r.pars), sum(r.bogeys),
  sum(r.double_bogeys_or_worse),
  1.0 * sum(r.par3_strokes) / sum(r.par3_holes), 1.0 * sum(r.par4_strokes) / sum(r.par4_holes),
  1.0 * sum(r.par5_strokes) / sum(r.par5_holes),
  avg(r.putts), 1.0 * sum(r.putts) / sum(r.putt_holes),
  1.0 * sum(r.putts_on_greens_hit) / sum(r.greens_hit),
  100.0 * sum(r.greens_hit) / sum(r.greens_of), 100.0 * sum(r.fairways_hit) / sum(r.fairways_of),
  sum(r.proximity_metres * r.proximity_holes) / sum(r.proximity_holes),
  100.0 * sum(r.up_and_downs_made) / sum(r.up_and_downs_of),
  100.0 * sum(r.sand_saves_made) / sum(r.sand_saves_of),
  avg(r.sg_off_the_tee), avg(r.sg_approach), avg(r.sg_around_the_green), avg(r.sg_putting),
  sum(r.excluded_positions)
FROM rounds r GROUP BY r.course_id, r.holes_played ORDER BY 1, 2;
SELECT r.course_id, r.holes_played, h.hole, count(*), avg(h.strokes), avg(h.first_shot_metres),
  max(h.first_shot_metres), avg(h.putts), sum(h.green_in_regulation), count(h.green_in_regulation),
  sum(h.fairway_hit), count(h.fairway_hit)
FROM holes h JOIN rounds r ON r.id = h.round_id
GROUP BY r.course_id, r.holes_played, h.hole ORDER BY 1, 2, 3;
SELECT * FROM (SELECT r.course_id, r.holes_played, r.id, r.start_time, r.strokes,
  r.strokes - r.par_of_holes, r.putts, r.greens_hit, r.greens_of, r.fairways_hit, r.fairways_of,
  r.proximity_metres, r.sg_off_the_tee + r.sg_approach + r.sg_around_the_green + r.sg_putting,
  row_number() OVER (PARTITION BY r.course_id, r.holes_played ORDER BY r.start_time DESC) AS n
  FROM rounds r) WHERE n <= 10 ORDER BY 1, 2, 4;
SELECT r.id, r.course_id, r.start_time, r.holes_played, r.strokes FROM rounds r
WHERE r.course_id IN (SELECT course_id FROM course_tees) ORDER BY r.start_time, r.id;
SELECT h.round_id, h.hole, h.strokes FROM holes h JOIN rounds r ON r.id = h.round_id
WHERE r.course_id IN (SELECT course_id FROM course_tees) ORDER BY h.round_id, h.play_order;
SELECT course_id, hole, par, stroke_index FROM course_holes;
)sql";

} // namespace

int main(int argc, char **argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    int copies = argc > 2 ? std::min(12, std::max(1, std::atoi(argv[2]))) : 10;
    const std::string zentrav = ZENTRAV_CLI_PATH, sim = ZENTRAV_SIM_PATH;
    setenv("ZENTRAV_SIM", sim.c_str(), 1);
    setenv("TZ", "UTC0", 1);
    char folderTemplate[] = "/tmp/zentrav-stats-bench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    std::string store = folder + "/rounds.db", record = folder + "/rounds.bin";
    std::string map = folder + "/course.osm", course = folder + "/course.json";

    double start = bench::NowMs();
    std::string bytes;
    const char *failed = nullptr;
    if (!bench::RunQuietly({zentrav, "-q", "download", "--port", "sim", "--baud", "921600",
                            "--sim-arg=--rounds=1000", record}) ||
        !ReadBytes(record, bytes) || bytes.size() <= kEntryBytes) {
        failed = "the simulator's rounds could not be downloaded";
    } else if (!bench::RunQuietly({sim, "--write-course-map", map}) ||
               !WriteBytes(course, kCourseFile) ||
               !bench::RunQuietly({zentrav, "-q", "courses", "import", map, "--course", "1001",
                                   "--store", store}) ||
               !bench::RunQuietly({zentrav, "-q", "courses", "import", course, "--store", store})) {
        failed = "the course's map or file could not be imported";
    }
    for (int copy = 0; !failed && copy < copies; ++copy) {
        std::string part = folder + "/part.bin";
        if (!WriteBytes(part, Shifted(bytes, (copy - kCopiesBefore) * kCopyShift)) ||
            !bench::RunQuietly({zentrav, "-q", "import", part, "--store", store})) {
            failed = "a copy of the rounds could not be imported";
        }
    }
    if (failed) {
        std::printf("stats bench: %s (in %s)\n", failed, folder.c_str());
        bench::RunQuietly({"rm", "-rf", folder});
        return 1;
    }
    std::printf("stats bench: a store of %d rounds over the course's map (%lld bytes), made in "
                "%.1f s; %d pairs per command, ratio zentrav / plain SQL (sqlite3)\n",
                copies * 1000, static_cast<long long>(bench::FileBytes(store)),
                (bench::NowMs() - start) / 1e3, pairs);

    const std::vector<std::string> sql = {"sqlite3", "-readonly", store, kPlainAggregation};
    struct Figure {
        const char *label;
        std::vector<std::string> args;
    } figures[] = {
        {"stats", {zentrav, "stats", "--store", store}},
        {"stats --json", {zentrav, "stats", "--json", "--store", store}},
        {"rounds --last 1 (the open alone)", {zentrav, "rounds", "--last", "1", "--store", store}},
    };
    for (const Figure &figure : figures) {
        bench::PrintPaired(figure.label, "plain SQL", "zentrav",
                           bench::RunPaired(
                               pairs, [&] { return bench::RunQuietly(sql); },
                               [&] { return bench::RunQuietly(figure.args); }),
                           1e3, "ms");
    }
    std::printf("  (goal: at most 1.5 for stats over all rounds)\n");
    bench::RunQuietly({"rm", "-rf", folder});
    return 0;
}
