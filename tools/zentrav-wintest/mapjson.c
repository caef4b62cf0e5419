/* zentrav-mapjson FILE [COURSE]: the course map that ZentravRounds reads from FILE, as its
 * JSON, or the JSON of its refusal (exit status 1). Built for Windows and for Linux alike,
 * so that the Wine tests compare the two byte for byte. */
#include <stdio.h>
#include <string.h>

#include "ZentravRounds.h"

int main(int argc, char **argv) {
    ZentravCourseMap *map = NULL;
    char *text = NULL;
    int result;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: zentrav-mapjson FILE [COURSE]\n");
        return 2;
    }
    result = ZentravCourseMapOpenFile(argv[1], argc > 2 ? argv[2] : NULL, &map, &text);
    if (result == ZENTRAV_ROUNDS_OK) {
        result = ZentravCourseMapJson(map, &text, NULL);
    }
    if (text != NULL) {
        fwrite(text, 1, strlen(text), stdout);
        fputc('\n', stdout);
    }
    ZentravRoundsFree(text);
    ZentravCourseMapClose(map);
    if (result != ZENTRAV_ROUNDS_OK) {
        fprintf(stderr, "zentrav-mapjson: %s\n", ZentravRoundsResultText(result));
    }
    return result == ZENTRAV_ROUNDS_OK ? 0 : 1;
}
