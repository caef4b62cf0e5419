// Where the logger data handler puts a record download: the slot's open download file and
// the host's progress callback. Both live with the slot tables of the link layer, which
// opens the file and registers the callback; the handlers only use them.
#ifndef ZENTRAV_REPLIES_DOWNLOAD_H
#define ZENTRAV_REPLIES_DOWNLOAD_H

#include <cstdio>

#include "ZentravComm.h"

extern ProgressCallback g_progressCallback;
// The download file of `slot` when `record` is that slot's record, else null (also for a
// record that is not one of the slot records).
FILE *DownloadFileOf(int slot, const DeviceInfoRecord *record);

#endif
