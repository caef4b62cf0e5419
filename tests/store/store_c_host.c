/* A C11 host of the history store's C interface: prints the kept rounds, the holes of
 * the first one and the statistics of a store, for the end-to-end tests to compare with
 * what zentrav prints. Usage: store_c_host STORE */
#include <stdio.h>
#include <stdlib.h>

#include "store/zentrav_store.h"

int main(int argc, char **argv) {
    if (argc != 2) {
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
