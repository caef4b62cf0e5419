// The data lines a record download got only by asking the device again, per slot, for
// the host to report (DownloadRepairedLinesM22Zentrav).
#ifndef ZENTRAV_LINK_DOWNLOADREPAIRS_H
#define ZENTRAV_LINK_DOWNLOADREPAIRS_H

#include <cstdint>

#include "link/portchannel.h"

// A download starts its count afresh.
void ResetRepairedLines(int slot);
// A verified line placed by a stream that repeats a range: `window` is the slot's.
void NoteRepairedLine(const DownloadWindow &window);
uint32_t RepairedLines(int slot);

#endif
