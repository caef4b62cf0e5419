// Helpers shared by the steps of the M22-series operations.
#ifndef ZENTRAV_UPDATEFILEM22SERIES_STEPS_H
#define ZENTRAV_UPDATEFILEM22SERIES_STEPS_H

#include <cstring>

#include "link/updatefilecommon.h"
#include "replies/commands.h"

// Standard time limits of one step, in milliseconds.
constexpr unsigned kStepTotalMs = 1500;
constexpr unsigned kStepIdleMs = 1500;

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

// Asks for the length of the recorded data; the logger reply handler stores it in the
// slot record's logSize. With more than one attempt a lost or damaged answer is asked for
// again: each attempt gets the step's full time.
inline int QueryRecordedLength(int slot, int family, ZentravPortHandle handle, int attempts = 1) {
    constexpr int kLoggerQueryLength = 8;
    CreateNMEAPkt(slot, "$PZRV%03d,%d,%d*", kCommandLogger, kLoggerQuery, kLoggerQueryLength);
    // The engine starts a further attempt only while the total time lasts, and each
    // unanswered attempt takes the idle time.
    unsigned totalMs = kStepTotalMs + static_cast<unsigned>(attempts - 1) * kStepIdleMs;
    return WriteToCom(PortAndFamily(slot, family), ZentravAttempts(attempts), kKindChecked, totalMs,
                      kStepIdleMs, handle);
}

// As WriteFlashChunks, with the bytes already in memory: exactly the `total` bytes at
// `bytes` are sent, so what was checked before the write is what the device gets.
int WriteFlashBytes(int port, ZentravPortHandle handle, const uint8_t *bytes, int family,
                    int8_t kind, uint32_t address, int32_t total);

#endif
