// The packet buffers of a port slot as byte strings: what the builders left to send and
// the reply they made the exchange wait for. For tests of internals only (the slots are
// reached through the static copy of the library).
#ifndef ZENTRAV_TESTS_SLOT_BUFFERS_H
#define ZENTRAV_TESTS_SLOT_BUFFERS_H

#include <string>

#include "link/portchannel.h"

inline std::string TxBytes(int slot) {
    const PortChannel &channel = g_portChannels[slot];
    return std::string(reinterpret_cast<const char *>(channel.txBuffer),
                       static_cast<size_t>(channel.txLength));
}

inline std::string ExpectedBytes(int slot) {
    const PortChannel &channel = g_portChannels[slot];
    return std::string(reinterpret_cast<const char *>(channel.expectedReply),
                       static_cast<size_t>(channel.expectedLength));
}

#endif
