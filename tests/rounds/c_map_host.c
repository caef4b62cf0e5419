/* A C11 host of the course maps and the analysis in ZentravRounds.h: reads a map and a
 * record file through the C interface only, and writes what it gives for the test to read.
 * Usage: rounds_c_map_host MAP_FILE RECORD_FILE OUTPUT_FOLDER. Exit 0 when every check
 * held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZentravRounds.h"
#include "c_host_support.h"

int main(int argc, char **argv) {
    ZentravCourseMap *map = NULL, *again = NULL;
    ZentravRoundsFile *rounds = NULL;
    ZentravTeeRatings tees;
    ZentravHandicapRound played[2];
    char *json = NULL, *problem = NULL, *bytes = NULL;
    size_t length = 0, size = 0;

    if (argc != 4) {
        fprintf(stderr, "usage: rounds_c_map_host MAP_FILE RECORD_FILE OUTPUT_FOLDER\n");
        return 2;
    }
    CHECK(ZentravCourseMapOpenFile(argv[1], NULL, &map, &problem) == ZENTRAV_ROUNDS_OK);
    CHECK(problem == NULL);
    CHECK(ZentravRoundsOpenFile(argv[2], &rounds) == ZENTRAV_ROUNDS_OK);
    if (map == NULL || rounds == NULL)
        return 1;

    /* The map as read, with the ratings and zone a course file adds. */
    memset(&tees, 0, sizeof tees);
    tees.name = "white";
    tees.courseRating = 5.0; /* no 18 holes are that easy */
    tees.slopeRating = 120;
    CHECK(ZentravCourseMapSetTees(map, &tees) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    tees.courseRating = 70.4;
    CHECK(ZentravCourseMapSetTees(map, &tees) == ZENTRAV_ROUNDS_OK);
    tees.slopeRating = 300;
    CHECK(ZentravCourseMapSetTees(map, &tees) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravCourseMapSetTees(map, NULL) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravCourseMapSetTimeZone(map, "Africa/Accra") == ZENTRAV_ROUNDS_OK);
    CHECK(ZentravCourseMapSetTimeZone(map, "../etc/passwd") == ZENTRAV_ROUNDS_UNKNOWN_ZONE);
    CHECK(ZentravCourseMapJson(map, &json, &length) == ZENTRAV_ROUNDS_OK);
    CHECK(json != NULL && strlen(json) == length);
    Save(argv[3], "map.json", json);
    ZentravRoundsFree(json);

    /* Each round over the map, in the map's zone, and over none. */
    CHECK(ZentravRoundsAnalysisJson(rounds, 0, map, NULL, NULL, &json, NULL) == ZENTRAV_ROUNDS_OK);
    Save(argv[3], "round1.json", json);
    ZentravRoundsFree(json);
    CHECK(ZentravRoundsAnalysisJson(rounds, 1, map, "pga-tour", "UTC", &json, &length) ==
          ZENTRAV_ROUNDS_OK);
    Save(argv[3], "round2.json", json);
    ZentravRoundsFree(json);
    CHECK(ZentravRoundsAnalysisJson(rounds, 0, NULL, NULL, NULL, &json, NULL) == ZENTRAV_ROUNDS_OK);
    Save(argv[3], "round1-unmapped.json", json);
    ZentravRoundsFree(json);
    json = (char *)1;
    CHECK(ZentravRoundsAnalysisJson(rounds, 0, map, "amateur", NULL, &json, NULL) ==
          ZENTRAV_ROUNDS_UNKNOWN_BASELINE);
    CHECK(json == NULL);
    CHECK(ZentravRoundsAnalysisJson(rounds, 9, map, NULL, NULL, &json, NULL) ==
          ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsAnalysisJson(rounds, 0, map, NULL, "Mars/Olympus_Mons", &json, NULL) ==
          ZENTRAV_ROUNDS_UNKNOWN_ZONE);

    /* The handicap index of the two rounds. */
    played[0].rounds = rounds;
    played[0].round = 0;
    played[0].map = map;
    played[0].tees = "white";
    played[1] = played[0];
    played[1].round = 1;
    CHECK(ZentravRoundsHandicapJson(played, 2, &json, NULL) == ZENTRAV_ROUNDS_OK);
    Save(argv[3], "handicap.json", json);
    ZentravRoundsFree(json);
    played[1].map = NULL;
    CHECK(ZentravRoundsHandicapJson(played, 2, &json, NULL) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravRoundsHandicapJson(NULL, 0, &json, NULL) == ZENTRAV_ROUNDS_OK);
    ZentravRoundsFree(json);

    /* The same map from memory; what is refused, and why. */
    bytes = Slurp(argv[1], &size);
    CHECK(bytes != NULL && size > 0);
    CHECK(ZentravCourseMapOpenMemory(bytes, size, "null links", &again, NULL) == ZENTRAV_ROUNDS_OK);
    ZentravCourseMapClose(again);
    again = (ZentravCourseMap *)1;
    CHECK(ZentravCourseMapOpenMemory(bytes, size, "Pebble", &again, &problem) ==
          ZENTRAV_ROUNDS_COURSE_NOT_FOUND);
    CHECK(again == NULL && problem != NULL);
    Save(argv[3], "not-found.json", problem);
    ZentravRoundsFree(problem);
    CHECK(ZentravCourseMapOpenMemory(bytes, size / 2, NULL, &again, &problem) ==
          ZENTRAV_ROUNDS_MAP_DAMAGED);
    Save(argv[3], "damaged.json", problem);
    ZentravRoundsFree(problem);
    free(bytes);
    CHECK(ZentravCourseMapOpenFile(argv[2], NULL, &again, &problem) == ZENTRAV_ROUNDS_NOT_A_MAP);
    ZentravRoundsFree(problem);
    CHECK(ZentravCourseMapOpenFile(argv[3], NULL, &again, NULL) == ZENTRAV_ROUNDS_CANNOT_OPEN);
    CHECK(ZentravCourseMapOpenMemory(NULL, 5, NULL, &again, NULL) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(ZentravCourseMapOpenFile(argv[1], NULL, NULL, NULL) == ZENTRAV_ROUNDS_BAD_ARGUMENT);
    CHECK(strcmp(ZentravRoundsResultText(ZENTRAV_ROUNDS_MAP_INVALID),
                 "ZENTRAV_ROUNDS_MAP_INVALID") == 0);
    ZentravCourseMapClose(NULL);

    ZentravCourseMapClose(map);
    ZentravRoundsClose(rounds);
    return failures == 0 ? 0 : 1;
}
