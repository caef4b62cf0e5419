// Command sentences, checksums and the exchange engine.
#ifndef ZENTRAV_UPDATEFILECOMMON_H
#define ZENTRAV_UPDATEFILECOMMON_H

#include "link/portchannel.h"
#include "support/nmeachecksum.h"

// Looks for a line feed among the unconsumed bytes of the slot; sets lineLength.
bool FindLineEnd(int slot);

// Reply kinds (bit masks).
enum : int {
    kKindEcho1 = 0x0001,
    kKindEcho2 = 0x0002,
    kKindEcho4 = 0x0004,
    kKindEcho8 = 0x0008,
    kKindEcho10 = 0x0010,
    kKindChecked20 = 0x0020,
    kKindAck40 = 0x0040,
    kKindDrain = 0x0080,
    kKindAck100 = 0x0100,
    kKindListen = 0x0200,
    kKindValidFix = 0x0400,
    kKindByteCount = 0x2000,
    kKindChecked4000 = 0x4000,
    kKindStream = 0x8000,
    kKindSentenceMask = 0xC060,
    kKindPurgeAndSucceed = 0x0102,
};

int ReadReply(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
              ZentravPortHandle handle);
int RunMatcher(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
               ZentravPortHandle handle);
int CutSentences(int portAndFamily, int attempts, int kind, unsigned totalTime, unsigned idleTime,
                 ZentravPortHandle handle);
int CutCheckedSentences(int portAndFamily, int attempts, int kind, unsigned totalTime,
                        unsigned idleTime, ZentravPortHandle handle);
int DispatchSentence(int slot, int family, int kind, const char *sentence, int length,
                     DeviceInfoRecord *record);
int CompareEcho(int slot, int family);

#endif
