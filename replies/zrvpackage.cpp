// $PZRV replies. (stub: replies)
#include "replies/replies.h"

int ParseZrvSentence(int, int, const char *, int, DeviceInfoRecord *) { return 0; }
