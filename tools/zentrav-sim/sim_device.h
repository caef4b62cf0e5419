// The simulated M22 device: its application (command sentences), its MediaTek boot ROM
// (the start sequence) and its boot loader and download agent (binary packets).
#ifndef ZENTRAV_SIM_DEVICE_H
#define ZENTRAV_SIM_DEVICE_H

#include "sim_memory.h"
#include "sim_reply.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kInfoAddress = 0x003FB000;
constexpr uint32_t kSettingsAddress = 0x003FE000;
constexpr uint32_t kApplicationAddress = 0x08001400;
constexpr uint32_t kDownloadAgentAddress = 0x20000000;
// Each settings text is kept as its 32-character wire field: text 0 at the settings
// address, text 1 32 bytes above it.
constexpr size_t kSettingsFieldSize = 32;
// Binary packets come from a 1024-byte transmit buffer: 9 bytes of head, the rest data.
constexpr uint32_t kMaxWriteLength = 1015;
constexpr uint32_t kMaxReadLength = 64u << 20;
// The longest command line the application takes; longer ones are dropped.
constexpr size_t kMaxLineLength = 1024;

struct DeviceConfig {
    std::string identity[3] = {"M22", "ZS0000001", "ZENTRAV"};
    std::string release[4] = {"AXN_3.8_3333_16070900", "0001", "ZENTRAV-M22", "1.0"};
    uint32_t bytesPerLine = 256;
    std::string loggerPrefix = "PMTK";
    int eraseStatus = 1;
    double packetTimeoutMs = 1000;
    double bootRomTimeoutMs = 5000;
    // Between the echo of a read request and the data, so that the host sees the echo
    // alone in one read, as it needs to.
    double dataPauseMs = 10;
    // The agent sends the echo of a read request and the first data in one write, as a
    // USB adapter may deliver them.
    bool readEchoWithData = false;
    // A flash cell that does not take what is written: the byte at this address keeps
    // the inverse of each value written to it (--corrupt-flash).
    bool corruptFlash = false;
    uint32_t corruptAddress = 0;
    // Each open of the terminal by a host finds the device still streaming this many
    // logger data lines, one every staleGapMs, for a host before it (--stream-on-open).
    uint32_t staleLines = 0;
    double staleGapMs = 5;
};

class Device {
  public:
    enum class Mode { Application, BootRom, BootLoader, DownloadAgent };

    Device(const DeviceConfig &config, MemoryImage &memory, ReplySink &sink);

    void feed(const uint8_t *bytes, size_t count, double now);
    // Timeouts: an unfinished packet, a boot ROM that got no start sequence.
    void tick(double now);
    double nextTimer() const;
    // As after power-on: the application runs, partial input is forgotten.
    void powerOn();
    // A host opened the terminal: the device is still streaming for the one before it,
    // when so configured. Commands are answered between its lines; a new transfer or
    // leaving the application ends it.
    void hostOpened();

    Mode mode() const { return mode_; }
    static const char *ModeName(Mode mode);

    uint32_t recordLength() const { return recordLength_; }
    void setRecordLength(uint32_t length) { recordLength_ = length; }
    // Output rates of the NMEA sentences as $PMTK314 sets them (GLL, RMC, VTG, GGA, GSA,
    // GSV, ...); 0 is off, n every n-th fix.
    const std::vector<int> &nmeaRates() const { return rates_; }

  private:
    void setMode(Mode mode);
    void feedApplication(uint8_t byte);
    void handleLine();
    void handleSentence(const std::string &raw, const std::string &body);
    void handleZrv(const std::string &raw, const std::vector<std::string> &fields);
    void handleZrv1600(const std::vector<std::string> &fields);
    void handleMtk(const std::vector<std::string> &fields);
    void handleLogger(const std::vector<std::string> &fields, const std::string &prefix);
    void answer(std::vector<std::string> tags, const std::string &body);

    bool feedStartSequence(uint8_t byte);
    void feedLoader(uint8_t byte);
    void runPacket();

    std::string readText(uint32_t address, size_t limit) const;

    const DeviceConfig &config_;
    MemoryImage &memory_;
    ReplySink &sink_;
    Mode mode_ = Mode::Application;
    double now_ = 0;

    std::string line_;
    bool skipping_ = false;
    // Which settings text the next settings write fills: the host writes text 0 then
    // text 1, and the write sentence does not say which.
    int nextSettingsText_ = 0;
    bool settingsWritten_ = false;

    size_t startIndex_ = 0;
    double bootRomSince_ = 0;

    std::vector<uint8_t> packet_;
    double lastPacketByte_ = 0;

    uint32_t recordLength_ = 0;
    std::vector<int> rates_;
};

} // namespace sim

#endif
