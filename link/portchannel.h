// Per-slot transfer state and the library-wide values shared by the exchange engine,
// the reply handlers and the device operations.
#ifndef ZENTRAV_PORTCHANNEL_H
#define ZENTRAV_PORTCHANNEL_H

#include <cstdint>
#include <cstdio>

#include "ZentravComm.h"
#include "platform/platform.h"
#include "replies/replies_download.h"

constexpr int kPortSlotCount = ZENTRAV_PORT_SLOT_COUNT;
constexpr uint32_t kTxBufferSize = 1024;
constexpr uint32_t kRxBufferSize = 32768;
constexpr uint32_t kLineBufferSize = 16384;
constexpr uint32_t kExpectedReplySize = 1024;

struct PortChannel {
    uint8_t txBuffer[kTxBufferSize];
    uint8_t rxBuffer[kRxBufferSize];
    char lineBuffer[kLineBufferSize];
    uint8_t expectedReply[kExpectedReplySize];
    int32_t txLength;
    uint32_t rxCount;
    int32_t lineLength;
    int32_t expectedLength;
    uint32_t lastActivity;
    int32_t rxOffset;
    PlatformPortState portState; // the platform layer's, passed to its exchange calls
    // rxBuffer is zero from here on: what an attempt clears before it starts.
    uint32_t rxFilled;
    // The port reported its device gone during the current operation (WatchingPort).
    bool portGone;
    // The record download that runs on this slot, if any: armed by the download
    // operation, handed by the engine to the reply handlers that fill it.
    DownloadWindow download;
    // Data lines the last record download on this slot got only by asking again.
    uint32_t repairedLines;
    // The line rate of the port last used on this slot, and the handle and the count of
    // rate notes it was looked up at (LineRateOf of the slot).
    ZentravPortHandle rateHandle;
    uint32_t rateNotes;
    uint32_t lineRate;
    // What answers the command of the device operation's current step; null for a host's
    // own exchange, which takes whatever its reply kind takes.
    const struct AwaitedReply *awaited;
};

extern PortChannel g_portChannels[kPortSlotCount];
extern DeviceInfoRecord g_deviceInfo[kPortSlotCount];
extern void (*g_messagePump)(void);
// Chunk size of flash writes per device family.
extern const int flashChunkSize[1];

// The device operations of the series still name the channel of their slot.
inline uint32_t PlatformWrite(ZentravPortHandle handle, PortChannel *channel, const void *data,
                              uint32_t length) {
    return PlatformWrite(handle, &channel->portState, data, length);
}
inline uint32_t PlatformQueuedBytes(ZentravPortHandle handle, PortChannel *) {
    return PlatformQueuedBytes(handle);
}
// Notes bytes put into the channel's rxBuffer (any other buffer is left alone), so that
// clearing it for the next attempt touches only what was filled.
inline void NoteReceived(PortChannel *channel, const void *buffer, uint32_t count) {
    uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
    uintptr_t start = reinterpret_cast<uintptr_t>(channel->rxBuffer);
    if (count == 0 || at < start || at >= start + kRxBufferSize)
        return;
    uintptr_t end = at - start + count;
    uint32_t filled = end > kRxBufferSize ? kRxBufferSize : static_cast<uint32_t>(end);
    if (filled > channel->rxFilled)
        channel->rxFilled = filled;
}

inline uint32_t PlatformRead(ZentravPortHandle handle, PortChannel *channel, void *buffer,
                             uint32_t count) {
    // All that the read was given counts: a failed read may still have written into it.
    NoteReceived(channel, buffer, count);
    return PlatformRead(handle, &channel->portState, buffer, count);
}
inline uint32_t PlatformReadQueued(ZentravPortHandle handle, PortChannel *channel, void *buffer,
                                   uint32_t room) {
    uint32_t given = 0;
    uint32_t got = PlatformReadQueued(handle, &channel->portState, buffer, room, &given);
    NoteReceived(channel, buffer, given);
    return got;
}
inline void PlatformFlush(ZentravPortHandle handle, PortChannel *channel) {
    PlatformFlush(handle, &channel->portState);
}

// --- Line rate -------------------------------------------------------------------------
// The fixed time limits of the exchanges were set for a line of 115 200 baud, where the
// bytes of a command and its reply take a few milliseconds. On a slower line each limit
// that covers bytes on the wire gets the time those bytes take beyond that, at ten bit
// times a byte (8N1).
constexpr uint32_t kReferenceBaud = 115200;

// The rate Connect or SetBaudRate set on an open port (the driver's, for a port opened
// otherwise; kReferenceBaud when it cannot be told). Any thread.
uint32_t LineRateOf(ZentravPortHandle handle);
// Notes the rate of an open port, or forgets the port (rate 0) when it closes.
void NoteLineRate(ZentravPortHandle handle, uint32_t rate);
// How many notes have been made so far; a slot's looked-up rate stays good while it holds.
uint32_t LineRateNotes();

// What `bytes` take on a line of `rate` beyond what they take at kReferenceBaud, in
// milliseconds (0 at that rate and faster).
inline uint32_t SlowLineMs(uint64_t bytes, uint32_t rate) {
    if (rate == 0 || rate >= kReferenceBaud)
        return 0;
    uint64_t slow = (bytes * 10u * 1000u + rate - 1) / rate;
    uint64_t reference = bytes * 10u * 1000u / kReferenceBaud;
    uint64_t extra = slow - reference;
    return extra > UINT32_MAX / 2 ? UINT32_MAX / 2 : static_cast<uint32_t>(extra);
}

// LineRateOf for the port a slot runs an exchange on, kept with the slot: an exchange
// looks the rate up again only when the slot's port or some port's rate has changed.
inline uint32_t SlotLineRate(PortChannel &channel, ZentravPortHandle handle) {
    uint32_t notes = LineRateNotes();
    if (channel.lineRate == 0 || channel.rateHandle != handle || channel.rateNotes != notes) {
        channel.lineRate = LineRateOf(handle);
        channel.rateHandle = handle;
        channel.rateNotes = notes;
    }
    return channel.lineRate;
}

// Notes a hang-up seen outside the engine (the raw loops of the flash read). True when
// the port reported its device gone.
bool NoteIfGone(ZentravPortHandle handle, PortChannel &channel);

// The slot and family carried in the first argument of an exchange.
inline int SlotOf(int portAndFamily) {
    return static_cast<int16_t>(portAndFamily & 0xFFFF);
}
inline int FamilyOf(int portAndFamily) {
    return static_cast<int16_t>((portAndFamily >> 16) & 0xFFFF);
}
inline int PortAndFamily(int slot, int family) {
    return ZentravPortAndFamily(slot, family);
}
constexpr int kOneAttempt = 0x10000; // ZentravAttempts(1)

// Slot numbers index fixed tables, so a number outside them must never reach one.
inline bool IsValidSlot(int slot) {
    return slot >= 0 && slot < kPortSlotCount;
}
// The slot that the low 16 bits of a port argument select, or -1 when that is not one of
// the 64 slots.
inline int ValidSlotOf(int port) {
    return IsValidSlot(SlotOf(port)) ? SlotOf(port) : -1;
}

#endif
