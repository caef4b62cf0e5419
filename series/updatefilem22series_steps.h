// Helpers shared by the steps of the M22-series operations.
#ifndef ZENTRAV_UPDATEFILEM22SERIES_STEPS_H
#define ZENTRAV_UPDATEFILEM22SERIES_STEPS_H

#include <cstring>

#include "link/slotcontrol.h"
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

// The step's reply, for the length of one exchange: sentences that do not answer it are
// skipped and counted.
class AwaitingReply {
  public:
    AwaitingReply(int slot, const AwaitedReply *awaited) : channel_(g_portChannels[slot]) {
        channel_.awaited = awaited;
    }
    ~AwaitingReply() { channel_.awaited = nullptr; }
    AwaitingReply(const AwaitingReply &) = delete;
    AwaitingReply &operator=(const AwaitingReply &) = delete;

  private:
    PortChannel &channel_;
};

// What answers each command sentence of the operations.
constexpr int kLoggerQueryLength = 8;
constexpr AwaitedReply kRecordedLengthReply = {
    kCommandLogger, kLoggerStatus, AwaitedReply::Field::Decimal, kLoggerQueryLength, true};
constexpr AwaitedReply kLoggerDataLine = {kCommandLogger, kLoggerData, AwaitedReply::Field::Any, 0,
                                          true};

// One exchange of a step: one attempt, the family beside the slot; with `awaited`, only
// that reply answers it.
inline int RunStep(int slot, int family, int kind, unsigned totalMs, unsigned idleMs,
                   ZentravPortHandle handle, const AwaitedReply *awaited = nullptr) {
    AwaitingReply awaiting(slot, awaited);
    return WriteToCom(PortAndFamily(slot, family), kOneAttempt, kind, totalMs, idleMs, handle);
}

// Asks for the length of the recorded data; the logger reply handler stores it in the
// slot record's logSize. With more than one attempt a lost or damaged answer is asked for
// again: each attempt gets the step's full time.
inline int QueryRecordedLength(int slot, int family, ZentravPortHandle handle, int attempts = 1) {
    CreateNMEAPkt(slot, "$PZRV%03d,%d,%d*", kCommandLogger, kLoggerQuery, kLoggerQueryLength);
    // The engine starts a further attempt only while the total time lasts, and each
    // unanswered attempt takes the idle time.
    unsigned totalMs = kStepTotalMs + static_cast<unsigned>(attempts - 1) * kStepIdleMs;
    AwaitingReply awaiting(slot, &kRecordedLengthReply);
    return WriteToCom(PortAndFamily(slot, family), ZentravAttempts(attempts), kKindChecked, totalMs,
                      kStepIdleMs, handle);
}

// As WriteFlashChunks, with the bytes already in memory: exactly the `total` bytes at
// `bytes` are sent, so what was checked before the write is what the device gets.
int WriteFlashBytes(int port, ZentravPortHandle handle, const uint8_t *bytes, int family,
                    int8_t kind, uint32_t address, int32_t total);

#endif
