// Result names and the library-wide state of the port slots. (stub: foundation)
#include "link/portchannel.h"

extern "C" const char *const mMessageStr[ZENTRAV_MESSAGE_COUNT] = {"API_FAIL"};

PortChannel g_portChannels[kPortSlotCount];
DeviceInfoRecord g_deviceInfo[kPortSlotCount];
ProgressCallback g_progressCallback;
void (*g_messagePump)(void);
const int flashChunkSize[1] = {128};
FILE *g_downloadFiles[kPortSlotCount];

FILE *DownloadFileOf(const DeviceInfoRecord *record) {
    (void)record;
    return nullptr;
}
