/* The history store for C programs: the kept rounds, a round's holes and the statistics,
 * as `zentrav rounds`, `rounds show` and `stats` give them. Valid C11 and C++; no
 * exception crosses it. Link the store library (the ZentravStore target).
 *
 *   ZentravStore *store;
 *   char message[256];
 *   if (ZentravStoreOpen("rounds.db", &store, message, sizeof message) == ZENTRAV_STORE_OK) {
 *       size_t count;
 *       ZentravStoreRounds(store, -1, 0, NULL, 0, &count);       // how many
 *       ...
 *       ZentravStoreClose(store);
 *   }
 *
 * Results: ZENTRAV_STORE_OK; ZENTRAV_STORE_REFUSED (a damaged file, another program's
 * database, a newer schema: left untouched); ZENTRAV_STORE_FAILED (the engine failed);
 * ZENTRAV_STORE_NOT_FOUND (no such round); ZENTRAV_STORE_ARGUMENT (a null pointer). The
 * store's own words are in `message` (ZentravStoreOpen) or ZentravStoreMessage. */
#ifndef ZENTRAV_STORE_ZENTRAV_STORE_H
#define ZENTRAV_STORE_ZENTRAV_STORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZENTRAV_STORE_OK = 0,
    ZENTRAV_STORE_REFUSED = 1,
    ZENTRAV_STORE_FAILED = 2,
    ZENTRAV_STORE_NOT_FOUND = 3,
    ZENTRAV_STORE_ARGUMENT = 4,
};

typedef struct ZentravStore ZentravStore;

/* A kept round. Times are seconds since 1970 UTC; has* say whether a value is known. */
typedef struct ZentravStoredRound {
    int64_t id;
    int32_t courseId;
    int32_t holesPlayed;
    int32_t strokes;
    int32_t par; /* of the holes played, when the course gives every one (hasPar) */
    int32_t hasPar;
    int32_t hasStart;
    int64_t startTime, endTime;
    char serial[64], model[64]; /* the device's; empty for a file of an unnamed device */
} ZentravStoredRound;

/* A hole of a kept round, in play order. */
typedef struct ZentravStoredHole {
    int32_t hole;
    int32_t strokes;
    int32_t par, hasPar;
    double firstShotMetres; /* hasFirstShot */
    int32_t hasFirstShot;
    int32_t positions;
} ZentravStoredHole;

typedef struct ZentravStoreStats {
    int32_t rounds, holesPlayed, strokes;
    int32_t bestStrokes;   /* when rounds > 0 */
    double averageStrokes; /* when rounds > 0 */
    int32_t roundsWithPar;
    int32_t bestToPar;   /* when roundsWithPar > 0 */
    double averageToPar; /* when roundsWithPar > 0 */
} ZentravStoreStats;

/* Opens the store at path (creating nothing: a missing file is ZENTRAV_STORE_FAILED). */
int ZentravStoreOpen(const char *path, ZentravStore **store, char *message, size_t size);
void ZentravStoreClose(ZentravStore *store);
/* The words of the last failure on this store. */
const char *ZentravStoreMessage(const ZentravStore *store);

/* The rounds, oldest first: of course `course` (-1 every course), the most recent `last`
 * (0 all). Writes up to `capacity` rounds and sets *count to how many there are. */
int ZentravStoreRounds(ZentravStore *store, int32_t course, int32_t last,
                       ZentravStoredRound *rounds, size_t capacity, size_t *count);
/* One round and its holes: up to `capacity` holes, *count how many it has. */
int ZentravStoreRound(ZentravStore *store, int64_t id, ZentravStoredRound *round,
                      ZentravStoredHole *holes, size_t capacity, size_t *count);
int ZentravStoreStatistics(ZentravStore *store, int32_t course, int32_t last,
                           ZentravStoreStats *stats);

#ifdef __cplusplus
}
#endif

#endif
