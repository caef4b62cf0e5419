// Command sentences, checksums and the exchange engine.
#ifndef ZENTRAV_UPDATEFILECOMMON_H
#define ZENTRAV_UPDATEFILECOMMON_H

#include "link/portchannel.h"
#include "support/nmeachecksum.h"

// Looks for a line feed among the unconsumed bytes of the slot; sets lineLength.
bool FindLineEnd(int slot);

// Reply kinds, named by their rule; the values, and which bits behave alike, are those
// of the public header.
enum : int {
    kKindCheckedFirst = ZENTRAV_KIND_CHECKED_FIRST,
    kKindStream = ZENTRAV_KIND_STREAM,
    kKindEcho = ZENTRAV_KIND_ECHO,
    kKindEchoThenPurge = ZENTRAV_KIND_ECHO_THEN_PURGE,
    kKindEchoB = ZENTRAV_KIND_ECHO_B,
    kKindEchoC = ZENTRAV_KIND_ECHO_C,
    kKindEchoD = ZENTRAV_KIND_ECHO_D,
    kKindChecked = ZENTRAV_KIND_CHECKED,
    kKindAckOnly = ZENTRAV_KIND_ACK_ONLY,
    kKindDrain = ZENTRAV_KIND_DRAIN,
    kKindAckThenPurge = ZENTRAV_KIND_ACK_THEN_PURGE,
    kKindValidFix = ZENTRAV_KIND_VALID_FIX,
    kKindByteCount = ZENTRAV_KIND_BYTE_COUNT,
    kKindListen = ZENTRAV_KIND_LISTEN,
    kKindPurgeMask = ZENTRAV_KIND_PURGE_MASK,
    kKindSentenceMask = ZENTRAV_KIND_SENTENCE_MASK,
};

// What answers a device operation's command: a $PZRV sentence (for the logger's replies
// also a $PMTK one) of this command number whose next fields are these.
struct AwaitedReply {
    enum class Field : uint8_t { Any, Decimal, Hexadecimal };
    int command;
    int subCommand;   // decimal; -1 takes any
    Field thirdField; // the field after the sub-command: an item, an address
    uint32_t third;
    bool eitherPrefix;
};
bool AnswersAwaited(const AwaitedReply &awaited, const char *sentence, uint32_t length);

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
