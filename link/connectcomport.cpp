// Serial port access. (stub: platform)
#include "ZentravComm.h"

extern "C" {
int ComportWrapEnumComList(unsigned short *, unsigned short *) { return 0; }
int ComportWrapConnect(int, int, bool, ZentravPortHandle *handle) { *handle = ZENTRAV_INVALID_HANDLE; return 17; }
int ComportWrapConnectPath(const char *, int, bool, ZentravPortHandle *handle) { *handle = ZENTRAV_INVALID_HANDLE; return 17; }
int ComportWrapDisconnect(ZentravPortHandle) { return 0; }
}
const int ConnectComport::COMPORT_STATUS_SIZE = 32;
const int ConnectComport::MAX_COM_NUMBER = 256;
ConnectComport::ConnectComport() {}
ConnectComport::~ConnectComport() {}
int ConnectComport::Connect(int port, int baud, bool flow, ZentravPortHandle *handle) { return ComportWrapConnect(port, baud, flow, handle); }
int ConnectComport::SetBaudRate(ZentravPortHandle *, int, bool) { return 18; }
int ConnectComport::GetBaudRate(ZentravPortHandle, int *) { return 18; }
int ConnectComport::EnumComList(unsigned short *list, unsigned short *count) { return ComportWrapEnumComList(list, count); }
