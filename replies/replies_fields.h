// Field-by-field reading of a reply sentence, shared by the $PZRV, $PMTK and NMEA handlers.
#ifndef ZENTRAV_REPLIES_FIELDS_H
#define ZENTRAV_REPLIES_FIELDS_H

#include <cstdint>
#include <cstring>

#include "replies/replies.h"
#include "support/gettoken.h"

// A "%x" conversion of text into a 32-bit field: true when it converted or held no
// number (the field unchanged), false when the number does not fit (the field unchanged).
inline bool HexFits(const char *text, uint32_t *target) {
    return ParseHexField(text, UINT32_MAX, target) != HexField::TooLarge;
}

// Moves one field on: the field ends at the first "," left in the sentence or, when no
// "," is left, at the first "*". Without either the read fails: the field text stays as
// it was, length becomes 0 and the position moves on by one character. Once nothing is
// left every read fails. A field longer than the buffer is cut to size - 1 characters;
// the position still moves past the whole field.
bool ReadNextField(const char **position, int *left, char *text, int size, int *length);

// A reader with its field buffer. Every handler reads with a reader of its own whose
// buffer starts empty, so a missing trailing field converts the same handler's previous
// field text again. Size is the buffer size with its zero byte.
template <int Size> struct FieldReaderOf {
    static_assert(Size > 1, "a field buffer holds at least one character and its zero byte");

    const char *position;
    int left;
    int length = 0; // characters the last read took from the sentence; 0 after a failed read
    char text[Size] = {};

    FieldReaderOf(const char *rest, int restLength) : position(rest), left(restLength) {}

    // A reader for the next handler: same position, empty buffer.
    FieldReaderOf Fresh() const { return FieldReaderOf(position, left); }

    bool Next() { return ReadNextField(&position, &left, text, Size, &length); }
    void Clear() { text[0] = '\0'; }
    // Characters of the last field the buffer holds (a cut field keeps its first Size - 1).
    int Stored() const { return length < Size - 1 ? length : Size - 1; }

    int Decimal() {
        Next();
        return safe_atoi(text);
    }
    double Number() {
        Next();
        return safe_atof(text);
    }
    char Character() {
        Next();
        return text[0];
    }
    // Scanned conversions leave the target as it was when nothing converts. A
    // hexadecimal value above the target's range leaves it too, and gives false: such a
    // reply does not say what it was meant to.
    bool Hexadecimal(uint32_t *target) {
        Next();
        return HexFits(text, target);
    }
    // Copies the field's characters to the start of a text area, no zero byte added: the
    // tail of a longer earlier text stays. A failed read copies nothing.
    template <int AreaSize> void Text(char (&area)[AreaSize]) {
        static_assert(AreaSize >= Size - 1, "the area takes every character a field can hold");
        Next();
        memcpy(area, text, static_cast<size_t>(Stored()));
    }
    // As Text, with a zero byte after the characters.
    template <typename Byte> void TerminatedText(Byte *area, int areaSize) {
        Next();
        int count = Stored() < areaSize - 1 ? Stored() : areaSize - 1;
        memcpy(area, text, static_cast<size_t>(count));
        area[count] = 0;
    }
};

using FieldReader = FieldReaderOf<kReplyFieldSize>;

// A reader positioned after the five-character prefix ("$PMTK", "$PZRV"); a shorter
// sentence leaves nothing to read.
inline FieldReader ReaderAfterPrefix(const char *sentence, int length) {
    constexpr int kPrefixLength = 5;
    int skipped = length < kPrefixLength ? (length > 0 ? length : 0) : kPrefixLength;
    return FieldReader(sentence + skipped, length - skipped);
}

// A handler selected by a number read from the sentence.
struct NumberRow {
    int number;
    ReplyHandler handler;
};

// Hands the rest after the number's field to the row of `number`; 1 when none has it.
template <size_t N>
int RouteByNumber(const NumberRow (&rows)[N], int number, int slot, int family,
                  const FieldReader &fields, DeviceInfoRecord *record, DownloadWindow *download) {
    for (const NumberRow &row : rows)
        if (row.number == number)
            return row.handler(slot, family, fields.position, fields.left, record, download);
    return 1;
}

#endif
