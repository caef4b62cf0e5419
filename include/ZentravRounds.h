/*
 * ZentravRounds: the rounds of golf in a downloaded record file, for hosts.
 *
 * A record file (24-byte DevRecordEntry values of ZentravComm.h, up to the end marker)
 * is cut into rounds, holes and shots: a new round starts where the course changes,
 * where the hole number falls below the previous entry's, or after a pause of 6 hours or
 * more; a hole's strokes are its highest sequence number; a shot's length is the
 * geodesic distance on WGS84 to the next position of the hole, measured where both ends
 * have a fix and a possible time and place. On top of them: the scorecard (the text and
 * the JSON document of `zentrav summary`) and a GPX export.
 *
 * Library: libZentravRounds.so.1 (ZentravRounds.dll on Windows), beside and over
 * libZentravComm. No call throws, none keeps state between calls but the handle, and
 * none touches the process's environment: a zone is a text passed to the call, so
 * threads may use different zones at once. A handle may be read by several threads at
 * once; closing it must wait until they are done.
 *
 * Zones (`zone` arguments): "UTC", "local" (the host's zone, as the C library's local
 * time has it) or a name of the system's zone database such as "Europe/Berlin"; NULL
 * means "UTC". A name with "..", an absolute path or a POSIX rule is refused
 * (ZENTRAV_ROUNDS_UNKNOWN_ZONE). A Windows build knows UTC and local only, and measures
 * no shot lengths.
 *
 * Result codes: every call that can fail returns one of ZENTRAV_ROUNDS_*;
 * ZentravRoundsResultText names them.
 */
#ifndef ZENTRAV_ROUNDS_H
#define ZENTRAV_ROUNDS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ZENTRAV_BUILDING_ROUNDS)
#define ZENTRAV_ROUNDS_API __declspec(dllexport)
#else
#define ZENTRAV_ROUNDS_API __declspec(dllimport)
#endif
#else
#define ZENTRAV_ROUNDS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------
 * Result codes
 * ---------------------------------------------------------------------------------- */
enum {
    ZENTRAV_ROUNDS_OK = 0,
    ZENTRAV_ROUNDS_BAD_ARGUMENT = 1,     /* a null pointer, or an index out of range */
    ZENTRAV_ROUNDS_CANNOT_OPEN = 2,      /* the record file cannot be opened */
    ZENTRAV_ROUNDS_READ_ERROR = 3,       /* the record file could not be read whole */
    ZENTRAV_ROUNDS_TOO_MANY_ENTRIES = 4, /* more than 1,000,000 entries: no record file */
    ZENTRAV_ROUNDS_UNKNOWN_ZONE = 5,     /* a zone the system does not know */
    ZENTRAV_ROUNDS_BUFFER_TOO_SMALL = 6, /* *needed tells the size to give */
    ZENTRAV_ROUNDS_WRITE_ERROR = 7,      /* the output could not be written whole */
    ZENTRAV_ROUNDS_NO_MEMORY = 8,
    ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE = 9 /* a GPX path that is a folder, device, ... */
};

/* "ZENTRAV_ROUNDS_OK", ...; "" for a number that is no result code. Never NULL. */
ZENTRAV_ROUNDS_API const char *ZentravRoundsResultText(int result);

/* ------------------------------------------------------------------------------------
 * The rounds of a record file
 * ---------------------------------------------------------------------------------- */

/* The rounds of one record file, read whole when opened. */
typedef struct ZentravRoundsFile ZentravRoundsFile;

/* Reads the record file at path (in binary mode) and cuts it into rounds; anything but a
 * regular file (a folder, a FIFO, a device) is ZENTRAV_ROUNDS_CANNOT_OPEN. On success
 * *rounds is a new handle (close it with ZentravRoundsClose); otherwise *rounds is NULL.
 * A file that ends without the end marker, or with a part of an entry, is read up to its
 * last whole entry (ZentravRoundsEndMarker, ZentravRoundsTrailingBytes tell). */
ZENTRAV_ROUNDS_API int ZentravRoundsOpenFile(const char *path, ZentravRoundsFile **rounds);
/* The same of `size` bytes of a record file in memory (copied: the bytes may be freed
 * once the call returns). bytes may be NULL when size is 0. */
ZENTRAV_ROUNDS_API int ZentravRoundsOpenMemory(const void *bytes, size_t size,
                                               ZentravRoundsFile **rounds);
/* Frees the handle; NULL is allowed. */
ZENTRAV_ROUNDS_API void ZentravRoundsClose(ZentravRoundsFile *rounds);

/* Whole entries read (the end marker not counted); 0 for NULL. */
ZENTRAV_ROUNDS_API long ZentravRoundsEntries(const ZentravRoundsFile *rounds);
/* 1 when the entries ended at the end marker, 0 when the file ended first (or NULL). */
ZENTRAV_ROUNDS_API int ZentravRoundsEndMarker(const ZentravRoundsFile *rounds);
/* Bytes of a partial entry at the end of a file without end marker; 0 otherwise. */
ZENTRAV_ROUNDS_API long ZentravRoundsTrailingBytes(const ZentravRoundsFile *rounds);
/* Number of rounds; 0 for NULL. */
ZENTRAV_ROUNDS_API size_t ZentravRoundsCount(const ZentravRoundsFile *rounds);

/* One round. Times are seconds since 1970-01-01 UTC; a has* field of 0 means the value
 * is absent (no entry of the round has a possible time, no first shot was measured). */
typedef struct ZentravRoundInfo {
    int number;       /* from 1, in file order */
    int32_t courseId; /* the device's course id */
    int hasStart;     /* start: the first possible time of the round */
    int64_t start;
    int hasEnd; /* end: the last possible time of the round */
    int64_t end;
    size_t holeCount; /* holes in play order (a hole played twice counts twice) */
    int totalStrokes; /* the sum of the holes' strokes */
    int hasLongestFirstShot;
    int longestFirstShotHole;
    double longestFirstShotMetres;
} ZentravRoundInfo;

/* One hole of a round. */
typedef struct ZentravHoleInfo {
    int number;       /* the hole number the device recorded */
    int strokes;      /* the highest stroke (sequence) number of its positions */
    size_t shotCount; /* positions recorded on the hole, in file order */
    int hasFirstTime;
    int64_t firstTime;
    int hasLastTime;
    int64_t lastTime;
} ZentravHoleInfo;

/* One position (a stroke) of a hole. */
typedef struct ZentravShotInfo {
    long entry;       /* index of the entry in the file, from 0 */
    int stroke;       /* the sequence number */
    int64_t time;     /* as recorded; meaningful where timeOk */
    double latitude;  /* degrees, north positive; meaningful where placeOk */
    double longitude; /* degrees, east positive */
    int valid;        /* the device's validity value */
    int fix;          /* 1 when the validity value says the receiver had a fix */
    int timeOk;       /* 1 for a time the device can have recorded (2000 on) */
    int placeOk;      /* 1 for a latitude and longitude on the earth */
    int hasLength;    /* 1 when the shot from here to the next position was measured */
    double metres;    /* that length */
} ZentravShotInfo;

/* Fill *info for round `round` (from 0), hole `hole` of it (from 0), shot `shot` of that
 * hole (from 0). ZENTRAV_ROUNDS_BAD_ARGUMENT for a NULL pointer or an index out of
 * range (*info is then left as it was). */
ZENTRAV_ROUNDS_API int ZentravRoundsGetRound(const ZentravRoundsFile *rounds, size_t round,
                                             ZentravRoundInfo *info);
ZENTRAV_ROUNDS_API int ZentravRoundsGetHole(const ZentravRoundsFile *rounds, size_t round,
                                            size_t hole, ZentravHoleInfo *info);
ZENTRAV_ROUNDS_API int ZentravRoundsGetShot(const ZentravRoundsFile *rounds, size_t round,
                                            size_t hole, size_t shot, ZentravShotInfo *info);

/* ------------------------------------------------------------------------------------
 * Scorecard and GPX
 * ---------------------------------------------------------------------------------- */

enum {
    ZENTRAV_SCORECARD_TEXT = 0, /* the text of `zentrav summary` */
    ZENTRAV_SCORECARD_JSON = 1  /* the JSON document of `zentrav summary --json` */
};

/* Writes the scorecard into buffer (`size` bytes), ending with a zero byte, in `zone`.
 * `name` is the file's name as the scorecard shows it (written as given: a host that
 * shows it on a terminal escapes it first); NULL is "". *needed (may be NULL) receives
 * the size the whole text takes, its zero byte included. When size is smaller,
 * ZENTRAV_ROUNDS_BUFFER_TOO_SMALL and nothing is written (buffer may then be NULL): call
 * with size 0 to learn the size. The bytes are those of `zentrav summary` of the file
 * with --tz zone (and --json for ZENTRAV_SCORECARD_JSON), where the tool shows the
 * file's name as it was given on its command line. */
ZENTRAV_ROUNDS_API int ZentravRoundsScorecard(const ZentravRoundsFile *rounds, int format,
                                              const char *name, const char *zone, char *buffer,
                                              size_t size, size_t *needed);
/* The same in a buffer the library allocates: on success *text holds the zero-ended
 * scorecard (free it with ZentravRoundsFree) and *length (may be NULL) its length
 * without the zero byte; otherwise *text is NULL. */
ZENTRAV_ROUNDS_API int ZentravRoundsScorecardAlloc(const ZentravRoundsFile *rounds, int format,
                                                   const char *name, const char *zone, char **text,
                                                   size_t *length);
/* Frees what ZentravRoundsScorecardAlloc gave; NULL is allowed. */
ZENTRAV_ROUNDS_API void ZentravRoundsFree(char *text);

/* Writes a GPX 1.1 document of the rounds to path: a waypoint per stroke ("R2 H7 S3",
 * with its length), a track per round (named with its date in `zone`), a segment per
 * hole; entries with an impossible time or position are left out. The document is
 * written to a temporary file beside path and renamed over it only when complete: on any
 * failure path is as it was. A path that names anything but a regular file (or
 * nothing) is refused (ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE); a symbolic link is replaced
 * by the file, not followed. */
ZENTRAV_ROUNDS_API int ZentravRoundsWriteGpx(const ZentravRoundsFile *rounds, const char *zone,
                                             const char *path);

#ifdef __cplusplus
}
#endif

#endif
