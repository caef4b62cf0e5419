// Text and number helpers. (stub: foundation)
#include "support/gettoken.h"

extern "C" {
int safe_atoi(const char *) { return 0; }
int FileSize(FILE *) { return -1; }
ZentravWideChar *utf8_to_wchar(const char *) { return nullptr; }
char *wchar_to_utf8(const ZentravWideChar *) { return nullptr; }
void FreeConvertedText(void *) {}
int GetLastIndexOf(const char *, int) { return -1; }
}
