// Helpers shared by the steps of the M22-series operations.
#ifndef ZENTRAV_UPDATEFILEM22SERIES_STEPS_H
#define ZENTRAV_UPDATEFILEM22SERIES_STEPS_H

#include <cstring>

#include "link/portchannel.h"

// Standard time limits of one step, in milliseconds.
constexpr unsigned kStepTotalMs = 1500;
constexpr unsigned kStepIdleMs = 1500;

// The slot that the low 16 bits of a port argument select, or -1 when that is not one of
// the 64 slots: the slot indexes fixed tables, so a wrong number must not reach them.
inline int ValidSlotOf(int port) {
    int slot = SlotOf(port);
    return slot >= 0 && slot < kPortSlotCount ? slot : -1;
}

// Every step starts from empty transmit and expected-reply buffers, so that nothing of an
// earlier packet can be sent or matched by mistake.
inline void ClearPacketBuffers(int slot) {
    PortChannel &channel = g_portChannels[slot];
    memset(channel.txBuffer, 0, sizeof channel.txBuffer);
    memset(channel.expectedReply, 0, sizeof channel.expectedReply);
    channel.txLength = 0;
    channel.expectedLength = 0;
}

// One exchange of a step: one attempt, the family beside the slot.
inline int RunStep(int slot, int family, int kind, unsigned totalMs, unsigned idleMs,
                   ZentravPortHandle handle) {
    return WriteToCom(PortAndFamily(slot, family), kOneAttempt, kind, totalMs, idleMs, handle);
}

#endif
