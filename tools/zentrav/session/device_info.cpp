#include "session/device_info.h"

#include "base/failure.h"
#include "session/port_slot.h"

namespace zentrav {

int QueryInformation(DeviceConnection &device, DeviceInfoRecord &record) {
    int result = API_FAIL;
    for (int attempt = 0;
         attempt < kInformationAttempts && result != API_SUCCESS && result != ConnectComPort_ERROR;
         ++attempt) {
        result = AskDeviceInfo(kSlot, device.handle(), kFamily, &record);
    }
    return result;
}

std::unique_ptr<DeviceInfoRecord>
AskInformation(DeviceConnection &device, const std::string &operation, const std::string &to) {
    auto record = std::make_unique<DeviceInfoRecord>();
    int result = QueryInformation(device, *record);
    if (result != API_SUCCESS) {
        throw OperationFailure(operation, result, device.NoAnswer(to));
    }
    return record;
}

} // namespace zentrav
