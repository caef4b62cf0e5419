// $PMTK replies and the logger replies. (stub: replies)
#include "replies/replies.h"

int ParseMtkSentence(int, int, const char *, int, DeviceInfoRecord *) { return 0; }
int ParseLoggerReply(int, int, const char *, int, DeviceInfoRecord *) { return 0; }
