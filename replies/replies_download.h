// Where the logger data handler puts a record download: the slot's open download file and
// the host's progress callback. Both live with the slot tables of the link layer, which
// opens the file and registers the callback; the handlers only use them.
#ifndef ZENTRAV_REPLIES_DOWNLOAD_H
#define ZENTRAV_REPLIES_DOWNLOAD_H

#include <cstdio>

#include "ZentravComm.h"

extern ProgressCallback g_progressCallback;
// The download file of the slot that owns `record`, or null (also for a record that is
// not one of the slot records).
FILE *DownloadFileOf(const DeviceInfoRecord *record);

#endif
