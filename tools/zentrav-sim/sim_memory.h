// The device's memory as one 32-bit address space of 4 KB pages: flash, the record area,
// the settings and information sectors, and the RAM the download agent is loaded into.
// Pages nobody wrote read as 0xFF, like erased flash.
#ifndef ZENTRAV_SIM_MEMORY_H
#define ZENTRAV_SIM_MEMORY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class MemoryImage {
  public:
    static constexpr uint32_t kPageSize = 4096;
    // 64 MiB of written pages; a host that writes more gets its packets echoed but the
    // bytes beyond the budget are not kept (a real part would have run out of flash).
    static constexpr size_t kMaxPages = 16384;

    void read(uint32_t address, uint8_t *out, size_t count) const;
    // False when some bytes were not kept (page budget).
    bool write(uint32_t address, const uint8_t *bytes, size_t count);
    // Sets the 4 KB sector that holds address to 0xFF.
    void eraseSector(uint32_t address);
    // The sectors erased since the last call, by start address.
    std::vector<uint32_t> takeErased();

    // The state folder keeps one file per page: DIR/memory/AAAAAAAA.bin (page address).
    bool load(const std::string &dir, std::string &error);
    // Writes the pages changed since the last save.
    bool save(const std::string &dir, std::string &error);
    bool dirty() const { return !dirty_.empty(); }

  private:
    using Page = std::array<uint8_t, kPageSize>;
    Page *pageFor(uint32_t pageAddress);
    std::map<uint32_t, Page> pages_;
    std::set<uint32_t> dirty_;
    std::vector<uint32_t> erased_;
};

// The recorded length after the sector at `sector` was erased: the records end where the
// erase began when it falls inside them (erasing the first sector of the record area
// leaves no records); unchanged otherwise.
uint32_t RecordedLengthAfterErase(uint32_t length, uint32_t areaStart, uint32_t sector);

} // namespace sim

#endif
