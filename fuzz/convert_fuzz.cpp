// Arbitrary record files through ConvertBinFile, CSV and KML, as a host converts a
// download: by file name, the output discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ZentravComm.h"

namespace {

// One input file per fuzzing process, rewritten for every input.
const std::string &InputPath() {
    static const std::string path = [] {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/zentrav-convert-fuzz-XXXXXX";
        int descriptor = mkstemp(&pattern[0]);
        if (descriptor >= 0)
            close(descriptor);
        return descriptor >= 0 ? pattern : std::string();
    }();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() {
        if (!InputPath().empty())
            unlink(InputPath().c_str());
    }
} removeAtExit;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &input = InputPath();
    if (input.empty())
        return 0;
    FILE *file = fopen(input.c_str(), "wb");
    if (file == nullptr)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    // Byte 0 also picks the family, so that the frame-only paths run too.
    int family = size > 0 && data[0] == 0x01 ? 1 : 0;
    for (int kind : {0, 1, 2}) {
        int result = ConvertBinFile(kind, input.c_str(), "/dev/null", family);
        if (result != API_SUCCESS)
            __builtin_trap();
    }
    return 0;
}
