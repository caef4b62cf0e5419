// A record download's window: what its stream is to bring and where the bytes go. One
// per port slot, owned by the slot's channel; the download operation arms it, the engine
// reads it to time the stream, and the engine hands it to the reply handlers, which place
// each verified logger data line through it into the file. Nothing else reaches it.
#ifndef ZENTRAV_REPLIES_DOWNLOAD_H
#define ZENTRAV_REPLIES_DOWNLOAD_H

#include <cstdint>
#include <cstdio>

#include "ZentravComm.h"

struct DownloadWindow {
    // The open destination file; null when no download runs. Without `armed` the lines'
    // bytes are appended in arrival order, unchecked.
    FILE *file;
    bool armed;            // a download runs its stream on this slot
    bool broken;           // a line was lost: the rest of this stream cannot be placed
    bool accepted;         // this stream has given at least one verified line
    bool failed;           // the file did not take a write
    bool repair;           // this stream repeats a range (lines of the last one may lead)
    uint32_t firstAddress; // device address of file position 0
    uint32_t position;     // next file position; every byte before it is verified
    uint32_t requestStart; // file position this stream was asked from
    uint32_t end;          // file position after the last byte wanted
    uint32_t total;        // the announced length: progress is counted against it
    uint32_t limitMs;      // the stream exchange ends after this long in any case
    uint32_t repaired;     // verified lines placed by a stream that repeats a range
    uint32_t skipped;      // whole lines that answered no stream of this download
    int systemError;       // errno of the write the file did not take
};

// The host's progress callback; it lives with the slot tables of the link layer, which
// registers it.
extern ProgressCallback g_progressCallback;
// Reports progress of an operation on a slot: to the library's callback and to the slot's
// own (with its context). Defined by the link layer, which registers both.
void ReportSlotProgress(int slot, int percent);

#endif
