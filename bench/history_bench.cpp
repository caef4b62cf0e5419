// The history commands whose answer has a fixed size, on a store of about 100 rounds and
// on one of about 10,000: each pair runs the same command on both stores, interleaved (A B,
// then B A), and the figure is the median of the ratios large / small with its spread.
//   - `rounds --last 10`, `rounds show ID`, `stats --last 20`;
//   - a sync with nothing new (the device's rounds are kept already);
//   - serve's first `/` (the first request a server just started answers), and the time
//     from starting serve until that page has arrived;
//   - and `stats` over all rounds, which has to read them all.
// The stores are made here: generated record files imported (rounds of 18 holes, one
// every eleven hours from 2010 on), then one sync with the simulated device (3 rounds of
// 2024), so that they hold 103 and 10,003 rounds.
//
//   bench_history_bench [PAIRS [SMALL LARGE]]
//
// PAIRS (default 11) pairs per command; SMALL and LARGE the numbers of imported rounds
// (default 100 and 10000).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_common.h"

namespace {

constexpr int32_t kFirstTee = 1262336400; // 2010-01-01 09:00:00 UTC
// Rounds of about 90 entries: a file of them stays within the device's 4 MiB area.
constexpr int kRoundsPerFile = 1500;

// Rounds `first` to `first + count - 1` of 18 holes, four strokes a hole, as the device
// records them, with the end marker.
std::string RecordBytes(int first, int count) {
    std::string bytes;
    for (int r = first; r < first + count; ++r) {
        int32_t time = kFirstTee + r * 40000;
        int strokes = 0;
        for (int hole = 1; hole <= 18; ++hole) {
            for (int seq = 1; seq <= 4 + (r + hole) % 3; ++seq) {
                float north = static_cast<float>(hole * 500 + seq * 100 + (r % 7) * 3);
                bench::PutRecordEntry(bytes, time, 36.5f + north / 111320.0f, -121.9f, 1,
                                      1001 + r % 5, hole, seq, ++strokes);
                time += 150;
            }
            time += 240;
        }
    }
    return bytes + bench::RecordEndMarker();
}

bool WriteText(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f ? std::fclose(f) == 0 : false) && ok;
}

struct Store {
    std::string name;  // "100 rounds"
    std::string path;  // the SQLite file
    std::string state; // the simulated device's folder
};

// Imports `rounds` generated rounds in files of kRoundsPerFile, then syncs the device once.
bool MakeStore(const std::string &zentrav, const std::string &folder, int rounds, Store &store) {
    store.name = std::to_string(rounds + 3) + " rounds";
    store.path = folder + "/rounds-" + std::to_string(rounds) + ".db";
    store.state = folder + "/device-" + std::to_string(rounds);
    for (int first = 0; first < rounds; first += kRoundsPerFile) {
        std::string file = folder + "/part.bin";
        int count = std::min(kRoundsPerFile, rounds - first);
        if (!WriteText(file, RecordBytes(first, count)) ||
            !bench::RunQuietly({zentrav, "-q", "import", file, "--store", store.path})) {
            std::printf("history bench: cannot import into %s\n", store.path.c_str());
            return false;
        }
        std::remove(file.c_str());
    }
    if (!bench::RunQuietly({zentrav, "-q", "sync", "--port", "sim", "--sim-state", store.state,
                            "--store", store.path})) {
        std::printf("history bench: the first sync into %s failed\n", store.path.c_str());
        return false;
    }
    return true;
}

// --- serve ---------------------------------------------------------------------------------

struct Server {
    pid_t pid = -1;
    int port = 0;
    int output = -1; // open until it has ended: what it prints at the end has a reader
};

// Starts serve on a free port and reads the port from its first line.
bool StartServer(const std::string &zentrav, const Store &store, Server &server) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    server.pid = fork();
    if (server.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(zentrav.c_str(), zentrav.c_str(), "serve", "--store", store.path.c_str(), "--listen",
              "127.0.0.1:0", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0 || read(out[0], &c, 1) != 1)
            break;
        line += c;
    }
    server.output = out[0];
    size_t at = line.find("http://127.0.0.1:");
    server.port = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 17);
    return server.port > 0;
}

void StopServer(Server &server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    if (server.output >= 0)
        close(server.output);
    server.pid = -1;
    server.output = -1;
}

// One GET of `path`, the whole answer read; true for a 200.
bool Get(int port, const char *path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    std::string request = std::string("GET ") + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    ok = ok && write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[65536];
    ssize_t got;
    while (ok && (got = read(s, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    close(s);
    return ok && answer.rfind("HTTP/1.1 200", 0) == 0;
}

// --- Figures --------------------------------------------------------------------------------

struct Command {
    const char *label;
    std::vector<std::string> args; // after the tool; --store and the device added per store
    bool device;                   // with the store's simulated device
};

std::vector<std::string> CommandFor(const std::string &zentrav, const Command &command,
                                    const Store &store) {
    std::vector<std::string> argv = {zentrav};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    argv.insert(argv.end(), {"--store", store.path});
    if (command.device)
        argv.insert(argv.end(), {"--port", "sim", "--sim-state", store.state});
    return argv;
}

} // namespace

int main(int argc, char **argv) {
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    int small = argc > 3 ? std::atoi(argv[2]) : 100;
    int large = argc > 3 ? std::atoi(argv[3]) : 10000;
    const std::string zentrav = ZENTRAV_CLI_PATH;
    setenv("ZENTRAV_SIM", ZENTRAV_SIM_PATH, 1);
    setenv("TZ", "UTC0", 1);
    char folderTemplate[] = "/tmp/zentrav-history-bench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);

    double start = bench::NowMs();
    Store a, b;
    if (!MakeStore(zentrav, folder, small, a) || !MakeStore(zentrav, folder, large, b)) {
        bench::RunQuietly({"rm", "-rf", folder});
        return 1;
    }
    std::printf("history bench: stores of %s (%lld bytes) and %s (%lld bytes), made in %.1f s; "
                "%d pairs per command, ratio %s / %s\n",
                a.name.c_str(), static_cast<long long>(bench::FileBytes(a.path)), b.name.c_str(),
                static_cast<long long>(bench::FileBytes(b.path)), (bench::NowMs() - start) / 1e3,
                pairs, b.name.c_str(), a.name.c_str());

    // A round in both stores, from the middle of the small one.
    const std::string shown = std::to_string((small + 3) / 2);
    const std::string showLabel = "rounds show " + shown;
    const Command commands[] = {
        {"rounds --last 10", {"rounds", "--last", "10"}, false},
        {showLabel.c_str(), {"rounds", "show", shown}, false},
        {"stats --last 20", {"stats", "--last", "20"}, false},
        {"sync, nothing new", {"-q", "sync"}, true},
    };
    for (const Command &command : commands) {
        std::vector<std::string> onA = CommandFor(zentrav, command, a);
        std::vector<std::string> onB = CommandFor(zentrav, command, b);
        bench::PrintPaired(command.label, a.name.c_str(), b.name.c_str(),
                           bench::RunPaired(
                               pairs, [&] { return bench::RunQuietly(onA); },
                               [&] { return bench::RunQuietly(onB); }),
                           1e3, "ms");
    }

    // serve: the first `/` of a server just started, and from its start to that page.
    bench::PairedTimes first, started;
    for (int pair = 0; pair < pairs; ++pair) {
        double request[2] = {0, 0}, whole[2] = {0, 0};
        bool ok = true;
        for (int turn = 0; turn < 2; ++turn) {
            int which = (pair + turn) % 2;
            Server server;
            double begin = bench::NowUs();
            ok = StartServer(zentrav, which == 0 ? a : b, server) && ok;
            double asked = bench::NowUs();
            ok = ok && Get(server.port, "/");
            double answered = bench::NowUs();
            StopServer(server);
            request[which] = (answered - asked) / 1e6;
            whole[which] = (answered - begin) / 1e6;
        }
        if (!ok) {
            ++first.failures;
            ++started.failures;
            continue;
        }
        for (auto [times, seconds] : {std::pair{&first, request}, std::pair{&started, whole}}) {
            times->a.push_back(seconds[0]);
            times->b.push_back(seconds[1]);
            times->ratios.push_back(seconds[1] / seconds[0]);
        }
    }
    bench::PrintPaired("serve's first /", a.name.c_str(), b.name.c_str(), first, 1e3, "ms");
    bench::PrintPaired("serve started until its first / arrived", a.name.c_str(), b.name.c_str(),
                       started, 1e3, "ms");

    // Not of a fixed size: every round is read.
    Command all = {"stats over all rounds", {"stats"}, false};
    std::vector<std::string> allA = CommandFor(zentrav, all, a);
    std::vector<std::string> allB = CommandFor(zentrav, all, b);
    bench::PrintPaired(all.label, a.name.c_str(), b.name.c_str(),
                       bench::RunPaired(
                           pairs, [&] { return bench::RunQuietly(allA); },
                           [&] { return bench::RunQuietly(allB); }),
                       1e3, "ms");
    std::printf("  (goal: at most 1.2 for each command of a fixed size)\n");
    bench::RunQuietly({"rm", "-rf", folder});
    return 0;
}
