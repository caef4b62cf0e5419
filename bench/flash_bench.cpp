// Flash write of 1 MiB through WriteFlashChunks (8192 echoed 128-byte chunks) against a
// raw echo of the same 8192 packets on the same pseudo-terminal, with an echo thread on
// its master side. Run by hand: bench_flash_bench [repetitions]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "link/portchannel.h"
#include "series/updatefilem22series.h"

namespace {

constexpr int kSlot = 0;
constexpr uint32_t kImageSize = 1u << 20;
constexpr uint32_t kChunk = 128;
constexpr uint32_t kPacketSize = 9 + kChunk;
constexpr uint32_t kAddress = 0x08001400;

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::atomic<bool> g_stop{false};

void EchoLoop(int master) {
    char buffer[4096];
    while (!g_stop.load()) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = read(master, buffer, sizeof buffer);
        ssize_t done = 0;
        while (n > 0 && done < n) {
            ssize_t w = write(master, buffer + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
    }
}

bool RawRoundTrip(int fd, const unsigned char *packet) {
    if (write(fd, packet, kPacketSize) != static_cast<ssize_t>(kPacketSize))
        return false;
    tcdrain(fd);
    unsigned char echo[kPacketSize];
    size_t got = 0;
    while (got < kPacketSize) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
        ssize_t n = read(fd, echo + got, kPacketSize - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
    return memcmp(echo, packet, kPacketSize) == 0;
}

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

    int master = -1;
    int slave = -1;
    char name[256] = {0};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ZentravPortHandle fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(name);
        return 1;
    }
    std::thread echo(EchoLoop, master);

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
            ok = RawRoundTrip(fd, &packets[static_cast<size_t>(c) * kPacketSize]);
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
    g_stop = true;
    echo.join();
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
    close(fd);
    close(slave);
    close(master);
    return 0;
}
