// The Linux side of the Windows tests: writes the record file that the simulated device
// serves, and converts a record file with the Linux library, so that the Windows DLL's
// output can be compared with it byte for byte.
//
//   zentrav-windows-reference records FILE
//   zentrav-windows-reference convert KIND RECORDS OUTPUT     (KIND 0 CSV, 1 KML)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "support/record_entries.h"

namespace {

// Rounds on three courses in both hemispheres, then entries at the edges of the fields
// and of the time range, then the end marker.
std::string RecordFile() {
    std::vector<TestEntry> entries;
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFF;
    };
    struct Course {
        int32_t id;
        float latitude;
        float longitude;
        int32_t start;
    };
    const Course courses[] = {
        {1021, 36.56859f, -121.9496f, 1717236000}, // 2024-06-01, northern summer
        {77, -33.86882f, 151.20929f, 1579500000},  // 2020-01-20, southern summer
        {-2, 51.47788f, -0.00147f, 1711846800},    // 2024-03-31, a night of clock change
    };
    for (const Course &course : courses) {
        int32_t time = course.start;
        for (uint8_t hole = 1; hole <= 18; ++hole) {
            uint8_t shots = static_cast<uint8_t>(2 + next() % 5);
            for (uint8_t seq = 1; seq <= shots; ++seq) {
                time += static_cast<int32_t>(20 + next() % 400);
                entries.push_back({time, course.latitude + static_cast<float>(next()) * 1e-7f,
                                   course.longitude - static_cast<float>(next()) * 1e-7f,
                                   static_cast<uint8_t>(next() % 7 != 0), course.id, hole, seq,
                                   static_cast<uint16_t>(seq)});
            }
        }
    }
    const TestEntry edges[] = {
        {0, 0.0f, 0.0f, 0, 0, 0, 0, 0},
        {2147483647, 89.99999f, 179.99999f, 255, 2147483647, 255, 255, 65535},
        {951782400, -89.99999f, -179.99999f, 1, -2147483647 - 1, 1, 1, 1}, // 2000-02-29
        {1234567890, 1e-6f, -1e-6f, 2, -2, 9, 200, 65534},
    };
    entries.insert(entries.end(), std::begin(edges), std::end(edges));
    return RecordFileBytes(entries);
}

int Usage() {
    fprintf(stderr, "usage: zentrav-windows-reference records FILE\n"
                    "       zentrav-windows-reference convert KIND RECORDS OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "records") == 0) {
        std::string bytes = RecordFile();
        FILE *file = fopen(argv[2], "wb");
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            perror(argv[2]);
            return 1;
        }
        return fclose(file) == 0 ? 0 : 1;
    }
    if (argc == 5 && strcmp(argv[1], "convert") == 0) {
        int result = ConvertBinFile(atoi(argv[2]), argv[3], argv[4], 0);
        if (result != API_SUCCESS) {
            fprintf(stderr, "ConvertBinFile: %d\n", result);
            return 1;
        }
        return 0;
    }
    return Usage();
}
