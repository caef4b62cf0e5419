// The rounds the simulated device has recorded, as the bytes of its record area.
#ifndef ZENTRAV_SIM_RECORDS_H
#define ZENTRAV_SIM_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr uint32_t kRecordAreaAddress = 0x00400000;
// The record area runs to the end of the 8 MB part; streams never read past it.
constexpr uint32_t kRecordAreaSize = 0x00400000;
constexpr size_t kEntrySize = 24;

// rounds rounds of 18 holes on one course (id 1001, in California), one a day from
// 2024-05-04, teeing off between 08:00 and 09:30 on the course's clock (Pacific time:
// 15:00 to 16:30 UTC in summer time), one entry per stroke where it is played from, each
// with a fix: drives of 180 to 280 m, shorter approaches, putts of a few metres. Then the
// end marker entry (24 bytes 0xFF). The same seed gives the same bytes.
std::vector<uint8_t> GenerateRounds(unsigned rounds, unsigned seed);

// One more round played after the last entry of `records` (entries, then the end marker,
// as GenerateRounds makes them): the round the generator makes for the day after that
// entry (at the earliest on day `nextDay`, which is moved past it), from the same seed, so
// the course is the same. The result is the new area.
std::vector<uint8_t> PlayRound(const std::vector<uint8_t> &records, unsigned seed,
                               unsigned &nextDay);

class MemoryImage;
// The device recorded other rounds of the same length: every byte of the first `length`
// bytes of the record area is complemented.
void ChangeRecords(MemoryImage &memory, uint32_t length);

} // namespace sim

#endif
