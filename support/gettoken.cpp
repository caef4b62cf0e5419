// Text and number helpers for the sentences exchanged with the device.
#include "support/gettoken.h"

#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Reply fields are at most a token buffer long; longer texts (host input) go to the heap.
constexpr size_t kNumberCopySize = 256;

// The text without its commas, in `local` when it fits, else in a heap block that the
// caller frees. Null when the heap block cannot be had.
char *CopyWithoutCommas(const char *text, char *local, size_t localSize, char **heap) {
    size_t length = strlen(text);
    char *copy = local;
    *heap = nullptr;
    if (length >= localSize) {
        *heap = static_cast<char *>(calloc(length + 1, 1));
        if (*heap == nullptr)
            return nullptr;
        copy = *heap;
    }
    size_t used = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] != ',')
            copy[used++] = text[i];
    copy[used] = '\0';
    return copy;
}

// Device numbers always use ".", but strtod follows the host's LC_NUMERIC, and POSIX
// hosts commonly select the user's locale (a decimal comma would make 47.5 read as 47).
// The copy is ours, so give it the decimal point strtod expects.
double ParseCDouble(char *copy) {
    const char *point = localeconv()->decimal_point;
    if (point != nullptr && point[0] != '\0' && point[0] != '.' && point[1] == '\0')
        for (char *c = copy; *c != '\0'; ++c)
            if (*c == '.')
                *c = point[0];
    return strtod(copy, nullptr);
}

} // namespace

bool GetToken(const char *text, int length, char *token, int tokenSize, int *tokenLength,
              const char *separators) {
    if (tokenLength != nullptr)
        *tokenLength = 0;
    if (text == nullptr || separators == nullptr)
        return false;
    // The first separator of the set that occurs anywhere wins, even if another
    // separator stands earlier in the text: "12*34,5" with ",*" gives "12*34".
    const char *found = nullptr;
    for (const char *separator = separators; *separator != '\0' && found == nullptr; ++separator)
        found = FindChar(text, static_cast<unsigned char>(*separator), length);
    if (found == nullptr)
        return false;
    int fullLength = static_cast<int>(found - text);
    if (tokenLength != nullptr)
        *tokenLength = fullLength;
    if (token != nullptr && tokenSize > 0) {
        int copied = fullLength < tokenSize - 1 ? fullLength : tokenSize - 1;
        memcpy(token, text, static_cast<size_t>(copied));
        token[copied] = '\0';
    }
    return true;
}

extern "C" int safe_atoi(const char *text) {
    if (text == nullptr)
        return 0;
    char local[kNumberCopySize];
    char *heap;
    const char *copy = CopyWithoutCommas(text, local, sizeof local, &heap);
    if (copy == nullptr)
        return 0;
    // atol with a 32-bit long, as on Windows: out-of-range values stop at the limits.
    long value = strtol(copy, nullptr, 10);
    free(heap);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double safe_atof(const char *text) {
    if (text == nullptr)
        return 0.0;
    char local[kNumberCopySize];
    char *heap;
    char *copy = CopyWithoutCommas(text, local, sizeof local, &heap);
    if (copy == nullptr)
        return 0.0;
    double value = ParseCDouble(copy);
    free(heap);
    return value;
}

int safe_sscanf(const char *text, const char *format, ...) {
    if (text == nullptr || format == nullptr)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    vsscanf(text, format, arguments);
    va_end(arguments);
    // Callers preset their variables and do not ask how many fields were read.
    return 1;
}

int GetIndexOf(const void *buffer, int value, int length) {
    if (buffer == nullptr)
        return -1;
    const char *found = FindChar(buffer, value, length);
    return found == nullptr ? -1 : static_cast<int>(found - static_cast<const char *>(buffer));
}

const char *FindChar(const void *buffer, int value, int length) {
    // A bounded scan finds the same byte as "the leading string first, then the bytes
    // after its zero", and never reads past `length` when that string is unterminated.
    if (buffer == nullptr || length <= 0)
        return nullptr;
    return static_cast<const char *>(
        memchr(buffer, static_cast<unsigned char>(value), static_cast<size_t>(length)));
}

const char *FindSubstring(const void *buffer, const char *text, unsigned count) {
    if (buffer == nullptr)
        return nullptr;
    const char *bytes = static_cast<const char *>(buffer);
    size_t textLength = text == nullptr ? 0 : strlen(text);
    if (textLength == 0)
        return bytes;
    if (textLength > count)
        return nullptr;
    size_t lastStart = count - textLength;
    for (size_t start = 0; start <= lastStart; ++start) {
        const void *first =
            memchr(bytes + start, static_cast<unsigned char>(text[0]), lastStart - start + 1);
        if (first == nullptr)
            return nullptr;
        start = static_cast<size_t>(static_cast<const char *>(first) - bytes);
        if (memcmp(bytes + start, text, textLength) == 0)
            return bytes + start;
    }
    return nullptr;
}

extern "C" int FileSize(FILE *stream) {
    if (stream == nullptr)
        return -1;
    fseek(stream, 0, SEEK_END);
    long size = ftell(stream);
    fseek(stream, 0, SEEK_SET);
    // A 32-bit long (Windows) cannot report 2 GB or more either; say so instead of
    // handing back a truncated size.
    if (size < 0 || size > INT_MAX)
        return -1;
    return static_cast<int>(size);
}

extern "C" int GetLastIndexOf(const char *text, int character) {
    if (text == nullptr)
        return -1;
    const char *found = strrchr(text, static_cast<char>(character));
    return found == nullptr ? -1 : static_cast<int>(found - text);
}
