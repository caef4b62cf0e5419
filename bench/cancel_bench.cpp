// How soon CancelPortOperation from another thread ends an exchange that waits on a silent
// port (an echo pseudo-terminal with its echo off), against the promised 100 ms: the time
// from the cancel to the return of WriteToCom, over runs cancelled at random moments of
// the wait. Run by hand: bench_cancel_bench [runs (default 200)]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "ZentravComm.h"
#include "bench_common.h"

namespace {

using bench::NowMs;

constexpr int kSlot = 5;
constexpr double kTargetMs = 100;

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 200;
    if (runs < 10)
        runs = 10;
    bench::EchoPty pty;
    if (!pty.Open())
        return 1;
    pty.SetEcho(false);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay(5, 200);
    std::vector<double> latencies;
    int notCancelled = 0;
    for (int run = 0; run < runs; ++run) {
        CreateNMEAPkt(kSlot, "$PZRV997*");
        std::atomic<double> returned{0};
        std::atomic<int> result{-1};
        std::thread exchange([&] {
            result = WriteToCom(ZentravPortAndFamily(kSlot, 0), ZentravAttempts(1),
                                ZENTRAV_KIND_CHECKED, 10000, 10000, pty.port());
            returned = NowMs();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        double asked = NowMs();
        while (CancelPortOperation(kSlot) == 0 && NowMs() - asked < 1000)
            std::this_thread::yield();
        exchange.join();
        if (result != OPERATION_CANCELLED) {
            ++notCancelled;
            continue;
        }
        latencies.push_back(returned - asked);
    }
    bench::Spread spread = bench::SpreadOf(latencies);
    std::printf("cancel of a waiting exchange, %zu runs: median %.2f ms (quartiles %.2f-%.2f, "
                "max %.2f), target %.0f ms: %s\n",
                latencies.size(), spread.median, spread.lowQuartile, spread.highQuartile,
                spread.highest, kTargetMs, spread.highest <= kTargetMs ? "met" : "MISSED");
    if (notCancelled > 0)
        std::printf("  %d runs ended otherwise\n", notCancelled);
    return 0;
}
