// Kiosks syncing at once: KIOSKS simulated devices, each of which has just played a round,
// sync into one store at the same moment, on a SQLite file and on a PostgreSQL server the
// bench starts in a scratch folder; and one device syncing alone. Each pair of figures
// comes from the same turn (the four runs of a turn in a rotating order), and the figure
// is the median of the ratios with its spread:
//   - PostgreSQL / SQLite, KIOSKS syncs at once (goal: at most 1.2);
//   - KIOSKS at once / one alone, on each engine (goal: at most 1.3, flat).
// The devices keep their state in folders of their own for each store, are known to the
// store (a first sync before the turns), and play one round before each sync (zentrav-sim
// --play-rounds 1): each sync reads what the device recorded since, at 115,200 baud.
// The server runs with PostgreSQL's defaults (fsync on), as SQLite syncs each commit.
//
//   bench_concurrent_sync_bench [PAIRS [KIOSKS]]
//
// PAIRS (default 7) turns, KIOSKS (default 32) devices. ZENTRAV_BENCH_PG_BIN names the
// server's programs (default /usr/lib/postgresql/15/bin); without them only SQLite runs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_common.h"

namespace {

// The user the server runs as when the bench runs as root (PostgreSQL refuses root).
constexpr uid_t kNobody = 65534;

// Runs a program as the server's user, its output appended to `log`; true for status 0.
bool RunAsServer(const std::vector<std::string> &argv, const std::string &log) {
    // The server's programs find their way from the folder they start in; the log is the
    // server user's (pg_ctl -l appends to it as that user).
    std::string folder = log.substr(0, log.rfind('/'));
    return bench::EndedWell(bench::StartQuietly(argv, log.c_str(), true, true, [&folder] {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
    }));
}

// A PostgreSQL server of the bench's own, listening on a unix socket in its folder only.
struct Server {
    std::string bin, folder;
    bool started = false;

    // A database for the store, as a zentrav location; "" when there is no server.
    std::string Start() {
        if (access((bin + "/initdb").c_str(), X_OK) != 0) {
            std::printf("concurrent sync bench: no PostgreSQL programs in %s; SQLite only\n",
                        bin.c_str());
            return "";
        }
        mkdir(folder.c_str(), 0700);
        if (geteuid() == 0 && chown(folder.c_str(), kNobody, kNobody) != 0)
            return "";
        std::string log = folder + "/server.log";
        started = RunAsServer({bin + "/initdb", "-D", folder + "/data", "-U", "postgres",
                               "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8"},
                              log) &&
                  RunAsServer({bin + "/pg_ctl", "-D", folder + "/data", "-l", log, "-w", "-t", "60",
                               "-o", "-k " + folder + " -c listen_addresses=''", "start"},
                              log) &&
                  RunAsServer({bin + "/createdb", "-h", folder, "-U", "postgres", "club"}, log);
        if (!started) {
            // Its last words: the folder goes at the end.
            std::string said;
            if (FILE *f = std::fopen(log.c_str(), "r")) {
                char chunk[4096];
                size_t got;
                while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
                    said.append(chunk, got);
                std::fclose(f);
            }
            std::printf("concurrent sync bench: the PostgreSQL server did not start; SQLite "
                        "only. Its log ends:\n%s\n",
                        said.substr(said.size() > 600 ? said.size() - 600 : 0).c_str());
            return "";
        }
        return "postgresql:///club?host=" + folder + "&user=postgres";
    }
    void Stop() {
        if (started)
            RunAsServer({bin + "/pg_ctl", "-D", folder + "/data", "-m", "fast", "-w", "stop"},
                        folder + "/server.log");
        started = false;
    }
};

// A store and the devices that sync into it, each with its own simulator state.
struct Club {
    const char *name;
    std::string store;
    std::vector<std::string> states;
};

std::string Serial(int device) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "ZK%07d", device + 1);
    return serial;
}

std::vector<std::string> SyncArgs(const std::string &zentrav, const Club &club, int device,
                                  bool play) {
    std::vector<std::string> argv = {zentrav,
                                     "-q",
                                     "sync",
                                     "--port",
                                     "sim",
                                     "--sim-state",
                                     club.states[static_cast<size_t>(device)],
                                     "--sim-arg=--identity=M22," + Serial(device) + ",ZENTRAV",
                                     "--sim-arg=--seed=" + std::to_string(device + 1),
                                     "--store",
                                     club.store};
    if (play)
        argv.push_back("--sim-arg=--play-rounds=1");
    return argv;
}

// Devices 0 to count - 1 play a round and sync at once; the seconds until the last one
// ended, or a negative number when one failed.
double SyncAtOnce(const std::string &zentrav, const Club &club, int count) {
    std::vector<pid_t> children;
    double start = bench::NowUs();
    for (int device = 0; device < count; ++device) {
        children.push_back(bench::StartQuietly(SyncArgs(zentrav, club, device, true)));
    }
    bool ok = true;
    for (pid_t child : children) {
        ok = bench::EndedWell(child) && ok;
    }
    double seconds = (bench::NowUs() - start) / 1e6;
    return ok ? seconds : -1;
}

void AddPair(bench::PairedTimes &times, double a, double b) {
    if (a < 0 || b < 0) {
        ++times.failures;
        return;
    }
    times.a.push_back(a);
    times.b.push_back(b);
    times.ratios.push_back(b / a);
}

} // namespace

int main(int argc, char **argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    int kiosks = argc > 2 ? std::max(2, std::atoi(argv[2])) : 32;
    const std::string zentrav = ZENTRAV_CLI_PATH;
    setenv("ZENTRAV_SIM", ZENTRAV_SIM_PATH, 1);
    char folderTemplate[] = "/tmp/zentrav-concurrent-bench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    chmod(folder.c_str(), 0755);
    const char *bin = std::getenv("ZENTRAV_BENCH_PG_BIN");
    Server server{bin ? bin : "/usr/lib/postgresql/15/bin", folder + "/pg"};

    std::vector<Club> clubs = {{"SQLite", folder + "/rounds.db", {}}};
    std::string url = server.Start();
    if (!url.empty())
        clubs.push_back({"PostgreSQL", url, {}});
    for (Club &club : clubs) {
        for (int device = 0; device < kiosks; ++device) {
            club.states.push_back(folder + "/" + club.name + "-device-" + std::to_string(device));
            // Known to the store: its first sync, before the turns.
            if (!bench::RunQuietly(SyncArgs(zentrav, club, device, false))) {
                std::printf("concurrent sync bench: the first sync of %s into %s failed\n",
                            Serial(device).c_str(), club.name);
                server.Stop();
                bench::RunQuietly({"rm", "-rf", folder});
                return 1;
            }
        }
    }
    std::printf("concurrent sync bench: %d devices, %d turns of one sync alone and %d at once "
                "on each of %zu stores, each device having played a round\n",
                kiosks, pairs, kiosks, clubs.size());

    // times[club][0]: one alone, [1]: all at once.
    std::vector<std::vector<std::vector<double>>> times(clubs.size(),
                                                        std::vector<std::vector<double>>(2));
    for (int pair = 0; pair < pairs; ++pair) {
        int runs = static_cast<int>(clubs.size()) * 2;
        for (int turn = 0; turn < runs; ++turn) {
            int which = (pair + turn) % runs;
            size_t club = static_cast<size_t>(which / 2);
            int many = which % 2;
            times[club][static_cast<size_t>(many)].push_back(
                SyncAtOnce(zentrav, clubs[club], many ? kiosks : 1));
        }
    }
    std::string at = std::to_string(kiosks) + " at once";
    for (size_t club = 0; club < clubs.size(); ++club) {
        bench::PairedTimes flat;
        for (int pair = 0; pair < pairs; ++pair)
            AddPair(flat, times[club][0][static_cast<size_t>(pair)],
                    times[club][1][static_cast<size_t>(pair)]);
        std::string label = std::string(clubs[club].name) + ", " + at +
                            " / one alone (goal: at "
                            "most 1.3)";
        bench::PrintPaired(label.c_str(), "one alone", at.c_str(), flat, 1e3, "ms");
    }
    if (clubs.size() == 2) {
        bench::PairedTimes engines;
        for (int pair = 0; pair < pairs; ++pair)
            AddPair(engines, times[0][1][static_cast<size_t>(pair)],
                    times[1][1][static_cast<size_t>(pair)]);
        std::string label = at + ", PostgreSQL / SQLite (goal: at most 1.2)";
        bench::PrintPaired(label.c_str(), ("SQLite, " + at).c_str(), ("PostgreSQL, " + at).c_str(),
                           engines, 1e3, "ms");
    }
    server.Stop();
    bench::RunQuietly({"rm", "-rf", folder});
    return 0;
}
