// A GPS logger's log, as a MediaTek-based logger keeps it in its flash: for trying the
// logger conversion without a logger.
#ifndef ZENTRAV_SIM_LOGGER_LOG_H
#define ZENTRAV_SIM_LOGGER_LOG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr size_t kLoggerSectorSize = 65536;

// A walk of 300 points, one every 10 s from 2024-05-04 15:00:00 UTC (08:00 on the course's
// Californian morning), from the first tee of the generated course, in two 64 KiB sectors,
// each opened by its 512-byte header (format 0x0000003F: time, validity, latitude,
// longitude, height, speed) and filled up with FF bytes as erased flash is:
//   sector 0: points 1 to 150;
//   sector 1: points 151 to 200, a format change marker to 0x0004147F (heading, HDOP,
//             satellite counts and milliseconds too), points 201 to 300, the 240th
//             without a fix (validity flags 0x0001, no satellite used).
// Both headers name one format and the change comes in the last sector: GPSBabel's reader
// reads the whole log with the format of the last header, changed only by markers, so
// that it reads this log as the sector walk does.
std::vector<uint8_t> GenerateLoggerLog();

} // namespace sim

#endif
