// Helpers of the conversion tests: scratch folders, files and outside readers (the shared
// helpers), time zones, and writers of record files and logger logs.
#ifndef ZENTRAV_TESTS_SUPPORT_CONVERSION_SUPPORT_H
#define ZENTRAV_TESTS_SUPPORT_CONVERSION_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "support/command.h"
#include "support/files.h"
#include "support/scratch.h"

namespace conversion_test {

using zentrav_test::FileExists;
using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;
using zentrav_test::WriteFile;

// Text with every "\n" turned into CR LF: expected outputs read as plain lines.
std::string Crlf(const std::string &text);

// Runs body in a child process whose environment has TZ=zone (POSIX rule strings such as
// "UTC0", "JST-9", or a zone name; nullptr: TZ unset) and returns its result (0 to 255),
// or -1 when the child did not end normally. The library's conversions write the host's
// local time; the zone is never set in this process. Standard streams are flushed first.
int RunInZone(const char *zone, const std::function<int()> &body);

// What the stream holds so far (a tmpfile), from its start.
std::string StreamText(FILE *stream);

using zentrav_test::CommandResult;
using zentrav_test::HaveProgram;
using zentrav_test::Quote;
using zentrav_test::RunCommand;

// --- Record files ---------------------------------------------------------------------------

DevRecordEntry Entry(int32_t time, float latitude, float longitude, uint8_t valid = 1,
                     int32_t courseId = 1, uint8_t holeNo = 1, uint8_t seq = 1,
                     uint16_t strokes = 1);
std::string EntryBytes(const DevRecordEntry &entry);
std::string EndMarker();

// --- Logger logs ----------------------------------------------------------------------------

struct MtkSatellite {
    uint8_t number = 0;
    bool inUse = false;
    int16_t elevation = 0;
    int16_t azimuth = 0;
    int16_t snr = 0;
};

// One logger point; the format mask in force decides which fields are written.
struct MtkPoint {
    uint32_t time = 0;
    uint16_t valid = 0x0002;
    double latitude = 0, longitude = 0;
    float height = 0, speed = 0, heading = 0;
    uint16_t raw7 = 0;
    uint32_t raw8 = 0;
    int16_t pdop = 0, hdop = 0, vdop = 0;
    uint8_t satellitesInView = 0; // first count byte (offset 44)
    uint8_t satellitesUsed = 0;   // offset 45
    std::vector<MtkSatellite> satellites;
    uint16_t raw17 = 1; // record reason: bit 0 time, 1 speed, 2 distance, 3 button
    int16_t milliseconds = 0;
    double distance = 0;
};

// Builds a logger memory image: 64 KiB sectors, each opened by a 512-byte header and
// filled up with FF bytes as erased flash is.
class MtkLogWriter {
  public:
    static constexpr size_t kSectorSize = 65536;

    // Pads the current sector (if any) and opens the next one with `mask`.
    void BeginSector(uint32_t mask);
    void Marker(uint8_t type, uint32_t value);
    void FormatChange(uint32_t mask) {
        Marker(2, mask);
        mask_ = mask;
    }
    // With `identityOnlyWhenEmpty`, a point without satellites carries only the four
    // identity bytes of its satellite group, as real loggers write it.
    void Point(const MtkPoint &point, bool identityOnlyWhenEmpty = true);
    // Room left in the current sector.
    size_t Room() const;
    // The image, the last sector padded.
    std::string Finish();
    uint32_t mask() const { return mask_; }
    std::string &bytes() { return bytes_; }

  private:
    void Pad();
    std::string bytes_;
    uint32_t mask_ = 0;
};

// Bytes of one data record under `mask`.
std::string PointBytes(const MtkPoint &point, uint32_t mask, bool identityOnlyWhenEmpty = true);
// A sector header with `mask` and a correct check byte.
std::string SectorHeader(uint32_t mask);

// Walks every sector of a log file as a host does, handing each data record read to
// `visit`; format changes met on the way apply to the records after them.
void ForEachLogPoint(const std::string &path,
                     const std::function<void(const LogPointRecord &)> &visit);
// The data records of a log file, as ForEachLogPoint reads them.
std::vector<LogPointRecord> WalkLog(const std::string &path);

// Compares data records with the CSV that GPSBabel's mtk-bin reader writes (its csv=
// option): every row, every column it has. Empty when they agree, else the differences.
std::string CompareWithMtkCsv(const std::vector<LogPointRecord> &points, const std::string &csv);

} // namespace conversion_test

#endif
