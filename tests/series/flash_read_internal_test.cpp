// Programming from an update file whose reads go wrong while the flash runs: the stream
// says how long it is, then delivers less, or fails, as a file on removable media can.
#include <cstring>

#include <sys/types.h>

#include "series/updatefilem22series.h"
#include "series_fixture.h"

namespace {

using FlashReadTest = DeviceTest;

// A stream over `bytes` that seeks and reports its size as the whole, but whose reads end
// (or fail) once they reach `readableUpTo`.
struct FailingFile {
    std::string bytes;
    size_t readableUpTo;
    bool error; // a read error rather than an early end
    size_t position = 0;
};

ssize_t ReadFailing(void *cookie, char *buffer, size_t size) {
    FailingFile &f = *static_cast<FailingFile *>(cookie);
    if (f.position >= f.readableUpTo)
        return f.error ? -1 : 0;
    size_t n = std::min(size, f.readableUpTo - f.position);
    memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    return static_cast<ssize_t>(n);
}

int SeekFailing(void *cookie, off64_t *offset, int whence) {
    FailingFile &f = *static_cast<FailingFile *>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(f.position)
                                        : static_cast<off64_t>(f.bytes.size());
    if (base + *offset < 0)
        return -1;
    f.position = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(f.position);
    return 0;
}

FILE *OpenFailing(FailingFile &file) {
    cookie_io_functions_t io{};
    io.read = ReadFailing;
    io.seek = SeekFailing;
    return fopencookie(&file, "rb", io);
}

std::string Descriptor(uint32_t address, const std::string &data) {
    return Le32(address) + Le32(static_cast<uint32_t>(data.size())) + Le32(ByteSum(data)) + Le32(0);
}

TEST_F(FlashReadTest, AReadThatComesShortOrFailsSendsNothingOfThatChild) {
    const std::string data0 = RandomBytes(300, 31), data1 = RandomBytes(1000, 32);
    std::string head(1184, '\0');
    head.replace(0, 4, Le32(2));
    head.replace(44, 4, Le32(1184));
    head.replace(48, 4, Le32(1184 + 16 + 300));
    const std::string file =
        head + Descriptor(0x08020000, data0) + data0 + Descriptor(0x08040000, data1) + data1;
    const size_t child1At = 1184 + 16 + 300;
    struct Case {
        const char *name;
        size_t readableUpTo;
        bool error;
        int result;
    } cases[] = {
        {"data comes short", child1At + 16 + 999, false, UpdateFlashData_OPEN_FILE_FAIL},
        {"data read fails", child1At + 16 + 500, true, UpdateFlashData_OPEN_FILE_FAIL},
        {"descriptor read fails", child1At + 8, true, UpdateFlashData_OPEN_FILE_FAIL},
        {"every byte delivered", file.size(), false, API_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailingFile failing{file, c.readableUpTo, c.error};
        FILE *stream = OpenFailing(failing);
        ASSERT_NE(stream, nullptr);
        BootLoaderLog log;
        peer.runScript([&](PtyPeer &p) { ServeBootLoader(p, log, {1500}); });
        EXPECT_EQ(UpdateFlashDataM22Series(kSlot, &handle, 0, 0, stream, 0), c.result);
        fclose(stream);
        peer.join();
        EXPECT_EQ(log.image.read(0x08020000, 300), data0);
        if (c.result == API_SUCCESS) {
            EXPECT_EQ(log.image.read(0x08040000, 1000), data1);
        } else {
            for (const Packet &packet : log.packets)
                EXPECT_LT(packet.address, 0x08040000u);
        }
        takeProgress();
    }
}

} // namespace
