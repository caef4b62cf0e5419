// The library's port slot and device family that the tool works on, and its line rate.
#ifndef ZENTRAV_PORT_SLOT_H
#define ZENTRAV_PORT_SLOT_H

namespace zentrav {

// The tool always works on port slot 0 with the M22 family.
constexpr int kSlot = 0;
constexpr int kFamily = 0;
constexpr int kDefaultBaud = 115200;

} // namespace zentrav

#endif
