// Cost of the exchange engine over a raw echo round trip, on one pseudo-terminal with an
// echo thread on its master side, and the processor time the engine uses while it waits
// on a silent port. Run by hand: bench_engine_roundtrip [round trips]
#include <algorithm>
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

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5000;
    if (rounds < 10)
        rounds = 10;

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

    // Interleaved so that drifts of the machine hit both alike.
    std::vector<double> raw;
    std::vector<double> engine;
    raw.reserve(static_cast<size_t>(rounds));
    engine.reserve(static_cast<size_t>(rounds));
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        double t0 = NowUs();
        bool ok = RawRoundTrip(fd, packet, kPacketSize);
        double t1 = NowUs();
        int result = WriteToCom(PortAndFamily(kSlot, 0), kOneAttempt, kKindEcho, 1500, 1500, fd);
        double t2 = NowUs();
        if (!ok || result != 1) {
            ++failures;
            continue;
        }
        raw.push_back(t1 - t0);
        engine.push_back(t2 - t1);
    }
    if (raw.empty()) {
        fprintf(stderr, "no successful round trip\n");
        return 1;
    }
    double rawMedian = Percentile(raw, 0.5);
    double engineMedian = Percentile(engine, 0.5);
    printf("echo round trip of a %zu-byte packet, %zu rounds (%d failed)\n", kPacketSize,
           raw.size(), failures);
    printf("  raw write+tcdrain+poll+read: median %7.1f us  p99 %7.1f us\n", rawMedian,
           Percentile(raw, 0.99));
    printf("  WriteToCom, kind 0x0001:     median %7.1f us  p99 %7.1f us\n", engineMedian,
           Percentile(engine, 0.99));
    printf("  ratio of medians: %.3f (target <= 1.10)\n", engineMedian / rawMedian);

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
