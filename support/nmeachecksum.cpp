// Computing and checking NMEA sentence checksums.
#include "support/nmeachecksum.h"

#include <cstdio>

#include "support/gettoken.h"

int CalcNMEAChecksum(const char *text, int length) {
    int star = GetIndexOf(text, '*', length);
    if (text == nullptr || length <= 0 || text[0] != '$' || star < 0)
        return -1;
    unsigned char sum = 0;
    for (int i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(text[i]);
    return sum;
}

bool CheckNMEAChecksum(const char *line, int length) {
    const char *star = FindChar(line, '*', length);
    int computed = CalcNMEAChecksum(line, length);
    // Without a leading "$" the computed value is -1, which "-1" after the star would
    // otherwise match.
    if (star == nullptr || computed < 0)
        return false;
    // "%2x" on the text after the star, without reading past the line: white space is
    // skipped, then at most two characters are converted; nothing readable leaves 0.
    const char *end = line + length;
    const char *digits = star + 1;
    while (digits < end && IsScanfSpace(*digits))
        ++digits;
    char field[3] = {0, 0, 0};
    for (int i = 0; i < 2 && digits + i < end; ++i)
        field[i] = digits[i];
    unsigned value = 0;
    if (sscanf(field, "%2x", &value) != 1)
        value = 0;
    return static_cast<int>(value) == computed;
}
