// The exchange engine. (stub: engine)
#include "link/updatefilecommon.h"

extern "C" int WriteToCom(int portAndFamily, int attempts, int kind, unsigned totalTime,
                          unsigned idleTime, ZentravPortHandle handle) {
    (void)portAndFamily; (void)attempts; (void)kind; (void)totalTime; (void)idleTime; (void)handle;
    return 0;
}
extern "C" void RegisterMessagePump(void (*pump)(void)) { g_messagePump = pump; }
extern "C" void UnregisterMessagePump(void) { g_messagePump = nullptr; }
