// Command sentences and checksums. (stub: foundation)
#include "link/updatefilecommon.h"

extern "C" void CreateNMEAPkt(int port, const char *format, ...) { (void)port; (void)format; }
int CalcNMEAChecksum(const char *text, int length) { (void)text; (void)length; return -1; }
bool CheckNMEAChecksum(const char *line, int length) { (void)line; (void)length; return false; }
bool FindLineEnd(int slot) { (void)slot; return false; }
