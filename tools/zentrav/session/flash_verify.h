// A flash that proves itself: reading the written areas back through the download agent
// (flash --verify), and checking everything a flash needs without writing (--dry-run).
#ifndef ZENTRAV_FLASH_VERIFY_H
#define ZENTRAV_FLASH_VERIFY_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentrav {

class DeviceConnection;

// A child file of an update file: where it goes and where its data lies in the file.
struct UpdateChild {
    uint32_t address;
    uint32_t length;
    long long dataOffset;
};

// The children of an update file that CheckUpdateFile has accepted, in programming order.
std::vector<UpdateChild> UpdateChildren(const std::string &updatePath);

// Where the library loads the download agent from for a memory read: --agent (set in
// ZENTRAV_DLDA), else its default place.
std::string AgentPath();
// Remembers the --agent file handed to the library (SetDownloadAgentPath).
void ChooseAgentPath(const std::string &path);

// Reads every child's area back through the download agent and compares it with the
// update file byte for byte; a Failure (status 1) names the first differing address,
// the two values and how many bytes differ. Gives the bytes compared.
unsigned long long VerifyFlash(DeviceConnection &device, const std::string &updatePath,
                               const std::vector<UpdateChild> &children);

// flash --dry-run: the update file (already checked), the device's family (its model in
// the identity text) and the download agent file, without entering the boot loader.
// Prints what it found; a Failure when something would not do. Adds to `result`.
void DryRunFlash(DeviceConnection &device, const std::string &updatePath,
                 const std::vector<UpdateChild> &children, bool needAgent,
                 nlohmann::ordered_json &result);

} // namespace zentrav

#endif
