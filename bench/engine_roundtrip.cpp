// Cost of the exchange engine over a raw echo round trip, on one pseudo-terminal with an
// echo thread on its master side, and the processor time the engine uses while it waits
// on a silent port. Run by hand: bench_engine_roundtrip [round trips]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "link/updatefilecommon.h"

namespace {

using bench::CpuMs;
using bench::NowUs;
using bench::RawRoundTrip;

constexpr int kSlot = 0;
// A flash-write packet: command byte, 32-bit address, 32-bit length, 128 data bytes.
constexpr size_t kPacketSize = 137;
// Exchanges of each path timed together as one turn.
constexpr int kBlock = 10;

void LoadPacket(const unsigned char *packet, size_t size) {
    // As the packet builders leave the slot: same bytes to send and to wait for.
    PortChannel &channel = g_portChannels[kSlot];
    memset(channel.txBuffer, 0, sizeof channel.txBuffer);
    memset(channel.expectedReply, 0, sizeof channel.expectedReply);
    memcpy(channel.txBuffer, packet, size);
    memcpy(channel.expectedReply, packet, size);
    channel.txLength = static_cast<int32_t>(size);
    channel.expectedLength = static_cast<int32_t>(size);
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 10000;
    if (rounds < 10 * kBlock)
        rounds = 10 * kBlock;

    bench::EchoPty pty;
    if (!pty.Open())
        return 1;
    int fd = pty.port();

    unsigned char packet[kPacketSize];
    packet[0] = 0x57;
    const unsigned char header[8] = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    memcpy(packet + 1, header, sizeof header);
    for (size_t i = 9; i < kPacketSize; ++i)
        packet[i] = static_cast<unsigned char>(0x20 + (i * 31) % 0x5F);
    LoadPacket(packet, kPacketSize);

    // Warm up both paths (page faults, scheduler placement of the echo thread).
    for (int i = 0; i < 200; ++i) {
        RawRoundTrip(fd, packet, kPacketSize);
        WriteToCom(PortAndFamily(kSlot, 0), kOneAttempt, kKindEcho, 1500, 1500, fd);
    }

    // Blocks of a few exchanges of each, in turns, so that drifts of the machine hit both
    // alike while one slow exchange does not decide a pair.
    auto rawBlock = [&] {
        for (int i = 0; i < kBlock; ++i)
            if (!RawRoundTrip(fd, packet, kPacketSize))
                return false;
        return true;
    };
    auto engineBlock = [&] {
        for (int i = 0; i < kBlock; ++i)
            if (WriteToCom(PortAndFamily(kSlot, 0), kOneAttempt, kKindEcho, 1500, 1500, fd) != 1)
                return false;
        return true;
    };
    bench::PairedTimes times = bench::RunPaired(rounds / kBlock, rawBlock, engineBlock);
    printf("echo round trip of a %zu-byte packet, %zu pairs of %d-exchange blocks (%d failed)\n",
           kPacketSize, times.ratios.size(), kBlock, times.failures);
    bench::PrintPaired("WriteToCom over raw (target <= 1.02)",
                       "raw purge+write+tcdrain+poll+read:", "WriteToCom, kind 0x0001:", times,
                       1e6 / kBlock, "us per exchange");
    if (times.ratios.empty())
        return 1;
    // The engine's own work weighs most where the round trip is fastest: the quarter of
    // the pairs whose two blocks together took least (chosen by both, so that neither
    // side's luck picks them).
    std::vector<double> sums;
    for (size_t i = 0; i < times.ratios.size(); ++i)
        sums.push_back(times.a[i] + times.b[i]);
    double fastest = bench::Percentile(sums, 0.25);
    bench::PairedTimes fast;
    for (size_t i = 0; i < times.ratios.size(); ++i) {
        if (sums[i] > fastest)
            continue;
        fast.a.push_back(times.a[i]);
        fast.b.push_back(times.b[i]);
        fast.ratios.push_back(times.ratios[i]);
    }
    bench::PrintPaired("the fastest quarter of the pairs", "raw:", "WriteToCom:", fast,
                       1e6 / kBlock, "us per exchange");

    // A silent port: the device swallows the command and never answers.
    pty.SetEcho(false);
    CreateNMEAPkt(kSlot, "$PZRV%03d*", 997);
    double cpu0 = CpuMs();
    double wall0 = NowUs();
    int result = WriteToCom(PortAndFamily(kSlot, 0), kOneAttempt, kKindChecked, 100, 3500, fd);
    double wall = (NowUs() - wall0) / 1e3;
    double cpu = CpuMs() - cpu0;
    printf("silent port, kind 0x0020, idle 3500 ms: result %d after %.0f ms\n", result, wall);
    printf("  process CPU time %.2f ms = %.3f %% of the wait (target < 1 %%)\n", cpu,
           100.0 * cpu / wall);

    return 0;
}
