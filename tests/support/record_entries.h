// Record files for the tests: 24-byte entries as the device stores them, written field by
// field in little-endian order, independently of the library's record layout.
#ifndef ZENTRAV_TESTS_RECORD_ENTRIES_H
#define ZENTRAV_TESTS_RECORD_ENTRIES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// 2024-05-01 08:00:00 UTC, the tests' morning of play.
inline constexpr int32_t kMorning = 1714550400;

struct TestEntry {
    int32_t time;
    float latitude;
    float longitude;
    uint8_t valid;
    int32_t courseId;
    uint8_t hole;
    uint8_t seq;
    uint16_t strokes;
};

inline void AppendLittleEndian(std::string &bytes, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline std::string EntryBytes(const TestEntry &entry) {
    std::string bytes;
    uint32_t word;
    AppendLittleEndian(bytes, static_cast<uint32_t>(entry.time), 4);
    std::memcpy(&word, &entry.latitude, 4);
    AppendLittleEndian(bytes, word, 4);
    std::memcpy(&word, &entry.longitude, 4);
    AppendLittleEndian(bytes, word, 4);
    bytes += static_cast<char>(entry.valid);
    bytes += std::string(3, '\0');
    AppendLittleEndian(bytes, static_cast<uint32_t>(entry.courseId), 4);
    bytes += static_cast<char>(entry.hole);
    bytes += static_cast<char>(entry.seq);
    AppendLittleEndian(bytes, entry.strokes, 2);
    return bytes;
}

// The entries followed by the end marker entry (time 0xFFFFFFFF, rest 0xFF).
inline std::string RecordFileBytes(const std::vector<TestEntry> &entries, bool marker = true) {
    std::string bytes;
    for (const TestEntry &entry : entries) {
        bytes += EntryBytes(entry);
    }
    if (marker) {
        bytes += std::string(24, '\xFF');
    }
    return bytes;
}

#endif
