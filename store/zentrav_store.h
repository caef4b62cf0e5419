/* The history store for C programs and the Python module: the kept rounds, a round's
 * holes and the statistics, as structures and as the very JSON that `zentrav rounds
 * --json`, `rounds show --json` and `stats --json` print. Valid C11 and C++; no exception
 * crosses it. It only reads: nothing is created, migrated or written. Built as the shared
 * library ZentravStore (libZentravStore.so.1) over the store and the history (history/).
 *
 *   ZentravStore *store;
 *   char message[256];
 *   if (ZentravStoreOpen("rounds.db", &store, message, sizeof message) == ZENTRAV_STORE_OK) {
 *       size_t count;
 *       ZentravStoreRounds(store, -1, 0, NULL, 0, &count);       // how many
 *       char *json;
 *       if (ZentravStoreRoundsJson(store, -1, 0, NULL, "UTC", &json, NULL) ==
 *           ZENTRAV_STORE_OK) {
 *           fputs(json, stdout);
 *           ZentravStoreFree(json);
 *       }
 *       ZentravStoreClose(store);
 *   }
 *
 * Results: ZENTRAV_STORE_OK; ZENTRAV_STORE_REFUSED (a damaged file, another program's
 * database, a newer schema, or an older one that a writing command of zentrav brings up
 * to date first: left untouched); ZENTRAV_STORE_FAILED (the engine failed);
 * ZENTRAV_STORE_NOT_FOUND (no such round); ZENTRAV_STORE_ARGUMENT (a null pointer, a
 * zone that is not one). The store's own words are in `message` (ZentravStoreOpen) or
 * ZentravStoreMessage. */
#ifndef ZENTRAV_STORE_ZENTRAV_STORE_H
#define ZENTRAV_STORE_ZENTRAV_STORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ZENTRAV_BUILDING_STORE)
#define ZENTRAV_STORE_API __declspec(dllexport)
#else
#define ZENTRAV_STORE_API
#endif
#else
#define ZENTRAV_STORE_API __attribute__((visibility("default")))
#endif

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

/* Opens the store at path, a SQLite file or a postgresql:// URL, to read (a missing file
 * is ZENTRAV_STORE_FAILED; an empty one, which nothing was kept in yet, has no rounds).
 * A null path is the tool's own store: $ZENTRAV_STORE, else
 * $XDG_DATA_HOME/zentrav/rounds.db, else ~/.local/share/zentrav/rounds.db. */
ZENTRAV_STORE_API int ZentravStoreOpen(const char *path, ZentravStore **store, char *message,
                                       size_t size);
ZENTRAV_STORE_API void ZentravStoreClose(ZentravStore *store);
/* Where the store is, as it may be shown (a server's password as "***"). */
ZENTRAV_STORE_API const char *ZentravStoreLocation(const ZentravStore *store);
/* The words of the last failure on this store. */
ZENTRAV_STORE_API const char *ZentravStoreMessage(const ZentravStore *store);

/* The rounds, oldest first: of course `course` (-1 every course), the most recent `last`
 * (0 all). Writes up to `capacity` rounds and sets *count to how many there are. */
ZENTRAV_STORE_API int ZentravStoreRounds(ZentravStore *store, int32_t course, int32_t last,
                                         ZentravStoredRound *rounds, size_t capacity,
                                         size_t *count);
/* One round and its holes: up to `capacity` holes, *count how many it has. */
ZENTRAV_STORE_API int ZentravStoreRound(ZentravStore *store, int64_t id, ZentravStoredRound *round,
                                        ZentravStoredHole *holes, size_t capacity, size_t *count);
ZENTRAV_STORE_API int ZentravStoreStatistics(ZentravStore *store, int32_t course, int32_t last,
                                             ZentravStoreStats *stats);

/* The JSON documents, with their last newline, in `zone` ("UTC" when NULL, "local", or a
 * zone database name such as "Europe/Berlin"): of the rounds chosen by course (-1 every
 * course), last (0 all) and player (NULL every player), of one round, of the statistics.
 * *json is a zero-terminated text to give back to ZentravStoreFree; *size (when not
 * NULL) its length. */
ZENTRAV_STORE_API int ZentravStoreRoundsJson(ZentravStore *store, int32_t course, int32_t last,
                                             const char *player, const char *zone, char **json,
                                             size_t *size);
ZENTRAV_STORE_API int ZentravStoreRoundJson(ZentravStore *store, int64_t id, const char *zone,
                                            char **json, size_t *size);
ZENTRAV_STORE_API int ZentravStoreStatisticsJson(ZentravStore *store, int32_t course, int32_t last,
                                                 const char *player, const char *zone, char **json,
                                                 size_t *size);
ZENTRAV_STORE_API void ZentravStoreFree(void *memory);

#ifdef __cplusplus
}
#endif

#endif
