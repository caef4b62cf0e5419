// The device's memory before the host comes: from the state folder or as a new device
// leaves the works, with the texts, the records and the recorded length the options ask
// for.
#ifndef ZENTRAV_SIM_PREPARE_H
#define ZENTRAV_SIM_PREPARE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_memory.h"
#include "sim_options.h"

namespace sim {

// DIR/device.txt of a state folder: what the memory image does not hold.
struct DeviceFile {
    uint32_t recordLength = 0;
    // The day (from the first generated round's) the next played round falls on at the
    // earliest: an erase of the records does not make the golfer play an old day again.
    unsigned nextDay = 0;
    // Who the device is and the seed of its rounds, as its first run was given them (or
    // a later run that gave them again): "M22,ZS0000002,ZENTRAV". Empty in a folder of an
    // older simulator.
    std::string identity;
    std::optional<unsigned> seed;
};

bool SaveDeviceFile(const std::string &dir, const DeviceFile &file, std::string &error);
// Writes `bytes` to `path`. A regular file there is replaced only by a complete new one
// (written beside it, then renamed); a terminal or a pipe is written into as it is.
bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error);

// Fills `memory` and `deviceFile`, saves them into the state folder and writes the
// --export-records file; a known device's kept identity and seed become those of
// `options` unless they were given again. False with `error` when the device cannot start.
bool PrepareMemory(Options &options, MemoryImage &memory, DeviceFile &deviceFile,
                   std::string &error);

} // namespace sim

#endif
