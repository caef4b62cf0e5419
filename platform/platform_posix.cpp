// POSIX serial platform: termios and poll. (stub: platform)
#include "platform/platform.h"

#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <unistd.h>

bool PlatformPortName(int, char *, size_t) { return false; }
bool PlatformOpen(const char *, ZentravPortHandle *handle) { *handle = ZENTRAV_INVALID_HANDLE; return false; }
void PlatformSetTimeouts(ZentravPortHandle) {}
bool PlatformSetupQueues(ZentravPortHandle, uint32_t, uint32_t) { return true; }
bool PlatformGetState(ZentravPortHandle, PortSettings *) { return false; }
bool PlatformSetState(ZentravPortHandle, const PortSettings *) { return false; }
bool PlatformPurge(ZentravPortHandle) { return false; }
bool PlatformClose(ZentravPortHandle handle) { return handle >= 0 && close(handle) == 0; }
int PlatformEnumPorts(unsigned short *, unsigned short *count) { *count = 0; return 0; }
void PlatformWrite(ZentravPortHandle, PortChannel *, const void *, uint32_t) {}
void PlatformFlush(ZentravPortHandle) {}
void PlatformArmReceive(ZentravPortHandle, PortChannel *) {}
bool PlatformWaitReceive(ZentravPortHandle, PortChannel *, uint32_t) { return false; }
uint32_t PlatformQueuedBytes(ZentravPortHandle, PortChannel *) { return 0; }
uint32_t PlatformRead(ZentravPortHandle, PortChannel *, void *, uint32_t) { return 0; }
uint32_t PlatformTick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}
void PlatformYield() { sched_yield(); }
void PlatformSleep(uint32_t milliseconds) { usleep(milliseconds * 1000u); }
void PlatformPumpMessages() {}
ZentravWideChar *PlatformAnsiToUtf16(const char *) { return nullptr; }
char *PlatformUtf16ToAnsi(const ZentravWideChar *) { return nullptr; }
bool PlatformDownloadAgentPath(char *, size_t) { return false; }
