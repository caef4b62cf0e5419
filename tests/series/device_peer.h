// A scripted M22-series device on a pseudo-terminal, for the operation tests: the
// sentence side (application) and the packet side (boot loader), with the exact bytes
// the host sent kept for the test to check.
#ifndef ZENTRAV_TESTS_SERIES_DEVICE_PEER_H
#define ZENTRAV_TESTS_SERIES_DEVICE_PEER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZentravComm.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/pty_peer.h"
#include "support/scratch.h"

// "$" body "*" checksum CR LF, as the device frames a reply.
std::string Sentence(const std::string &body);
// Bytes as text: "A8 00 14 ...".
std::string Hex(const std::string &bytes);
using zentrav_test::Bytes;
using zentrav_test::ByteSum;
using zentrav_test::HexText;
using zentrav_test::Le32;
using zentrav_test::RandomBytes;

// Opens the slave side of the peer through the library, as a host would. Inline: the
// peer library links before the library under test.
inline ZentravPortHandle OpenHostPort(const PtyPeer &peer) {
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    if (ComportWrapConnectPath(peer.slavePath().c_str(), 115200, false, &handle) != API_SUCCESS)
        return ZENTRAV_INVALID_HANDLE;
    return handle;
}

// One boot-loader packet as the host sent it.
struct Packet {
    uint8_t command = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    std::string data; // 0xA1 only
    std::string raw;  // every byte of the packet
};

// Reads one packet from the host; false when none came whole within timeoutMs.
bool ReceivePacket(PtyPeer &peer, Packet &packet, int timeoutMs);

// The device's memory as the boot loader wrote it, one byte per address. Written by the
// script thread, read by the test after join().
class FlashImage {
  public:
    void write(uint32_t address, const std::string &data);
    // length bytes from address; 0xFF where nothing was written (erased flash).
    std::string read(uint32_t address, uint32_t length) const;
    bool written(uint32_t address) const;
    size_t size() const;

  private:
    std::map<uint32_t, uint8_t> bytes_;
};

// What the boot loader does with packets; runs until a jump to the application address,
// a stop request, or no packet for idleMs.
struct BootLoaderLog {
    std::vector<Packet> packets;
    FlashImage image;
    bool jumpedToApplication = false;
};
struct BootLoaderOptions {
    BootLoaderOptions(int idle = 5000) : idleMs(idle) {}
    int idleMs;
    // Bytes sent after echoing a read request (0xA5); the default sends the image.
    bool sendImageOnRead = true;
    std::string readReply;
    bool useReadReply = false;
    // Stops echoing from this packet on (index into packets), to make a chunk time out.
    size_t silentFrom = SIZE_MAX;
    // Leaves this one packet (index into packets) unechoed and without effect.
    size_t silentAt = SIZE_MAX;
    // The echo of a read request and its data go out in one write, as a USB adapter may
    // hand them over; otherwise the data follows 50 ms after the echo.
    bool readEchoWithData = false;
    // Sent in place of the echo of a read request when not empty.
    std::string readEcho;
};
void ServeBootLoader(PtyPeer &peer, BootLoaderLog &log, const BootLoaderOptions &options = {});

// The host side of the boot-ROM start: the 998 sentence, optionally echoed, then the
// four start bytes answered with their complements. Returns the 998 sentence received.
std::string ServeHandshake(PtyPeer &peer, bool echoSessionStart);

using zentrav_test::FileExists;
using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;
using zentrav_test::WriteFile;

#endif
