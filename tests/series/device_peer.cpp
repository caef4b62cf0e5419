#include "device_peer.h"

#include <chrono>
#include <cstdio>
#include <thread>

std::string Sentence(const std::string &body) {
    unsigned checksum = 0;
    for (char c : body)
        checksum ^= static_cast<unsigned char>(c);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return "$" + body + tail;
}

std::string Hex(const std::string &bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X",
                 static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

static uint32_t ReadLittleEndian32(const std::string &bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

bool ReceivePacket(PtyPeer &peer, Packet &packet, int timeoutMs) {
    std::string head = peer.receive(9, timeoutMs);
    if (head.size() != 9)
        return false;
    packet = Packet{};
    packet.command = static_cast<uint8_t>(head[0]);
    packet.address = ReadLittleEndian32(head, 1);
    packet.length = ReadLittleEndian32(head, 5);
    packet.raw = head;
    if (packet.command == 0xA1 && packet.length > 0) {
        packet.data = peer.receive(packet.length, timeoutMs);
        packet.raw += packet.data;
        if (packet.data.size() != packet.length)
            return false;
    }
    return true;
}

void FlashImage::write(uint32_t address, const std::string &data) {
    for (size_t i = 0; i < data.size(); ++i)
        bytes_[address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(data[i]);
}

std::string FlashImage::read(uint32_t address, uint32_t length) const {
    std::string out(length, '\xFF');
    for (uint32_t i = 0; i < length; ++i) {
        auto found = bytes_.find(address + i);
        if (found != bytes_.end())
            out[i] = static_cast<char>(found->second);
    }
    return out;
}

bool FlashImage::written(uint32_t address) const {
    return bytes_.count(address) != 0;
}

size_t FlashImage::size() const {
    return bytes_.size();
}

void ServeBootLoader(PtyPeer &peer, BootLoaderLog &log, const BootLoaderOptions &options) {
    while (!peer.stopRequested()) {
        Packet packet;
        if (!ReceivePacket(peer, packet, options.idleMs))
            return;
        log.packets.push_back(packet);
        if (log.packets.size() > options.silentFrom || log.packets.size() == options.silentAt + 1)
            continue;
        if (packet.command == 0xA1)
            log.image.write(packet.address, packet.data);
        if (packet.command == 0xA5) {
            std::string data;
            if (options.useReadReply)
                data = options.readReply;
            else if (options.sendImageOnRead)
                data = log.image.read(packet.address, packet.length);
            const std::string echo = options.readEcho.empty() ? packet.raw : options.readEcho;
            if (options.readEchoWithData) {
                peer.send(echo + data);
            } else {
                peer.send(echo);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (!data.empty())
                    peer.send(data);
            }
            continue;
        }
        peer.send(packet.raw);
        if (packet.command == 0xA8 && packet.address == 0x08001400) {
            log.jumpedToApplication = true;
            return;
        }
    }
}

std::string ServeHandshake(PtyPeer &peer, bool echoSessionStart) {
    std::string sessionStart = peer.receiveLine(5000);
    if (echoSessionStart)
        peer.send(sessionStart);
    std::string start = peer.receive(4, 5000);
    if (start == Bytes({0xA0, 0x0A, 0x50, 0x05}))
        peer.send(Bytes({0x5F, 0xF5, 0xAF, 0xFA}));
    return sessionStart;
}
