// Field-by-field reading of a reply sentence.
#include "replies/replies_fields.h"

bool ReadNextField(const char **position, int *left, char *text, int size, int *length) {
    *length = 0;
    // Nothing left: the position may already stand one past the sentence, so it is
    // neither read nor moved.
    if (*left <= 0)
        return false;
    int fieldLength = 0;
    if (!GetToken(*position, *left, text, size, &fieldLength, ",*")) {
        // No separator in what is left, so the rest is at least one character long.
        *position += 1;
        *left -= 1;
        return false;
    }
    *length = fieldLength;
    *position += fieldLength + 1;
    *left -= fieldLength + 1;
    return true;
}
