/* A C11 host of the history store's C interface: prints the kept rounds, the holes of
 * the first one and the statistics of a store, or one of its JSON documents as it is, for
 * the end-to-end tests to compare with what zentrav prints.
 * Usage: store_c_host STORE
 *        store_c_host STORE rounds|stats COURSE LAST PLAYER|- ZONE
 *        store_c_host STORE round ID ZONE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "store/zentrav_store.h"

/* One JSON document on standard output, byte for byte. */
static int PrintJson(ZentravStore *store, int argc, char **argv) {
    char *json = NULL;
    size_t size = 0;
    int result;
    if (strcmp(argv[2], "round") == 0 && argc == 5) {
        result = ZentravStoreRoundJson(store, atoll(argv[3]), argv[4], &json, &size);
    } else if (argc == 7) {
        const char *player = strcmp(argv[5], "-") == 0 ? NULL : argv[5];
        int32_t course = (int32_t)atol(argv[3]), last = (int32_t)atol(argv[4]);
        result =
            strcmp(argv[2], "rounds") == 0
                ? ZentravStoreRoundsJson(store, course, last, player, argv[6], &json, &size)
                : ZentravStoreStatisticsJson(store, course, last, player, argv[6], &json, &size);
    } else {
        fprintf(stderr, "usage: store_c_host STORE rounds|stats COURSE LAST PLAYER ZONE\n");
        return 2;
    }
    if (result != ZENTRAV_STORE_OK) {
        printf("json %d %s\n", result, ZentravStoreMessage(store));
        return 1;
    }
    fwrite(json, 1, size, stdout);
    ZentravStoreFree(json);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: store_c_host STORE\n");
        return 2;
    }
    ZentravStore *store = NULL;
    char message[512];
    int result = ZentravStoreOpen(argv[1], &store, message, sizeof message);
    if (result != ZENTRAV_STORE_OK) {
        printf("open %d %s\n", result, message);
        return 1;
    }
    if (argc > 2) {
        result = PrintJson(store, argc, argv);
        ZentravStoreClose(store);
        return result;
    }
    size_t count = 0;
    result = ZentravStoreRounds(store, -1, 0, NULL, 0, &count);
    ZentravStoredRound *rounds = calloc(count ? count : 1, sizeof *rounds);
    if (result == ZENTRAV_STORE_OK && rounds != NULL) {
        result = ZentravStoreRounds(store, -1, 0, rounds, count, &count);
    }
    for (size_t i = 0; result == ZENTRAV_STORE_OK && i < count; ++i) {
        printf("round %lld course %d holes %d strokes %d start %lld device %s %s\n",
               (long long)rounds[i].id, rounds[i].courseId, rounds[i].holesPlayed,
               rounds[i].strokes, rounds[i].hasStart ? (long long)rounds[i].startTime : -1LL,
               rounds[i].model, rounds[i].serial);
    }
    if (count > 0) {
        ZentravStoredRound round;
        ZentravStoredHole holes[32];
        size_t holeCount = 0;
        if (ZentravStoreRound(store, rounds[0].id, &round, holes, 32, &holeCount) ==
            ZENTRAV_STORE_OK) {
            for (size_t i = 0; i < holeCount && i < 32; ++i) {
                printf("hole %d strokes %d first %.1f\n", holes[i].hole, holes[i].strokes,
                       holes[i].hasFirstShot ? holes[i].firstShotMetres : -1.0);
            }
        }
    }
    ZentravStoredRound missing;
    size_t none = 0;
    printf("missing %d\n", ZentravStoreRound(store, 999999, &missing, NULL, 0, &none));
    ZentravStoreStats stats;
    if (ZentravStoreStatistics(store, -1, 0, &stats) == ZENTRAV_STORE_OK) {
        printf("stats rounds %d best %d average %.2f\n", stats.rounds, stats.bestStrokes,
               stats.averageStrokes);
    }
    free(rounds);
    ZentravStoreClose(store);
    return 0;
}
