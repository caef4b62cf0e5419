// The simulator's one pseudo-random source, xorshift32: a seed gives the same rounds and
// the same line noise on every run and every system.
#ifndef ZENTRAV_SIM_RANDOM_H
#define ZENTRAV_SIM_RANDOM_H

#include <cstdint>

namespace sim {

class XorShift32 {
  public:
    // The offset keeps two users of one seed on streams of their own. A zero state would
    // stay zero for ever.
    XorShift32(unsigned seed, uint32_t offset) : state_(seed * 2654435761u + offset) {
        if (state_ == 0)
            state_ = 1;
    }
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    uint32_t state_;
};

// The golfer's numbers: whole numbers in a range and fractions of one.
class Random {
  public:
    explicit Random(unsigned seed) : bits_(seed, 0x9E3779B9u) {}
    uint32_t next() { return bits_.next(); }
    int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }
    double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }

  private:
    XorShift32 bits_;
};

} // namespace sim

#endif
