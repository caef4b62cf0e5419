/*
 * ZentravRounds: the rounds of golf in a downloaded record file, for hosts.
 *
 * A record file (24-byte DevRecordEntry values of ZentravComm.h, up to the end marker)
 * is cut into rounds, holes and shots: a new round starts where the course changes,
 * where the hole number falls below the previous entry's (but a round begun on a later
 * hole than the first goes on from hole 18 to hole 1, once round the course), or after a
 * pause of 6 hours or more; a hole's strokes are its highest sequence number; a shot's length is the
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
 * (ZENTRAV_ROUNDS_UNKNOWN_ZONE). A Windows build reads no course maps; one built without
 * GeographicLib and date/tz (docs/windows.md) knows UTC and local only, and measures no
 * shot lengths.
 *
 * On top of a course map (an OpenStreetMap file): each shot's lie and distance to the
 * hole, per hole putts, greens in regulation, fairways, proximity, up and down, sand
 * saves, strokes gained against a published baseline, and a handicap index by the World
 * Handicap System, as JSON documents (docs/rounds.md shows them).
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
    ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE = 9, /* a GPX path that is a folder, device, ... */
    ZENTRAV_ROUNDS_MAP_TOO_LARGE = 10,     /* more than 128 MiB, or more than a course has */
    ZENTRAV_ROUNDS_NOT_A_MAP = 11,         /* neither OSM XML nor OSM PBF */
    ZENTRAV_ROUNDS_MAP_DAMAGED = 12,       /* broken or truncated XML or PBF */
    ZENTRAV_ROUNDS_MAP_INVALID = 13,       /* no course can be played on it: see the problem */
    ZENTRAV_ROUNDS_COURSE_NOT_FOUND = 14,  /* no such course in the map, or none at all */
    ZENTRAV_ROUNDS_UNKNOWN_BASELINE = 15,  /* a strokes-gained baseline the library lacks */
    ZENTRAV_ROUNDS_UNSUPPORTED = 16        /* a build without map reading (Windows) */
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

/* ------------------------------------------------------------------------------------
 * Course maps and the analysis of a round
 * ---------------------------------------------------------------------------------- */

/* The map of one course, read from an OpenStreetMap file (XML .osm or .osm.pbf): per
 * hole (a golf=hole way with ref, par and handicap) its tees, green, fairways, rough,
 * bunkers, water and the pin where mapped, inside a leisure=golf_course area. */
typedef struct ZentravCourseMap ZentravCourseMap;

/* Reads the course named `course` (ASCII case ignored; NULL or "" when the file holds
 * one course) from the file at path (a regular file of at most 128 MiB). On success *map
 * is a new handle (close it with ZentravCourseMapClose); otherwise *map is NULL and
 * *problem (when problem is not NULL) a JSON document of the refusal, freed with
 * ZentravRoundsFree:
 *   {"status": "invalid", "what": "hole 7 has no green: ...", "where": "way 12 at ...",
 *    "message": "what (where)", "courses": ["Seaside Links"]}
 * A map is refused whole, never half read: no holes, a hole without a green or par, a
 * hole number twice, an area not closed or crossing itself, a node out of range or
 * missing, a file that is not OSM, is damaged or cut short, or too large. */
ZENTRAV_ROUNDS_API int ZentravCourseMapOpenFile(const char *path, const char *course,
                                                ZentravCourseMap **map, char **problem);
/* The same of `size` bytes of such a file in memory (read during the call only). */
ZENTRAV_ROUNDS_API int ZentravCourseMapOpenMemory(const void *bytes, size_t size,
                                                  const char *course, ZentravCourseMap **map,
                                                  char **problem);
/* Frees the handle; NULL is allowed. */
ZENTRAV_ROUNDS_API void ZentravCourseMapClose(ZentravCourseMap *map);

/* The map as read, as JSON (free *json with ZentravRoundsFree; *length may be NULL):
 * {"name", "source", "timeZone", "par", "holes": [{"hole", "par", "strokeIndex",
 * "source", "lengthMetres", "pin", "tee", "green", "fairway", "rough", "bunker",
 * "water"}], "features": {...}, "tees": [{"name", "courseRating", "slopeRating",
 * "front", "back"}]} */
ZENTRAV_ROUNDS_API int ZentravCourseMapJson(const ZentravCourseMap *map, char **json,
                                            size_t *length);

/* The ratings of one set of tees, which maps rarely carry: for 18 holes (of a 9-hole
 * course: played twice), and for each nine where rated, which a 9-hole round needs (a
 * 9-hole course's nine is its front nine). Course ratings are 10 to 90 for 18 holes and
 * 5 to 45 for nine, slope ratings 55 to 155. */
typedef struct ZentravTeeRatings {
    const char *name; /* as the course names the tees: "white" */
    double courseRating;
    double slopeRating;
    int hasFront; /* 1 when the front nine (holes 1 to 9) is rated */
    double frontCourseRating;
    double frontSlopeRating;
    int hasBack; /* 1 when the back nine (holes 10 to 18) is rated */
    double backCourseRating;
    double backSlopeRating;
} ZentravTeeRatings;

/* Adds the ratings of a set of tees to the map, or replaces those of the same name.
 * ZENTRAV_ROUNDS_BAD_ARGUMENT for a NULL pointer, an empty name or a rating out of range.
 * Not while other threads read the map. */
ZENTRAV_ROUNDS_API int ZentravCourseMapSetTees(ZentravCourseMap *map,
                                               const ZentravTeeRatings *tees);
/* The course's time zone (a zone as above; NULL or "" for none), the default zone of the
 * analysis of its rounds. Not while other threads read the map. */
ZENTRAV_ROUNDS_API int ZentravCourseMapSetTimeZone(ZentravCourseMap *map, const char *zone);

/* The analysis of round `round` (from 0) over `map` (NULL: no map, so no lies and nothing
 * that needs them) as JSON, freed with ZentravRoundsFree. `baseline` names the
 * strokes-gained baseline (NULL or "" for "pga-tour", the only one); times are shown in
 * `zone` (NULL: the map's time zone, else UTC). Per shot its lie, distance to the hole
 * (to the pin where mapped, else to where the hole's last stroke was played from: each
 * hole's "holeReference" says which), the distance it gained and its strokes gained; per
 * hole putts, greenInRegulation, fairwayHit, proximityMetres, upAndDown, sandSave and
 * strokes gained by category; totals for the round. Positions without a fix or with an
 * impossible place or time are left out of every figure and counted. */
ZENTRAV_ROUNDS_API int ZentravRoundsAnalysisJson(const ZentravRoundsFile *rounds, size_t round,
                                                 const ZentravCourseMap *map,
                                                 const char *baseline, const char *zone,
                                                 char **json, size_t *length);

/* One round for the handicap index: round `round` (from 0) of `rounds`, played on the
 * course of `map` from the tees `tees` (as ZentravCourseMapSetTees named them). */
typedef struct ZentravHandicapRound {
    const ZentravRoundsFile *rounds;
    size_t round;
    const ZentravCourseMap *map;
    const char *tees;
} ZentravHandicapRound;

/* The handicap index by the World Handicap System (its Rules of Handicapping, 2024
 * edition) after the `count` rounds, taken in the order given (the order they were
 * played), as JSON freed with ZentravRoundsFree: {"rules", "handicapIndex" (null when
 * there is none, "why" says why: no rated rounds, fewer than 54 holes), "differentials",
 * "lowestUsed", "adjustment", "rounds": [{"round", "holes", "grossScore",
 * "adjustedGrossScore", "courseRating", "slopeRating", "courseHandicap",
 * "nineHoleDifferential", "differential", "used", "note"}]}. A round without ratings for
 * its tees has no differential and says so. */
ZENTRAV_ROUNDS_API int ZentravRoundsHandicapJson(const ZentravHandicapRound *rounds, size_t count,
                                                 char **json, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
