/* A host of the installed rounds library: one entry from memory, its scorecard, in UTC or
 * in the zone of the first argument, whose clock time the second argument gives
 * (rounds_consumer Europe/Berlin 10:00:00). */
#include <stdio.h>
#include <string.h>

#include "ZentravRounds.h"

int main(int argc, char **argv) {
    const char *zone = argc > 2 ? argv[1] : "UTC";
    const char *clock = argc > 2 ? argv[2] : "08:00:00";
    char expected[96];
    /* 2024-05-01 08:00:00 UTC, 36.5 N 121.9 W with a fix, course 7, hole 1, stroke 1. */
    unsigned char entry[24];
    const unsigned char time[4] = {0x80, 0xF6, 0x31, 0x66};
    const float latitude = 36.5f, longitude = -121.9f;
    ZentravRoundsFile *rounds = NULL;
    char *text = NULL;
    int result;
    memset(entry, 0, sizeof entry);
    memcpy(entry, time, 4);
    memcpy(entry + 4, &latitude, 4);
    memcpy(entry + 8, &longitude, 4);
    entry[12] = 1;
    entry[16] = 7;
    entry[20] = 1;
    entry[21] = 1;
    entry[22] = 1;
    result = ZentravRoundsOpenMemory(entry, sizeof entry, &rounds);
    if (result != ZENTRAV_ROUNDS_OK) {
        printf("open: %s\n", ZentravRoundsResultText(result));
        return 1;
    }
    snprintf(expected, sizeof expected, "Round 1: course 7, 2024-05-01, %s to %s, 1 hole", clock,
             clock);
    result =
        ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_TEXT, "memory", zone, &text, NULL);
    if (result != ZENTRAV_ROUNDS_OK || ZentravRoundsCount(rounds) != 1 ||
        strstr(text, expected) == NULL) {
        printf("scorecard: %s\n%s", ZentravRoundsResultText(result), text != NULL ? text : "");
        return 1;
    }
    printf("rounds: %u round, scorecard of %u bytes", (unsigned)ZentravRoundsCount(rounds),
           (unsigned)strlen(text));
    ZentravRoundsFree(text);
    ZentravRoundsClose(rounds);
    return 0;
}
