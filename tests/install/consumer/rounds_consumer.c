/* A host of the installed rounds library: one entry from memory, its scorecard. */
#include <stdio.h>
#include <string.h>

#include "ZentravRounds.h"

int main(void) {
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
    result = ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_TEXT, "memory", "UTC", &text,
                                         NULL);
    if (result != ZENTRAV_ROUNDS_OK || ZentravRoundsCount(rounds) != 1 ||
        strstr(text, "Round 1: course 7, 2024-05-01, 08:00:00 to 08:00:00, 1 hole") == NULL) {
        printf("scorecard: %s\n%s", ZentravRoundsResultText(result), text != NULL ? text : "");
        return 1;
    }
    printf("rounds: %u round, scorecard of %u bytes", (unsigned)ZentravRoundsCount(rounds),
           (unsigned)strlen(text));
    ZentravRoundsFree(text);
    ZentravRoundsClose(rounds);
    return 0;
}
