// Session operations and family tables. (stub: series)
#include "link/portchannel.h"

extern "C" {
void RegisterCallback(ProgressCallback callback) { g_progressCallback = callback; }
void UnregisterCallback(void) { g_progressCallback = nullptr; }
int StartCommunicate(int, ZentravPortHandle *, int) { return 0; }
int EndCommunicate(int, ZentravPortHandle *, int) { return 0; }
int ReadDevSetting(int, ZentravPortHandle, int, DeviceInfoRecord *) { return 0; }
int WriteDevSetting(int, ZentravPortHandle, int, const DeviceInfoRecord *) { return 0; }
int AskDeviceInfo(int, ZentravPortHandle, int, DeviceInfoRecord *) { return 0; }
int UpdateFlashData(int, ZentravPortHandle *, int, int, const char *, int) { return 0; }
int ReadData(int, ZentravPortHandle *, int, uint32_t, uint32_t, const char *) { return 0; }
int ClearFlash4K(int, ZentravPortHandle, int, uint32_t, int) { return 0; }
}
