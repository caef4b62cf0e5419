// Arbitrary record files through the CSV and KML conversion that ConvertBinFile runs,
// read from memory and written to a sink that counts, and checked: the CSV has one line per whole
// entry before the end marker (and its heading), and the KML document is closed.
//
// Byte 0 also picks the family (0x01: family 1, for which nothing is written), so that
// the frame-only paths run too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/types.h>

#include "ZentravComm.h"
#include "conversion/makekml.h"

namespace {

constexpr size_t kEntrySize = sizeof(DevRecordEntry);
static_assert(kEntrySize == 24, "24-byte entries");

// Entries the conversion writes: whole ones before the first whose time is -1.
size_t EntriesOf(const uint8_t *data, size_t size) {
    size_t entries = 0;
    for (size_t at = 0; at + 4 <= size; at += kEntrySize) {
        int32_t time;
        std::memcpy(&time, data + at, sizeof time);
        if (time == -1 || at + kEntrySize > size)
            break;
        ++entries;
    }
    return entries;
}

// Where the text goes: only its length, its lines and its last bytes are kept.
struct Written {
    size_t length = 0;
    size_t lines = 0;
    char tail[8] = {};
};

ssize_t Take(void *cookie, const char *text, size_t size) {
    Written &written = *static_cast<Written *>(cookie);
    for (const char *at = text, *end = text + size;
         (at = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at))));
         ++at)
        ++written.lines;
    size_t kept = size < sizeof written.tail ? size : sizeof written.tail;
    std::memmove(written.tail, written.tail + kept, sizeof written.tail - kept);
    std::memcpy(written.tail + sizeof written.tail - kept, text + size - kept, kept);
    written.length += size;
    return static_cast<ssize_t>(size);
}

// Converts the input held in memory into `written`.
int Convert(int kind, const uint8_t *data, size_t size, int family, Written *written) {
    FILE *records = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    cookie_io_functions_t sink = {nullptr, Take, nullptr, nullptr};
    FILE *output = fopencookie(written, "wb", sink);
    if (records == nullptr || output == nullptr)
        abort();
    int result = conversion::ConvertRecordStream(kind, records, output, family);
    fclose(records);
    fclose(output);
    return result;
}

} // namespace

// The zone comes from the environment: fuzz/run.sh gives one with daylight saving time
// (TZ=PST8PDT,M3.2.0,M11.1.0) unless TZ names another, so local times take both offsets.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0; // fmemopen takes no empty buffer; the tests convert empty files
    int family = size > 0 && data[0] == 0x01 ? 1 : 0;
    size_t entries = EntriesOf(data, size);
    for (int kind : {0, 1, 2}) {
        Written written;
        if (Convert(kind, data, size, family, &written) != API_SUCCESS)
            __builtin_trap();
        bool empty = kind == 2 || (kind == 0 && family != 0);
        if (empty && written.length != 0)
            __builtin_trap();
        if (kind == 0 && !empty && written.lines != entries + 1)
            __builtin_trap();
        if (kind == 1 && std::memcmp(written.tail, "</kml>\r\n", 8) != 0)
            __builtin_trap();
    }
    return 0;
}
