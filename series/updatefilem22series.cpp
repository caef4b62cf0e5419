// M22-series operations. (stub: series)
#include "series/updatefilem22series.h"

extern "C" {
int AskDevInfoM22Series(int, ZentravPortHandle, int, DeviceInfoRecord *) { return 0; }
int DonwloadDevRecordM22Zentrav(int, ZentravPortHandle, int, const char *) { return 0; }
int SetDlda(int, ZentravPortHandle, int, const char *) { return 0; }
int JumpToAddrM22Series(int, ZentravPortHandle *, uint32_t, int, int) { return 0; }
}
