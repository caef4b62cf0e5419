// The device's information record (its texts, identity and recorded length), as every
// command that needs it asks for it: with one retry policy.
#ifndef ZENTRAV_DEVICE_INFO_H
#define ZENTRAV_DEVICE_INFO_H

#include <memory>
#include <string>

#include "ZentravComm.h"
#include "session/device.h"

namespace zentrav {

// A lost or damaged answer is asked for again, as the library asks again for its own
// length query: one transient fault must not end a command. A port found closed is not
// asked again.
constexpr int kInformationAttempts = 3;

// The library's result of the last attempt; `record` holds the answer on API_SUCCESS.
int QueryInformation(DeviceConnection &device, DeviceInfoRecord &record);

// The answer, or a Failure naming `operation` and what was asked (`to`: "to the length
// query") with the reason that no answer came: "info failed: API_FAIL (0): no answer from
// the simulated device".
std::unique_ptr<DeviceInfoRecord>
AskInformation(DeviceConnection &device, const std::string &operation, const std::string &to = "");

} // namespace zentrav

#endif
