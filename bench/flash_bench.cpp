// Flash write of 1 MiB through WriteFlashChunks (8192 echoed 128-byte chunks) against a
// raw echo of the same 8192 packets on the same pseudo-terminal, with an echo thread on
// its master side. Run by hand: bench_flash_bench [repetitions]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "link/portchannel.h"
#include "series/updatefilem22series.h"

namespace {

using bench::NowMs;

constexpr int kSlot = 0;
constexpr uint32_t kImageSize = 1u << 20;
constexpr uint32_t kChunk = 128;
constexpr uint32_t kPacketSize = 9 + kChunk;
constexpr uint32_t kAddress = 0x08001400;

void PutLe32(unsigned char *at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    int repetitions = argc > 1 ? atoi(argv[1]) : 5;
    if (repetitions < 1)
        repetitions = 1;

    bench::EchoPty pty;
    if (!pty.Open())
        return 1;
    ZentravPortHandle fd = pty.port();

    std::vector<unsigned char> image(kImageSize);
    for (uint32_t i = 0; i < kImageSize; ++i)
        image[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    FILE *stream = tmpfile();
    if (stream == nullptr || fwrite(image.data(), 1, image.size(), stream) != image.size()) {
        perror("tmpfile");
        return 1;
    }
    // The same packets, built once for the raw path.
    std::vector<unsigned char> packets(static_cast<size_t>(kImageSize / kChunk) * kPacketSize);
    for (uint32_t c = 0; c < kImageSize / kChunk; ++c) {
        unsigned char *packet = &packets[static_cast<size_t>(c) * kPacketSize];
        packet[0] = kPacketWrite;
        PutLe32(packet + 1, kAddress + c * kChunk);
        PutLe32(packet + 5, kChunk);
        memcpy(packet + 9, &image[static_cast<size_t>(c) * kChunk], kChunk);
    }

    std::vector<double> raw, library;
    int failures = 0;
    for (int r = 0; r < repetitions + 1; ++r) {
        double t0 = NowMs();
        bool ok = true;
        for (uint32_t c = 0; c < kImageSize / kChunk && ok; ++c)
            ok = bench::RawRoundTrip(fd, &packets[static_cast<size_t>(c) * kPacketSize],
                                     kPacketSize);
        double t1 = NowMs();
        rewind(stream);
        int result =
            WriteFlashChunks(kSlot, fd, stream, 0, 1, kAddress, static_cast<int32_t>(kImageSize));
        double t2 = NowMs();
        if (!ok || result != API_SUCCESS) {
            ++failures;
            continue;
        }
        // The first round warms both paths up.
        if (r == 0)
            continue;
        raw.push_back(t1 - t0);
        library.push_back(t2 - t1);
    }
    if (raw.empty()) {
        fprintf(stderr, "no successful round (%d failed)\n", failures);
        return 1;
    }
    double rawMs = Median(raw);
    double libraryMs = Median(library);
    printf("flash write of %u KiB in %u echoed %u-byte chunks, %zu rounds (%d failed)\n",
           kImageSize / 1024, kImageSize / kChunk, kChunk, raw.size(), failures);
    printf("  raw echo of the same packets: median %8.1f ms (%.1f us per chunk)\n", rawMs,
           rawMs * 1e3 / (kImageSize / kChunk));
    printf("  WriteFlashChunks:             median %8.1f ms (%.1f us per chunk)\n", libraryMs,
           libraryMs * 1e3 / (kImageSize / kChunk));
    printf("  ratio: %.3f (target <= 1.10)\n", libraryMs / rawMs);
    fclose(stream);
    return 0;
}
