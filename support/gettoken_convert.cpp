// Conversions between the host's narrow code page and UTF-16 for the host.
#include <cstdlib>

#include "platform/platform.h"

extern "C" {

// An empty text converts to null, as a count of one (the terminator alone) does on
// Windows; the platform may hand back an empty buffer for it, which is released here.
ZentravWideChar *utf8_to_wchar(const char *text) {
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    ZentravWideChar *converted = PlatformAnsiToUtf16(text);
    if (converted != nullptr && converted[0] == 0) {
        free(converted);
        return nullptr;
    }
    return converted;
}

char *wchar_to_utf8(const ZentravWideChar *text) {
    if (text == nullptr || text[0] == 0)
        return nullptr;
    char *converted = PlatformUtf16ToAnsi(text);
    if (converted != nullptr && converted[0] == '\0') {
        free(converted);
        return nullptr;
    }
    return converted;
}

// The buffers come from malloc inside the library; a host built against another
// run-time library must hand them back here rather than to its own free().
void FreeConvertedText(void *text) {
    free(text);
}
}
