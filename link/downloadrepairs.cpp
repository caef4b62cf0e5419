#include "link/downloadrepairs.h"

namespace {
uint32_t g_repairedLines[kPortSlotCount];
}

void ResetRepairedLines(int slot) {
    if (slot >= 0 && slot < kPortSlotCount)
        g_repairedLines[slot] = 0;
}

void NoteRepairedLine(const DownloadWindow &window) {
    long slot = &window - g_downloadWindows;
    if (slot >= 0 && slot < kPortSlotCount)
        ++g_repairedLines[slot];
}

uint32_t RepairedLines(int slot) {
    return slot >= 0 && slot < kPortSlotCount ? g_repairedLines[slot] : 0;
}
