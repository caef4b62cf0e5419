// Flash write of 1 MiB through WriteFlashChunks (8192 echoed 128-byte chunks) against a
// raw echo of the same 8192 packets on the same pseudo-terminal, with an echo thread on
// its master side. Run by hand: bench_flash_bench [repetitions]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "link/portchannel.h"
#include "series/updatefilem22series.h"
#include "support/byteorder.h"

namespace {

constexpr int kSlot = 0;
constexpr uint32_t kImageSize = 1u << 20;
constexpr uint32_t kChunk = 128;
constexpr uint32_t kPacketSize = 9 + kChunk;
constexpr uint32_t kAddress = 0x08001400;

} // namespace

int main(int argc, char **argv) {
    int repetitions = argc > 1 ? atoi(argv[1]) : 9;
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
        PutLittleEndian32(packet + 1, kAddress + c * kChunk);
        PutLittleEndian32(packet + 5, kChunk);
        memcpy(packet + 9, &image[static_cast<size_t>(c) * kChunk], kChunk);
    }

    auto raw = [&] {
        for (uint32_t c = 0; c < kImageSize / kChunk; ++c)
            if (!bench::RawRoundTrip(fd, &packets[static_cast<size_t>(c) * kPacketSize],
                                     kPacketSize))
                return false;
        return true;
    };
    auto library = [&] {
        rewind(stream);
        return WriteFlashChunks(kSlot, fd, stream, 0, 1, kAddress,
                                static_cast<int32_t>(kImageSize)) == API_SUCCESS;
    };
    // One round of each warms both paths up; then whole images in turns.
    raw();
    library();
    bench::PairedTimes times = bench::RunPaired(repetitions, raw, library);
    printf("flash write of %u KiB in %u echoed %u-byte chunks, %zu pairs (%d failed)\n",
           kImageSize / 1024, kImageSize / kChunk, kChunk, times.ratios.size(), times.failures);
    bench::PrintPaired("WriteFlashChunks over raw echo (target <= 1.10)",
                       "raw echo of the same packets:", "WriteFlashChunks:", times, 1e3, "ms");
    if (!times.ratios.empty())
        printf("    per chunk: raw %.1f us, WriteFlashChunks %.1f us\n",
               bench::Percentile(times.a, 0.5) * 1e6 / (kImageSize / kChunk),
               bench::Percentile(times.b, 0.5) * 1e6 / (kImageSize / kChunk));
    fclose(stream);
    return 0;
}
