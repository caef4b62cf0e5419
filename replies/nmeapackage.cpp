// Standard NMEA sentences. (stub: replies)
#include "replies/replies.h"

int ParseStandardSentence(int, int, int, const char *, int, DeviceInfoRecord *) { return 0; }
