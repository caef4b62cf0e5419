// The exchange engine: send the slot's packet, collect the reply bytes and decide by the
// reply rule of the kind when the awaited answer has come.
#include <cstdint>
#include <cstring>

#include "link/slotcontrol.h"
#include "link/updatefilecommon.h"
#include "replies/replies.h"
#include "support/gettoken.h"

namespace {

// One turn of the receive loop waits at most this long, so that the host's message pump
// runs at least this often while the engine waits (the device itself allows up to
// 200 ms per wait; a UI thread does not).
constexpr uint32_t kTurnWaitMs = 20;
// The drain rule lets a device finish whatever it was sending (a long NMEA burst after a
// mode change) before the bytes are thrown away.
constexpr uint32_t kDrainPauseMs = 2000;
// lineBuffer keeps one byte for the terminating zero.
constexpr uint32_t kLineCapacity = kLineBufferSize - 1;
// The reply to a command sentence is one sentence; the device's longest (an information
// text of 127 characters with its framing) stays below this.
constexpr uint32_t kSentenceReplyBytes = 256;

uint32_t Smaller(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

bool HoldsCrLf(const PortChannel &channel) {
    return FindSubstring(channel.rxBuffer, "\r\n", channel.rxCount) != nullptr;
}

// Unconsumed bytes go back to the front so that every rule sees them at rxBuffer[0].
void MoveRemainderToFront(PortChannel &channel) {
    if (channel.rxCount > 0 && channel.rxOffset > 0)
        memmove(channel.rxBuffer, channel.rxBuffer + channel.rxOffset, channel.rxCount);
    channel.rxOffset = 0;
}

int CutLines(int portAndFamily, int kind, bool checked) {
    int slot = SlotOf(portAndFamily);
    int family = FamilyOf(portAndFamily);
    PortChannel &channel = g_portChannels[slot];
    int result = 0;
    while (result != 1 && FindLineEnd(slot)) {
        uint32_t length = static_cast<uint32_t>(channel.lineLength);
        const uint8_t *line = channel.rxBuffer + channel.rxOffset;
        channel.rxCount -= length;
        channel.rxOffset += static_cast<int32_t>(length);
        if (length > kLineCapacity) {
            // No sentence of the device comes near this length, so the line is noise (or
            // a sentence glued to noise) and is dropped whole rather than cut: a cut
            // logger line would put half a record into the download file. A verifying
            // rule reports it like any other line it cannot verify.
            result = checked ? PACKAGE_CHECKSUM_ERROR : 0;
            continue;
        }
        memcpy(channel.lineBuffer, line, length);
        channel.lineBuffer[length] = '\0';
        if (checked && !CheckNMEAChecksum(channel.lineBuffer, static_cast<int>(length))) {
            // The bad line is dropped and the lines already received behind it are cut at
            // once: a USB serial adapter delivers line noise and the reply after it in one
            // read, and waiting for another receive event would fail an exchange whose
            // answer is already here. A later line's result replaces the 34.
            result = PACKAGE_CHECKSUM_ERROR;
            continue;
        }
        // A device operation's step takes only the reply to its own command. A device
        // that is still sending for an earlier host (a download that host left running)
        // or on its own must neither end the step nor write into the record.
        if (channel.awaited != nullptr &&
            !AnswersAwaited(*channel.awaited, channel.lineBuffer, length)) {
            NoteSkippedReply(slot);
            continue;
        }
        result = DispatchSentence(slot, family, kind, channel.lineBuffer, static_cast<int>(length),
                                  &g_deviceInfo[slot]);
        if (kind & kKindAckOnly)
            result = result == 3 ? 1 : 0;
    }
    MoveRemainderToFront(channel);
    return result;
}

// --- Reply rules ---------------------------------------------------------------------------
// Each takes the arguments of the exchange, like the matcher that selects it.

int RuleCheckedSentences(int portAndFamily, int attempts, int kind, unsigned totalTime,
                         unsigned idleTime, ZentravPortHandle handle) {
    if (!HoldsCrLf(g_portChannels[SlotOf(portAndFamily)]))
        return 0;
    return CutCheckedSentences(portAndFamily, attempts, kind, totalTime, idleTime, handle);
}

int RuleSentences(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
                  ZentravPortHandle handle) {
    int slot = SlotOf(portAndFamily);
    if (!HoldsCrLf(g_portChannels[slot]))
        return 0;
    // A record download writes what its lines carry: a line that fails its checksum must
    // not reach the handler.
    if (kind == kKindStream && g_portChannels[slot].download.armed)
        return CutCheckedSentences(portAndFamily, attempts, kind, totalTime, idleTime, handle);
    return CutSentences(portAndFamily, attempts, kind, totalTime, idleTime, handle);
}

int RuleEcho(int portAndFamily, int, int, unsigned, unsigned, ZentravPortHandle) {
    const PortChannel &channel = g_portChannels[SlotOf(portAndFamily)];
    // Only a read that brings the count to exactly the expected length can match: an
    // echo with trailing bytes in the same read is not taken.
    if (channel.expectedLength < 0 ||
        channel.rxCount != static_cast<uint32_t>(channel.expectedLength))
        return 0;
    return CompareEcho(SlotOf(portAndFamily), FamilyOf(portAndFamily));
}

int RuleDrain(int portAndFamily, int, int, unsigned, unsigned, ZentravPortHandle) {
    int slot = SlotOf(portAndFamily);
    if (!PauseUnlessCancelled(slot, kDrainPauseMs))
        return OPERATION_CANCELLED;
    g_portChannels[slot].rxCount = 0;
    return 1;
}

int RuleAcknowledgement(int portAndFamily, int attempts, int kind, unsigned totalTime,
                        unsigned idleTime, ZentravPortHandle handle) {
    if (!HoldsCrLf(g_portChannels[SlotOf(portAndFamily)]))
        return 0;
    int result = CutCheckedSentences(portAndFamily, attempts, kind, totalTime, idleTime, handle);
    return result == 3 ? 1 : result;
}

int RuleValidFix(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
                 ZentravPortHandle handle) {
    int slot = SlotOf(portAndFamily);
    // Only the standard parsers fill the fix fields, and they see sentences only when
    // the kind listens.
    if (!(kind & kKindListen) || !HoldsCrLf(g_portChannels[slot]))
        return 0;
    CutCheckedSentences(portAndFamily, attempts, kind, totalTime, idleTime, handle);
    const DeviceInfoRecord &record = g_deviceInfo[slot];
    return record.nmeaKind == ZENTRAV_NMEA_KIND_RMC && record.rmc.rmcStatus == 'A' ? 1 : 0;
}

int RuleByteCount(int portAndFamily, int, int, unsigned, unsigned, ZentravPortHandle) {
    const PortChannel &channel = g_portChannels[SlotOf(portAndFamily)];
    return channel.expectedLength >= 0 &&
                   channel.rxCount == static_cast<uint32_t>(channel.expectedLength)
               ? 1
               : 0;
}

using ReplyRuleFunction = int (*)(int portAndFamily, int attempts, int kind, unsigned totalTime,
                                  unsigned idleTime, ZentravPortHandle handle);

struct ReplyRule {
    int bit;
    ReplyRuleFunction match;
    bool cutsSentences; // consumes whole lines from rxBuffer
};

// The first bit of this table that is set in a kind selects its rule; the order is part
// of the protocol (hosts combine bits and rely on which one wins). Bits that share a rule
// differ only in their place here (the public header says which, and why the library's
// steps use the ones they do).
constexpr ReplyRule kReplyRules[] = {
    {kKindCheckedFirst, RuleCheckedSentences, true},
    {kKindStream, RuleSentences, true},
    {kKindEcho, RuleEcho, false},
    {kKindEchoThenPurge, RuleEcho, false},
    {kKindEchoB, RuleEcho, false},
    {kKindEchoC, RuleEcho, false},
    {kKindEchoD, RuleEcho, false},
    {kKindChecked, RuleCheckedSentences, true},
    {kKindAckOnly, RuleCheckedSentences, true},
    {kKindDrain, RuleDrain, false},
    {kKindAckThenPurge, RuleAcknowledgement, true},
    {kKindValidFix, RuleValidFix, true},
    {kKindByteCount, RuleByteCount, false},
};

const ReplyRule *RuleOf(int kind) {
    for (const ReplyRule &rule : kReplyRules)
        if (kind & rule.bit)
            return &rule;
    return nullptr;
}

bool RuleCutsSentences(int kind) {
    const ReplyRule *rule = RuleOf(kind);
    if (rule == nullptr || !rule->cutsSentences)
        return false;
    return rule->bit != kKindValidFix || (kind & kKindListen) != 0;
}

// After a run of a cutting rule a full rxBuffer holds no CR LF at all (any CR LF would
// have let the cutter consume a line), so none of it can ever become a sentence that
// fits lineBuffer. Keeping it would stop all reading until the idle time ends; dropping
// it lets the sentences that follow still be found. The rest of the noise, up to its
// line feed, then arrives as one more line, which fails its checksum or reaches no
// handler.
void DiscardStuckNoise(PortChannel &channel, int kind) {
    if (channel.rxCount >= kRxBufferSize && RuleCutsSentences(kind)) {
        channel.rxCount = 0;
        channel.rxOffset = 0;
    }
}

} // namespace

int RunMatcher(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
               ZentravPortHandle handle) {
    const ReplyRule *rule = RuleOf(kind);
    if (rule == nullptr)
        return 0;
    return rule->match(portAndFamily, attempts, kind, totalTime, idleTime, handle);
}

int CutSentences(int portAndFamily, int, int kind, unsigned, unsigned, ZentravPortHandle) {
    return CutLines(portAndFamily, kind, false);
}

int CutCheckedSentences(int portAndFamily, int, int kind, unsigned, unsigned, ZentravPortHandle) {
    return CutLines(portAndFamily, kind, true);
}

int DispatchSentence(int slot, int family, int kind, const char *sentence, int length,
                     DeviceInfoRecord *record) {
    if (sentence == nullptr || length <= 0)
        return 0;
    // The slot's download goes with the slot's own record only: a host's copy or a record
    // of its own never writes into the slot's file.
    DownloadWindow *download = IsValidSlot(slot) && record == &g_deviceInfo[slot]
                                   ? &g_portChannels[slot].download
                                   : nullptr;
    bool prefixed = length >= 5;
    if (prefixed && (kind & kKindSentenceMask) && memcmp(sentence, "$PMTK", 5) == 0)
        return ParseMtkSentence(slot, family, sentence, length, record, download);
    if (prefixed && (kind & kKindSentenceMask) && memcmp(sentence, "$PZRV", 5) == 0)
        return ParseZrvSentence(slot, family, sentence, length, record, download);
    if (kind & kKindListen)
        return ParseStandardSentence(slot, family, kind, sentence, length, record);
    return 0;
}

int CompareEcho(int slot, int family) {
    if (family != 0 || !IsValidSlot(slot))
        return 0;
    const PortChannel &channel = g_portChannels[slot];
    if (channel.expectedLength <= 0)
        return 1;
    size_t count = Smaller(static_cast<uint32_t>(channel.expectedLength), kExpectedReplySize);
    // Every byte counts, zero bytes and those behind them too: a packet's address and
    // length fields nearly always hold a zero byte, and a comparison that stopped there
    // would take an echo of damaged flash data for the acknowledgement of good data.
    return memcmp(channel.expectedReply, channel.rxBuffer, count) == 0 ? 1 : 0;
}

namespace {

// The time limits of one attempt: the idle time since the device last sent (the slot's
// lastActivity), the attempt's own limit, and the slice one turn of the receive loop may
// wait. All differences are taken unsigned, so the tick's wrap-around changes nothing.
class AttemptClock {
  public:
    // Starts at the slot's lastActivity. An unbounded attempt (a stream) has no limit of
    // its own: it ends only when the line falls idle.
    AttemptClock(uint32_t &lastActivity, uint32_t limit, bool bounded)
        : lastActivity_(lastActivity), start_(lastActivity), limit_(limit), bounded_(bounded) {}

    // Begins a turn: false once the line has been idle for `idle` ms or the attempt's
    // limit has passed; otherwise the turn may wait up to slice() ms. The first turn
    // starts with the attempt (an exchange's answer usually comes in it, and every read of
    // the clock costs as much as a tenth of the exchange's own work).
    bool StartTurn(uint32_t idle) {
        turnStart_ = firstTurn_ ? start_ : PlatformTick();
        firstTurn_ = false;
        uint32_t idleElapsed = turnStart_ - lastActivity_;
        if (idleElapsed >= idle)
            return false;
        slice_ = Smaller(kTurnWaitMs, idle - idleElapsed);
        if (bounded_) {
            uint32_t attemptElapsed = turnStart_ - start_;
            if (attemptElapsed >= limit_)
                return false;
            slice_ = Smaller(slice_, limit_ - attemptElapsed);
        }
        return true;
    }
    uint32_t slice() const { return slice_; }

    // The device sent something: the idle time starts again.
    void Heard() { lastActivity_ = PlatformTick(); }

    // A turn that brought nothing waits out the rest of its slice instead of spinning.
    void WaitOutSlice() const {
        uint32_t spent = PlatformTick() - turnStart_;
        if (spent < slice_)
            PlatformSleep(slice_ - spent);
    }

  private:
    uint32_t &lastActivity_;
    const uint32_t start_;
    const uint32_t limit_;
    const bool bounded_;
    bool firstTurn_ = true;
    uint32_t turnStart_ = 0;
    uint32_t slice_ = 0;
};

// What one receive step brought: the bytes appended to rxBuffer, and whether the device
// showed itself (new bytes, or more bytes queued than rxBuffer could take before).
struct Received {
    uint32_t count;
    bool fresh;
};

// Reads what the port has queued into the free part of rxBuffer. `unreadQueued` carries
// the bytes left queued when rxBuffer had no room for them: a readiness that persists
// because of them, or a wake-up without bytes, is not the device talking, and must
// neither hold the idle timer off nor make the loop spin. Only a full rxBuffer needs the
// queue's count; otherwise one read takes what waits.
Received ReceiveStep(ZentravPortHandle handle, PortChannel &channel, uint32_t &unreadQueued) {
    if (channel.rxCount < kRxBufferSize) {
        uint32_t room = kRxBufferSize - channel.rxCount;
        uint32_t got = Smaller(
            PlatformReadQueued(handle, &channel, channel.rxBuffer + channel.rxCount, room), room);
        channel.rxCount += got;
        unreadQueued = got == room ? PlatformQueuedBytes(handle) : 0;
        return Received{got, got > 0};
    }
    uint32_t queued = PlatformQueuedBytes(handle);
    Received none{0, queued > unreadQueued};
    unreadQueued = queued;
    return none;
}

// Every attempt starts from an rxBuffer that reads zero throughout (only what the last
// ones filled needs clearing, not all 32 KB each time), and an acknowledgement left from
// an earlier exchange must not answer this one.
void ClearForAttempt(PortChannel &channel, DeviceInfoRecord &record) {
    memset(channel.rxBuffer, 0,
           channel.rxFilled < kRxBufferSize ? channel.rxFilled : kRxBufferSize);
    channel.rxFilled = 0;
    channel.rxCount = 0;
    channel.rxOffset = 0;
    record.ackCommand = 0;
    record.ackSubCommand = 0;
    record.ackFlag = 0;
}

// The bytes an exchange puts on the wire: the packet it sends and the reply it awaits (an
// echo or a count of its exact length, one sentence, or for a stream none beyond what
// its caller's idle time allows for one of its lines).
uint64_t WireBytes(const PortChannel &channel, int kind) {
    uint64_t sent = kind & kKindListen
                        ? 0
                        : static_cast<uint64_t>(
                              Smaller(channel.txLength > 0 ? channel.txLength : 0, kTxBufferSize));
    const ReplyRule *rule = RuleOf(kind);
    uint64_t reply = 0;
    if (rule == nullptr || kind == kKindStream)
        reply = 0;
    else if (rule->cutsSentences)
        reply = kSentenceReplyBytes;
    else if (channel.expectedLength > 0)
        reply = Smaller(static_cast<uint32_t>(channel.expectedLength), kExpectedReplySize);
    return sent + reply;
}

unsigned Plus(unsigned time, uint32_t extra) {
    return time > UINT32_MAX - extra ? UINT32_MAX : time + extra;
}

} // namespace

int ReadReply(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
              ZentravPortHandle handle) {
    int slot = SlotOf(portAndFamily);
    if (!IsValidSlot(slot))
        return 0;
    PortChannel &channel = g_portChannels[slot];
    ClearForAttempt(channel, g_deviceInfo[slot]);

    // A device that keeps talking without giving the awaited answer (the GPS part's
    // position output once a second, line noise) would hold the idle timer off for ever.
    // Such an attempt ends once the total time and one idle time have passed; only a
    // stream, which is over when the device falls silent, runs while it sends. The stream
    // of a record download has a limit of its own, ends at once when a lost line leaves
    // the rest of it useless, and ends with the line that completes it.
    const DownloadWindow &window = channel.download;
    const bool download = kind == kKindStream && window.armed;
    const bool bounded = kind != kKindStream || download;
    uint32_t attemptLimit = totalTime > UINT32_MAX - idleTime ? UINT32_MAX : totalTime + idleTime;
    if (download)
        attemptLimit = window.limitMs;

    int result = 0;
    channel.lastActivity = PlatformTick();
    AttemptClock clock(channel.lastActivity, attemptLimit, bounded);
    bool received = PlatformArmReceive(handle, &channel.portState);
    uint32_t unreadQueued = 0;

    for (;;) {
        // A download's stream is over with its last expected byte: the length is known,
        // and waiting for silence would only delay the host. A lost line ends it too.
        if (download && (window.broken || window.position >= window.end))
            break;
        if (TakeCancel(slot)) {
            result = OPERATION_CANCELLED;
            break;
        }
        if (!clock.StartTurn(idleTime))
            break;
        if (!received)
            received = PlatformWaitReceive(handle, &channel.portState, clock.slice());

        bool fresh = false;
        if (received) {
            Received step = ReceiveStep(handle, channel, unreadQueued);
            fresh = step.fresh;
            if (step.count > 0) {
                result = RunMatcher(portAndFamily, attempts, kind, totalTime, idleTime, handle);
                if (result == OPERATION_CANCELLED)
                    break; // the drain's pause
                if (kind == kKindStream) {
                    while (result == 1 && channel.rxCount > 0)
                        result =
                            RunMatcher(portAndFamily, attempts, kind, totalTime, idleTime, handle);
                } else if (result == 1) {
                    break;
                }
                DiscardStuckNoise(channel, kind);
            }
            if (fresh)
                clock.Heard();
            received = PlatformArmReceive(handle, &channel.portState);
        }

        // A device that went away sends nothing more: waiting out the idle time (or
        // asking it again) would only delay the host's news.
        if (!fresh && NoteIfGone(handle, channel))
            break;

        // A turn that brought bytes goes on to read the rest of them: the wait of the next
        // turn gives the processor up if none are queued, so yielding first would only cost
        // a system call per turn of a stream. The pump runs after every turn.
        if (!fresh)
            PlatformYield();
        ServiceHost(slot);
        if (!fresh)
            clock.WaitOutSlice();
    }

    if (result == OPERATION_CANCELLED)
        return result; // nothing was awaited to the end: no purge-and-succeed
    if (kind & kKindPurgeMask) {
        PlatformPurge(handle);
        result = 1;
    }
    return result;
}

namespace {

int Exchange(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
             ZentravPortHandle handle) {
    int slot = SlotOf(portAndFamily);
    PortChannel &channel = g_portChannels[slot];

    uint32_t start = PlatformTick();
    int16_t allowed = static_cast<int16_t>(static_cast<uint32_t>(attempts) >> 16);
    bool unlimited = allowed < 0;
    uint32_t counter = 0;
    int result = 0;
    // On a slow line the limits grow by the time the exchange's bytes take there.
    const uint32_t slowMs = SlowLineMs(WireBytes(channel, kind), SlotLineRate(channel, handle));
    totalTime = Plus(totalTime, slowMs);
    idleTime = Plus(idleTime, slowMs);
    // The operation around this exchange keeps what an earlier exchange of it saw.
    const bool goneBefore = channel.portGone;
    channel.portGone = false;
    // The first attempt starts with the exchange; the time is read again only after an
    // attempt that did not succeed.
    for (uint32_t elapsed = 0; result != 1 && elapsed < totalTime;
         elapsed = PlatformTick() - start) {
        if (unlimited || counter < static_cast<uint32_t>(allowed)) {
            if (!(kind & kKindListen)) {
                // Results not examined: a failed write shows itself as a missing reply.
                PlatformPurge(handle);
                int32_t length = channel.txLength;
                if (length > static_cast<int32_t>(kTxBufferSize))
                    length = static_cast<int32_t>(kTxBufferSize);
                if (length > 0)
                    PlatformWrite(handle, &channel.portState, channel.txBuffer,
                                  static_cast<uint32_t>(length));
                PlatformFlush(handle, &channel);
                NoteSystemError(slot, PlatformTakeSystemError(&channel.portState));
            }
            result = ReadReply(portAndFamily, attempts, kind, totalTime, idleTime, handle);
            if (channel.portGone || result == OPERATION_CANCELLED)
                break;
            if (!unlimited)
                ++counter;
        } else {
            // Attempts used up: the exchange still lasts the total time, as callers time
            // their next command by it, but without spinning.
            uint32_t spent = PlatformTick() - start;
            if (spent >= totalTime)
                break;
            if (TakeCancel(slot)) {
                result = OPERATION_CANCELLED;
                break;
            }
            PlatformSleep(Smaller(kTurnWaitMs, totalTime - spent));
            PlatformYield();
            ServiceHost(slot);
        }
    }
    if (channel.portGone)
        return ConnectComPort_ERROR;
    channel.portGone = goneBefore;
    return result;
}

} // namespace

extern "C" int WriteToCom(int portAndFamily, int attempts, int kind, unsigned totalTime,
                          unsigned idleTime, ZentravPortHandle handle) {
    int slot = SlotOf(portAndFamily);
    // The slot indexes fixed tables; a number outside them would read and write foreign
    // memory.
    if (!IsValidSlot(slot))
        return API_FAIL;
    return RunOperation(slot, [&] {
        int result = Exchange(portAndFamily, attempts, kind, totalTime, idleTime, handle);
        NoteExchangeResult(slot, result);
        return result;
    });
}

bool NoteIfGone(ZentravPortHandle handle, PortChannel &channel) {
    if (!PlatformPortGone(handle, &channel.portState))
        return false;
    channel.portGone = true;
    ptrdiff_t slot = &channel - g_portChannels;
    if (slot >= 0 && slot < kPortSlotCount)
        NoteSystemError(static_cast<int>(slot), PlatformTakeSystemError(&channel.portState));
    return true;
}

extern "C" void RegisterMessagePump(void (*pump)(void)) {
    g_messagePump = pump;
}
extern "C" void UnregisterMessagePump(void) {
    g_messagePump = nullptr;
}
