/* A C11 host of ZentravRounds.h: reads a record file's rounds through the C interface
 * only, and writes its scorecards and GPX for the test to compare.
 * Usage: rounds_c_host RECORD_FILE OUTPUT_FOLDER. Exit 0 when every check held. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZentravRounds.h"
#include "c_host_support.h"

int main(int argc, char **argv) {
    ZentravRoundsFile *rounds = NULL;
    ZentravRoundInfo round;
    ZentravHoleInfo hole;
    ZentravShotInfo shot;
    size_t needed = 0, length = 0, size = 0;
    char *text = NULL, *bytes = NULL;
    char path[4096];
    int result;

    if (argc != 3) {
        fprintf(stderr, "usage: rounds_c_host RECORD_FILE OUTPUT_FOLDER\n");
        return 2;
    }
    CHECK(ZentravRoundsOpenFile(argv[1], &rounds) == ZENTRAV_ROUNDS_OK);
    if (rounds == NULL)
        return 1;
    CHECK(ZentravRoundsCount(rounds) == 4);
    CHECK(ZentravRoundsEntries(rounds) == 17);
    CHECK(ZentravRoundsEndMarker(rounds) == 1);
    CHECK(ZentravRoundsTrailingBytes(rounds) == 0);

    CHECK(ZentravRoundsGetRound(rounds, 0, &round) == ZENTRAV_ROUNDS_OK);
    CHECK(round.number == 1 && round.courseId == 1001 && round.holeCount == 2);
    CHECK(round.totalStrokes == 9 && round.hasStart && round.start == 1714550400);
    CHECK(round.hasEnd && round.end == 1714550400 + 1500);
    CHECK(round.hasLongestFirstShot && round.longestFirstShotHole == 2);
    CHECK(fabs(round.longestFirstShotMetres - 260.1) < 0.05);
    CHECK(ZentravRoundsGetHole(rounds, 0, 1, &hole) == ZENTRAV_ROUNDS_OK);
    CHECK(hole.number == 2 && hole.strokes == 5 && hole.shotCount == 5);
    CHECK(hole.hasFirstTime && hole.firstTime == 1714550400 + 900);
    CHECK(ZentravRoundsGetShot(rounds, 0, 0, 0, &shot) == ZENTRAV_ROUNDS_OK);
    CHECK(shot.entry == 0 && shot.stroke == 1 && !shot.fix && !shot.hasLength);
    CHECK(shot.timeOk && shot.placeOk && fabs(shot.latitude - 36.5686) < 1e-4);
    CHECK(ZentravRoundsGetShot(rounds, 0, 0, 1, &shot) == ZENTRAV_ROUNDS_OK);
    CHECK(shot.fix && shot.hasLength && fabs(shot.metres - 123.7) < 0.05);
    CHECK(ZentravRoundsGetShot(rounds, 0, 1, 2, &shot) == ZENTRAV_ROUNDS_OK);
    CHECK(!shot.placeOk);
    /* Out of range, and null pointers. */
    CHECK(ZentravRoundsGetRound(rounds, 4, &round) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsGetHole(rounds, 0, 2, &hole) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsGetShot(rounds, 0, 0, 4, &shot) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsGetRound(NULL, 0, &round) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsGetRound(rounds, 0, NULL) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsCount(NULL) == 0);

    /* The scorecard in a buffer of the host's: first its size. */
    result = ZentravRoundsScorecard(rounds, ZENTRAV_SCORECARD_TEXT, "rounds.bin", "UTC", NULL, 0,
                                    &needed);
    CHECK(result == ZENTRAV_ROUNDS_BUFFER_TOO_SMALL && needed > 1);
    text = malloc(needed);
    CHECK(text != NULL);
    if (text != NULL) {
        CHECK(ZentravRoundsScorecard(rounds, ZENTRAV_SCORECARD_TEXT, "rounds.bin", "UTC", text,
                                     needed - 1, NULL) == ZENTRAV_ROUNDS_BUFFER_TOO_SMALL);
        CHECK(ZentravRoundsScorecard(rounds, ZENTRAV_SCORECARD_TEXT, "rounds.bin", NULL, text,
                                     needed, NULL) == ZENTRAV_ROUNDS_OK);
        CHECK(strlen(text) == needed - 1);
        Save(argv[2], "rounds_utc.txt", text);
        free(text);
        text = NULL;
    }
    /* ... and in one of the library's. */
    CHECK(ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "rounds.bin", "Asia/Tokyo",
                                      &text, &length) == ZENTRAV_ROUNDS_OK);
    CHECK(text != NULL && strlen(text) == length);
    if (text != NULL)
        Save(argv[2], "rounds_tokyo.json", text);
    ZentravRoundsFree(text);
    text = NULL;
    CHECK(ZentravRoundsScorecardAlloc(rounds, ZENTRAV_SCORECARD_JSON, "rounds.bin",
                                      "../../etc/passwd", &text,
                                      NULL) == ZENTRAV_ROUNDS_UNKNOWN_ZONE);
    CHECK(text == NULL);
    CHECK(ZentravRoundsScorecardAlloc(rounds, 7, "rounds.bin", "UTC", &text, NULL) ==
          ZENTRAV_ROUNDS_BAD_ARGUMENT);

    /* GPX, written whole or not at all. */
    snprintf(path, sizeof path, "%s/rounds.gpx", argv[2]);
    CHECK(ZentravRoundsWriteGpx(rounds, "Asia/Tokyo", path) == ZENTRAV_ROUNDS_OK);
    CHECK(ZentravRoundsWriteGpx(rounds, "Mars/Olympus_Mons", path) == ZENTRAV_ROUNDS_UNKNOWN_ZONE);
    CHECK(ZentravRoundsWriteGpx(rounds, "UTC", argv[2]) == ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE);
    snprintf(path, sizeof path, "%s/no such folder/rounds.gpx", argv[2]);
    CHECK(ZentravRoundsWriteGpx(rounds, "UTC", path) == ZENTRAV_ROUNDS_CANNOT_OPEN);
    ZentravRoundsClose(rounds);
    rounds = NULL;

    /* The same bytes from memory; a missing file; an empty buffer. */
    bytes = Slurp(argv[1], &size);
    CHECK(bytes != NULL && size == 18 * 24);
    CHECK(ZentravRoundsOpenMemory(bytes, size, &rounds) == ZENTRAV_ROUNDS_OK);
    free(bytes);
    CHECK(ZentravRoundsCount(rounds) == 4);
    ZentravRoundsClose(rounds);
    snprintf(path, sizeof path, "%s/absent.bin", argv[2]);
    rounds = (ZentravRoundsFile *)1;
    CHECK(ZentravRoundsOpenFile(path, &rounds) == ZENTRAV_ROUNDS_CANNOT_OPEN && rounds == NULL);
    CHECK(ZentravRoundsOpenFile(argv[2], &rounds) == ZENTRAV_ROUNDS_CANNOT_OPEN);
    CHECK(ZentravRoundsOpenFile("/dev/zero", &rounds) == ZENTRAV_ROUNDS_CANNOT_OPEN);
    CHECK(ZentravRoundsOpenMemory(NULL, 0, &rounds) == ZENTRAV_ROUNDS_OK);
    CHECK(ZentravRoundsCount(rounds) == 0 && ZentravRoundsEndMarker(rounds) == 0);
    ZentravRoundsClose(rounds);
    ZentravRoundsClose(NULL);
    CHECK(ZentravRoundsOpenMemory(NULL, 24, &rounds) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(strcmp(ZentravRoundsResultText(ZENTRAV_ROUNDS_UNKNOWN_ZONE),
                 "ZENTRAV_ROUNDS_UNKNOWN_ZONE") == 0);
    CHECK(strcmp(ZentravRoundsResultText(99), "") == 0);
    return failures == 0 ? 0 : 1;
}
