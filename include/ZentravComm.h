/*
 * ZentravComm: host library for the M22 series of GPS golf devices.
 *
 * One header for everything a host needs: result codes, serial ports, device sessions
 * and operations, record and logger conversions, helpers, and the records shared with
 * the library. Every plain function has C linkage; the class ConnectComport and the
 * ini-file interface exist for C++ hosts only.
 *
 * Threads. The library starts none. Every call runs on the calling thread and blocks it
 * until it is done; while an exchange waits for the device, the slot's pump, else the
 * library's pump, else (Windows) the thread's own window messages are serviced, and the
 * progress callbacks run there too. Which call may be made from where:
 *  - An operation on a port slot (every call that takes a slot and a port: sessions,
 *    information, settings, downloads, flash, WriteToCom, and CreateNMEAPkt and
 *    GetTxPacket, which use the slot's buffers): from any thread, one at a time per slot.
 *    Operations on different slots may run on different threads at once.
 *  - While an operation runs on a slot, from any other thread, or from that operation's
 *    own progress callback or pump: CancelPortOperation, RegisterPortCallback,
 *    RegisterPortMessagePump and their Unregister calls, SkippedRepliesM22Series,
 *    GetLastPortError (it tells of the last operation that ended), GetResultText,
 *    SetDownloadAgentPath. A callback or pump may run operations on other slots, never
 *    on its own.
 *  - RegisterCallback, UnregisterCallback, RegisterMessagePump, UnregisterMessagePump:
 *    library-wide settings; make them while no operation runs on any slot.
 *  - Ports: open and close them from any thread; a handle serves one operation at a time
 *    and must not be closed while one uses it (cancel it and wait for its return).
 *    ComportWrapLastError tells of the calling thread's own last open.
 *  - Conversions, logger readers, KML and NMEA writers and the text helpers: any thread,
 *    any time; they share nothing.
 *
 * Port slots: 0 to 63 (ZENTRAV_PORT_SLOT_COUNT), chosen by the host. Nothing checks them.
 * Device family: always 0 (the M22 series).
 */
#ifndef ZENTRAV_COMM_H
#define ZENTRAV_COMM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(_WIN32)
#if defined(ZENTRAV_BUILDING_LIBRARY)
#define ZENTRAV_API __declspec(dllexport)
#else
#define ZENTRAV_API __declspec(dllimport)
#endif
#else
#define ZENTRAV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZENTRAV_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZENTRAV_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------
 * Result codes
 *
 * Every operation returns a 32-bit ResultCode. Codes come in blocks of sixteen per area;
 * the first code of a block is the area's general failure. mMessageStr[code] names a code
 * (an empty string for numbers without a name). Exchanges may also pass on a small status
 * number that the device sent (see WriteToCom).
 * ---------------------------------------------------------------------------------- */
enum {
    API_FAIL = 0,
    API_SUCCESS = 1,
    ConnectComPort_ERROR = 16,
    ConnectComPort_CREATE_COMPORT_FAIL = 17,
    ConnectComPort_GET_COMPORT_STATE_FAIL = 18,
    ConnectComPort_SET_COMPORT_STATE_FAIL = 19,
    ConnectComPort_OPEN_KEY_FAIL = 20,
    ConnectComPort_SETUP_COMPORT_FAIL = 21,
    ConnectComPort_PURGE_COMPORT_FAIL = 22,
    FILE_NOT_EXIST = 32,
    SEND_PACKAGE_TIME_OUT = 33,
    PACKAGE_CHECKSUM_ERROR = 34,
    UpdateFlashData_OPEN_FILE_FAIL = 48,
    WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR = 64,
    ClearFlash_FAIL = 80,
    ClearFlashM21M23_START_ADDR_ERROR = 81,
    ClearFlashM21M23_CLEAR_RANGE_ERROR = 82,
    ConvertBinFile_FAIL = 96,
    ConvertBinFile_CREATE_CSV_FILE_FAIL = 97,
    ConvertBinFile_CREATE_KML_FILE_FAIL = 98,
    ConvertBinFile_CREATE_NMEA_FILE_FAIL = 99,
    AllocateThreadParameter_MEMORY_NULL = 112,
    ConvertCourseFile_FAIL = 128,
    ConvertCourseFile_TIME_OUT = 129,
    CheckNMEAAck_FAIL = 144,
    DFU_PACKAGE_FAIL = 160,
    DFU_ACK_FORMAT_ERROR = 161,
    DFU_ACK_CHECKSUM_ERROR = 162,
    DFU_ACK_ACK_NUM_ERROR = 163,
    EXTRA_TEST_FAIL = 176,
    EXTRA_TEST_SN_ERROR = 177,
    EXTRA_TEST_CHECK_BOOT_VER_ERROR = 178,
    EXTRA_TEST_CHECK_AP_VER_ERROR = 179,
    EXTRA_TEST_CHECK_COURSE_VER_ERROR = 180,
    EXTRA_TEST_CHECK_COURSE_NAME_VER_ERROR = 181,
    EXTRA_TEST_CHECK_WAVE_VER_ERROR = 182,
    EXTRA_TEST_CHECK_BLE_VER_ERROR = 183,
    EXTRA_TEST_CHECK_FLASH_ID_ERROR = 184,
    EXTRA_TEST_WRITE_SN_ERROR = 185,
    FINAL_TEST_FAIL = 192,
    FINAL_TEST_RELEASE_VER_ERROR = 193,
    FINAL_TEST_CUSTOMER_VER_ERROR = 194,
    FINAL_TEST_PRODUCT_MODEL_ERROR = 195,
    FINAL_TEST_NMEA_ERROR = 196,
    FINAL_TEST_TTFF_ERROR = 197,
    FINAL_TEST_SNR_ERROR = 198,
    FINAL_TEST_SIGNAL_ERROR = 199,
    FINAL_TEST_ACQ_ERROR = 200,
    UPDATE_GPS_FAIL = 208,
    UPDATE_GPS_DA_START_CMD_FAIL = 209,
    /* The block after the device's own: the host's requests. mMessageStr has no entry for
     * them; GetResultText names them. */
    OPERATION_CANCELLED = 224 /* CancelPortOperation ended the operation */
};

/* Number of entries of mMessageStr: codes 0 to 209. */
#define ZENTRAV_MESSAGE_COUNT 210

/* Names of the result codes, indexed by code; read-only. */
ZENTRAV_API extern const char *const mMessageStr[ZENTRAV_MESSAGE_COUNT];

/* What a result code means, in a short English text for a person ("no reply from the
 * device in time" for 33, "cancelled" for OPERATION_CANCELLED, "done" for 1); a number
 * without a meaning of its own (a status the device sent) gives "status from the device".
 * The text is static; any thread. */
ZENTRAV_API const char *GetResultText(int code);

/* Number of port slots. */
#define ZENTRAV_PORT_SLOT_COUNT 64

/* ------------------------------------------------------------------------------------
 * Serial ports
 * ---------------------------------------------------------------------------------- */

/* The handle of an open serial port: a HANDLE on Windows, a file descriptor elsewhere.
 * ZENTRAV_INVALID_HANDLE means that no port is open. */
#if defined(_WIN32)
typedef void *ZentravPortHandle;
#define ZENTRAV_INVALID_HANDLE ((ZentravPortHandle)(intptr_t)-1)
#else
typedef int ZentravPortHandle;
#define ZENTRAV_INVALID_HANDLE (-1)
#endif

/* Lists the serial ports present: fills list (capacity 256, MAX_COM_NUMBER) with port
 * numbers and sets *count to how many it wrote. Returns 1, or 0 when listing failed. */
ZENTRAV_API int ComportWrapEnumComList(unsigned short *list, unsigned short *count);

/* Opens port number `port` (COMn on Windows; on POSIX the device named by the
 * environment variable ZENTRAV_COM<n>, else the default mapping of the README) for the
 * exchange engine: raw 8N1, DTR on, RTS off, no hardware flow control; with `flow`,
 * XON/XOFF in both directions and RTS on. Stores the handle in *handle. Then discards
 * what the line holds and whatever follows until it has been quiet for 50 ms (at most
 * 500 ms): a device may still be sending for a host before this one.
 * Returns 1, or 17 (cannot open; *handle is invalid), 21, 18, 19, 22 (configuration
 * failed; the port has been closed and *handle is invalid); ComportWrapLastError tells
 * why. */
ZENTRAV_API int ComportWrapConnect(int port, int baud, bool flow, ZentravPortHandle *handle);

/* Writes the device path that port number `port` stands for into path (size bytes, with
 * the terminating zero): what ComportWrapConnect opens for that number ("COM3",
 * "\\\\.\\COM12" on Windows; on POSIX $ZENTRAV_COM<n>, else the n-th serial device
 * present, such as "/dev/ttyUSB0"). Returns 1, or 0 when the number stands for no device
 * (below 1; on POSIX neither configured nor present), when path is NULL or size is not
 * above 0, or when the path does not fit; path then holds "" (if size is above 0).
 * On POSIX a number not configured lists /dev each time (as ComportWrapConnect does). */
ZENTRAV_API int ComportWrapPortPath(int port, char *path, int size);

/* As ComportWrapConnect, for a port named by its device path (a tty on POSIX, a COM name
 * such as "\\\\.\\COM12" on Windows). */
ZENTRAV_API int ComportWrapConnectPath(const char *path, int baud, bool flow,
                                       ZentravPortHandle *handle);

/* Closes a port. Returns non-zero when it was closed, 0 otherwise (also for an invalid
 * handle). Not a ResultCode. */
ZENTRAV_API int ComportWrapDisconnect(ZentravPortHandle handle);

/* Why the last ComportWrapConnect, ComportWrapConnectPath, ConnectComport::Connect or
 * ConnectComport::SetBaudRate on the calling thread failed, as the system said it: errno on
 * POSIX (ENOENT no such device, EACCES no permission, EBUSY in use by another program,
 * ENOTTY not a serial port), GetLastError() on Windows (ERROR_FILE_NOT_FOUND,
 * ERROR_ACCESS_DENIED for a port in use, ...); 0 when that call succeeded, and before any.
 * The result codes (17 for any failed open) do not tell these apart. */
ZENTRAV_API int ComportWrapLastError(void);

/* ------------------------------------------------------------------------------------
 * Message pump
 *
 * While an exchange waits for the device, the registered pump is called in every turn of
 * the receive loop (at least every 20 ms), on the calling thread. Without one, the
 * Windows build dispatches the calling thread's waiting window messages; the POSIX build
 * does nothing. Not serviced: the fixed pauses around sessions (1000/500 ms), the 2000 ms
 * pause of the drain kind 0x0080, the 100 ms before an erase, and the raw data loop of
 * ReadData (it polls the port every millisecond for at most 1.5 s of silence); a
 * CancelPortOperation ends each of them all the same.
 * ---------------------------------------------------------------------------------- */
ZENTRAV_API void RegisterMessagePump(void (*pump)(void));
ZENTRAV_API void UnregisterMessagePump(void);

/* A message pump of one port slot, called with the host's context and the slot. */
typedef void (*ZentravPortPump)(void *context, int port);
/* Sets (pump NULL: clears) the pump of one slot: exchanges on the slot call it in place of
 * the pump above (and of the Windows default), as often and where that one would be
 * called. It may call CancelPortOperation for its own slot, and nothing else of the
 * library on that slot. Returns 1, or 0 for a slot out of range. Any thread; a pump set
 * while an operation runs on the slot is called from its next turn on. */
ZENTRAV_API int RegisterPortMessagePump(int port, ZentravPortPump pump, void *context);
ZENTRAV_API int UnregisterPortMessagePump(int port);

/* ------------------------------------------------------------------------------------
 * Commands and exchanges
 * ---------------------------------------------------------------------------------- */

/* The longest formatted command text ("$", body, "*") that CreateNMEAPkt sends whole:
 * with its two checksum digits and CR LF it fills the 1024-byte transmit buffer but for
 * the terminating zero byte. */
#define ZENTRAV_MAX_SENTENCE_LENGTH 1019

/* Builds a command sentence in the slot's transmit buffer: formats `format` (printf
 * rules) and appends "%02X" of the NMEA checksum and CR LF; the same bytes become the
 * slot's expected echo. A format that does not start with "$" or has no "*" gets the
 * checksum text FFFFFFFF. The buffer holds 1024 bytes: a sentence with its checksum
 * text and CR LF may take 1023 of them (formatted text of up to 1019 characters,
 * ZENTRAV_MAX_SENTENCE_LENGTH, with a valid checksum, 1013 with FFFFFFFF). Longer
 * formatted text is cut to its first 1013 characters and always gets the checksum text
 * FFFFFFFF, so that the device rejects it instead of running a shortened command; the
 * sentence is then 1023 bytes with CR LF (txLength 1023) and NUL-terminated. A port slot
 * outside 0 to 63 or a null format changes nothing. */
ZENTRAV_API void CreateNMEAPkt(int port, const char *format, ...);

/* Copies the slot's transmit buffer, the bytes that WriteToCom sends (as CreateNMEAPkt
 * built them, CR LF included), into `buffer`, at most `size` bytes. WriteToCom does not
 * change them, so after an exchange they are what it sent. Returns their number (which
 * may exceed `size`), or -1 for a port slot outside 0 to 63 (nothing copied). */
ZENTRAV_API int GetTxPacket(int port, void *buffer, int size);

/* Reply kinds: the `kind` mask of WriteToCom.
 *
 * Thirteen bits each select a reply rule; when several are set, the first of them in the
 * order below wins. Some bits run the same rule and differ only in that rank: ECHO,
 * ECHO_B, ECHO_C and ECHO_D compare the reply with the expected echo, and ECHO_THEN_PURGE
 * does too before it ends the attempt with a purge; CHECKED_FIRST and CHECKED both hand
 * checksum-verified sentences to the reply handlers. As a kind of one bit, alike bits
 * are interchangeable. The library's own steps, always with one attempt, use ECHO for
 * the boot-loader packets and the boot ROM's answer, ECHO_THEN_PURGE for the session
 * sentence (whose reply does not matter), CHECKED for command sentences, CHECKED_FIRST
 * for the two settings reads (the same rule as CHECKED; it is what the device has always
 * been read with) and STREAM for the record download. */
enum {
    /* Rule bits, in the order in which they are tried. */
    ZENTRAV_KIND_CHECKED_FIRST = 0x4000,   /* verified sentences; a handler's 1 ends it */
    ZENTRAV_KIND_STREAM = 0x8000,          /* unverified sentences; alone: until idle */
    ZENTRAV_KIND_ECHO = 0x0001,            /* exactly the expected echo, in one read */
    ZENTRAV_KIND_ECHO_THEN_PURGE = 0x0002, /* as ECHO; then purge and succeed */
    ZENTRAV_KIND_ECHO_B = 0x0004,          /* as ECHO */
    ZENTRAV_KIND_ECHO_C = 0x0008,          /* as ECHO */
    ZENTRAV_KIND_ECHO_D = 0x0010,          /* as ECHO */
    ZENTRAV_KIND_CHECKED = 0x0020,         /* as CHECKED_FIRST */
    ZENTRAV_KIND_ACK_ONLY = 0x0040,        /* verified; only an acknowledgement ends it */
    ZENTRAV_KIND_DRAIN = 0x0080,           /* pauses 2000 ms, drops what came, succeeds */
    ZENTRAV_KIND_ACK_THEN_PURGE = 0x0100,  /* verified; answer or acknowledgement; purge */
    ZENTRAV_KIND_VALID_FIX = 0x0400,       /* with LISTEN: an RMC sentence with status A */
    ZENTRAV_KIND_BYTE_COUNT = 0x2000,      /* exactly the expected number of bytes */
    /* Bits that change how an exchange runs. */
    ZENTRAV_KIND_LISTEN = 0x0200, /* sends nothing; other sentences reach the NMEA parsers */
    /* Either bit: every attempt ends with a purge and reports 1. */
    ZENTRAV_KIND_PURGE_MASK = ZENTRAV_KIND_ECHO_THEN_PURGE | ZENTRAV_KIND_ACK_THEN_PURGE,
    /* Under any of these bits $PMTK and $PZRV sentences reach their handlers. */
    ZENTRAV_KIND_SENTENCE_MASK = ZENTRAV_KIND_CHECKED_FIRST | ZENTRAV_KIND_STREAM |
                                 ZENTRAV_KIND_CHECKED | ZENTRAV_KIND_ACK_ONLY
};

/* WriteToCom's first argument: the port slot in the low 16 bits, the device family in the
 * high 16 bits. */
static inline int ZentravPortAndFamily(int slot, int family) {
    return (int)(((unsigned int)family << 16) | ((unsigned int)slot & 0xFFFFu));
}

/* WriteToCom's second argument: the number of attempts in the high 16 bits; -1 repeats
 * until the total time has passed. */
static inline int ZentravAttempts(int count) {
    return (int)((unsigned int)count << 16);
}

/* Runs one exchange on an open port: sends the slot's transmit buffer and waits for the
 * reply that the reply kind selects.
 *   portAndFamily: slot in the low 16 bits, device family in the high 16 bits
 *                  (ZentravPortAndFamily);
 *   attempts: number of attempts in the high 16 bits (ZentravAttempts(1), 0x10000, for
 *             one; -1 repeats until the total time has passed);
 *   kind: reply kind bit mask (ZENTRAV_KIND_..., above);
 *   totalTime, idleTime: milliseconds.
 * Returns 1 when the awaited reply came, 34 (PACKAGE_CHECKSUM_ERROR) when the last
 * sentence had a bad checksum, a device status number passed on by a reply handler, 16
 * (ConnectComPort_ERROR) as soon as the port reports its device gone (unplugged, the far
 * end closed; no further attempt is made), 224 (OPERATION_CANCELLED) within one turn of
 * CancelPortOperation (no further attempt either; the purge-and-succeed kinds do not
 * turn it into 1), or 0.
 * A success returns at once; an unsuccessful attempt lasts at least the idle time, and an
 * attempt ends at the latest after total plus idle time, so an exchange blocks for at most
 * about total + idle time. The times are meant for 115 200 baud: on a slower port (its
 * rate as ComportWrapConnect or SetBaudRate set it) both grow by the time the sent packet
 * and its reply (the expected echo, or one sentence of up to 256 bytes) take beyond that,
 * at ten bit times a byte. The stream kind 0x8000 lasts while the device keeps sending and
 * ends after idleTime of silence. */
ZENTRAV_API int WriteToCom(int portAndFamily, int attempts, int kind, unsigned int totalTime,
                           unsigned int idleTime, ZentravPortHandle handle);

/* ------------------------------------------------------------------------------------
 * Records shared with the host
 * ---------------------------------------------------------------------------------- */

/* DeviceInfoRecord.nmeaKind: which standard sentence last filled the NMEA area. */
enum {
    ZENTRAV_NMEA_KIND_NONE = 0, /* none, or one the parsers do not take */
    ZENTRAV_NMEA_KIND_GSA = 2,  /* the area holds GsaFields */
    ZENTRAV_NMEA_KIND_GSV = 3,  /* GsvFields */
    ZENTRAV_NMEA_KIND_RMC = 4   /* RmcFields */
};

/* Standard NMEA area of DeviceInfoRecord (offsets 1456 to 1575), by nmeaKind. */
typedef struct RmcFields {
    char rmcStatus;         /* 1456: 'A' valid, 'V' warning, 0 empty */
    char rmcVariationSense; /* 1457: 'E' or 'W', 0 empty */
    uint8_t reserved1458[6];
    int32_t rmcTime;    /* 1464: hhmmss */
    int32_t rmcDate;    /* 1468: ddmmyy */
    float rmcSpeed;     /* 1472: knots */
    float rmcCourse;    /* 1476: degrees */
    float rmcVariation; /* 1480: degrees */
    uint8_t reserved1484[4];
    double rmcLatitude;  /* 1488: ddmm.mmmm, negative south */
    double rmcLongitude; /* 1496: dddmm.mmmm, negative west */
} RmcFields;

typedef struct GsaFields {
    char gsaMode; /* 1456: 'M' or 'A' */
    uint8_t reserved1457[3];
    int32_t gsaFixType; /* 1460: 1 none, 2 2D, 3 3D */
    uint8_t reserved1464[4];
    int32_t gsaSatellites[24]; /* 1468: non-zero satellite numbers, packed */
    float gsaPdop;             /* 1564 */
    float gsaHdop;             /* 1568 */
    float gsaVdop;             /* 1572 */
} GsaFields;

#define ZENTRAV_GSV_GROUPS 6
typedef struct GsvFields {
    int32_t gsvMessageCount;  /* 1456 */
    int32_t gsvMessageNumber; /* 1460 */
    int32_t gsvInView;        /* 1464 */
    /* 1468: number, elevation, azimuth, SNR; at most six groups fit before 1576 */
    int32_t gsvSatellites[ZENTRAV_GSV_GROUPS][4];
    uint8_t reserved1564[12];
} GsvFields;

/* What the device reported, one record per port slot (3632 bytes, little-endian). Text
 * areas are not terminated by the handlers: a text ends at the first zero byte.
 *
 * identityValue is field 1 of a $PZRV510,2 reply (hexadecimal), a command only hosts send;
 * its meaning is the device's. logValueN is logger status item N, as the device answers
 * $PZRV182,2,N with $PMTK182,3,N,value (or $PZRV182,3,...): items 1, 2, 6, 9 and 10 are
 * read as hexadecimal, 3, 4 and 5 as decimal; item 8 is logSize, item 7 is not kept. The
 * library stores them as sent. In MediaTek's logger command set item 2 is the log format
 * (the fields each record carries, as LogPointRecord.formatMask), 3, 4 and 5 the time,
 * distance and speed criteria of recording in tenths of s, m and km/h, 6 the recording
 * method (1 overwrite, 2 stop when full), 9 the flash chip and 10 the number of records.
 * AskDeviceInfo asks for item 8 only; AskDevInfoM22Series, which does not clear the
 * record first, also hands over what a host's own queries of the others (CreateNMEAPkt
 * and WriteToCom) stored. */
typedef struct DeviceInfoRecord {
    char infoText[128];      /*    0 */
    char identityText1[128]; /*  128 */
    char identityText2[128]; /*  256 */
    uint32_t identityValue;  /*  384 */
    char settingsOut0[20];   /*  388: written by the host before WriteDevSetting */
    char settingsOut1[26];   /*  408: written by the host before WriteDevSetting */
    uint8_t reserved434[210];
    char identityText3[128]; /*  644 */
    char settingsIn0[20];    /*  772: filled by ReadDevSetting in the host's copy */
    char settingsIn1[26];    /*  792: filled by ReadDevSetting in the host's copy */
    uint8_t reserved818[2];
    uint32_t logSize;      /*  820: recorded bytes */
    uint32_t logSectors;   /*  824: logSize / 65536, rounded up */
    uint32_t replyAddress; /*  828 */
    uint32_t logValue10;   /*  832 */
    int32_t logValue3;     /*  836 */
    int32_t logValue4;     /*  840 */
    int32_t logValue5;     /*  844 */
    uint32_t logValue2;    /*  848 */
    uint8_t reserved852[12];
    uint32_t logValue6;    /*  864 */
    uint32_t logValue1;    /*  868 */
    uint32_t logValue9;    /*  872 */
    int32_t ackCommand;    /*  876: cleared at every attempt of an exchange */
    int32_t ackSubCommand; /*  880 */
    int32_t ackFlag;       /*  884 */
    int32_t nmeaRates[8];  /*  888: GLL, RMC, VTG, GGA, GSA, GSV, ZDA, MCHN */
    uint8_t reserved920[4];
    char releaseText1[128];  /*  924 */
    char releaseText2[128];  /* 1052 */
    char releaseText3[128];  /* 1180 */
    char releaseText4[128];  /* 1308 */
    int32_t replyCommand;    /* 1436 */
    int32_t replySubCommand; /* 1440 */
    int32_t replyStatus;     /* 1444 */
    int32_t nmeaKind;        /* 1448: ZENTRAV_NMEA_KIND_... (0 none, 2 GSA, 3 GSV, 4 RMC) */
    uint8_t reserved1452[4];
    union { /* 1456 */
        RmcFields rmc;
        GsaFields gsa;
        GsvFields gsv;
        uint8_t nmeaArea[120];
    };
    uint32_t downloadFile;   /* 1576: non-zero while a download file is open; no meaning to hosts */
    uint8_t replyData[2048]; /* 1580 */
    uint8_t reserved3628[4];
} DeviceInfoRecord;

/* One entry of a downloaded record file (24 bytes). time 0xFFFFFFFF ends the entries. */
typedef struct DevRecordEntry {
    int32_t time;    /*  0: seconds since 1970-01-01 UTC */
    float latitude;  /*  4: degrees, north positive */
    float longitude; /*  8: degrees, east positive */
    uint8_t valid;   /* 12 */
    uint8_t reserved[3];
    int32_t courseId; /* 16 */
    uint8_t holeNo;   /* 20 */
    uint8_t seq;      /* 21 */
    uint16_t strokes; /* 22 */
} DevRecordEntry;

/* One satellite of a logger record (10 bytes). */
typedef struct LogSatellite {
    uint8_t number;
    uint8_t inUse;
    uint16_t count; /* entry 0: number of satellites of the record (low byte) */
    int16_t elevation;
    int16_t azimuth;
    int16_t snr;
} LogSatellite;

/* Offset 8 of a LogPointRecord: a data record's fix fields, or a marker's. */
typedef struct LogFixFields {
    int16_t valid; /*  8: validity flags (format bit 1): bit k for the fix that GGA's
                    * quality k names (0 none, 1 standard, 2 differential, ...) */
    uint16_t raw17;       /* 10: the 2-byte field of format bit 17, as it stood (in
                           * MediaTek's format the reason the record was written) */
    int16_t milliseconds; /* 12: the milliseconds of the time (format bit 18) */
    uint16_t raw7;        /* 14: the 2-byte field of format bit 7, as it stood (in
                           * MediaTek's format the differential station) */
} LogFixFields;
typedef struct LogMarkerFields {
    uint32_t markerType;  /*  8: the marker's kind; 2 changes the format */
    uint32_t markerValue; /* 12: its value (for kind 2 the new format mask) */
} LogMarkerFields;

/* One record of a MediaTek logger log, as ParseLogData reads it (392 bytes). */
typedef struct LogPointRecord {
    uint32_t byteCount;  /*  0: bytes the record took; 0 after a failed data record */
    uint32_t formatMask; /*  4: mask in force; set by the host, kept by ParseLogData */
    union {              /*  8 */
        LogFixFields fix;
        LogMarkerFields marker;
    };
    int16_t pdop; /* 16: x100 */
    int16_t hdop; /* 18 */
    int16_t vdop; /* 20 */
    uint16_t reserved22;
    float height;              /* 24: metres */
    float speed;               /* 28: km/h */
    float heading;             /* 32: degrees */
    uint32_t raw8;             /* 36: the 4-byte field of format bit 8, as it stood (in
                                * MediaTek's format the age of differential data) */
    uint32_t time;             /* 40: seconds since 1970-01-01 UTC */
    uint8_t satelliteCountRaw; /* 44 */
    uint8_t satellitesUsed;    /* 45 */
    uint16_t reserved46;
    double latitude;             /* 48 */
    double longitude;            /* 56 */
    double distance;             /* 64 */
    LogSatellite satellites[32]; /* 72 */
} LogPointRecord;

/* Point kinds of the KML writer. */
typedef struct KmlLogPoint { /* kind 0: LogPointRecord from its offset 8 */
    int16_t valid;           /*  0; this and the fields below as in LogPointRecord */
    uint16_t raw17;
    int16_t milliseconds;
    uint16_t raw7;
    int16_t pdop;
    int16_t hdop;
    int16_t vdop;
    uint16_t reserved14;
    float height;  /* 16 */
    float speed;   /* 20 */
    float heading; /* 24 */
    uint32_t raw8;
    int32_t time; /* 32 */
    uint8_t satelliteCountRaw;
    uint8_t satellitesUsed;
    uint16_t reserved38;
    double latitude;  /* 40 */
    double longitude; /* 48 */
    double distance;  /* 56 */
    LogSatellite satellites[32];
} KmlLogPoint;

typedef struct KmlCalendarPoint { /* kind 1 */
    uint16_t year;                /*  0 */
    uint8_t month;                /*  2 */
    uint8_t day;                  /*  3 */
    uint8_t hour;                 /*  4 */
    uint8_t minute;               /*  5 */
    uint8_t second;               /*  6 */
    uint8_t reserved7[5];
    uint16_t firstNameNumber;  /* 12 */
    uint16_t secondNameNumber; /* 14 */
    double latitude;           /* 16 */
    double longitude;          /* 24 */
    int32_t height;            /* 32 */
} KmlCalendarPoint;

typedef struct KmlTimedPoint { /* kind 3 */
    int32_t time;              /*  0 */
    uint8_t reserved4[4];
    double latitude;  /*  8 */
    double longitude; /* 16 */
    float speed;      /* 24 */
    float height;     /* 28 */
} KmlTimedPoint;

/* The KML writer's point record (384 bytes), passed by value; the layout is chosen by
 * the point kind. kind 2 is a DevRecordEntry. */
typedef union KmlPointRecord {
    KmlLogPoint logPoint;
    KmlCalendarPoint calendarPoint;
    DevRecordEntry recordEntry;
    KmlTimedPoint timedPoint;
    uint8_t bytes[384];
} KmlPointRecord;

/* Progress in percent, called on the thread that runs the operation. */
typedef void (*ProgressCallback)(int percent);
/* Progress of one port slot, with the host's context and the slot. */
typedef void (*ZentravPortProgress)(void *context, int port, int percent);

/* ------------------------------------------------------------------------------------
 * Sessions and device operations
 *
 * All take the port slot, the open port's handle (by value, or a pointer to the host's
 * handle variable) and the device family (0), in that order.
 *
 * A device that goes away during an operation (unplugged, switched off, the far end of
 * the line closed) ends it within a second with 16 (ConnectComPort_ERROR), whatever step
 * it was at; files keep what was written before. Close the port and open it again.
 * ---------------------------------------------------------------------------------- */

/* Sets (or, with UnregisterCallback, clears) the one progress callback of the library,
 * shared by all slots. It is called synchronously, on the thread that runs the operation,
 * from inside downloads (once per written data line: file position in percent of
 * logSize) and flash writes (once per acknowledged 128-byte chunk); it must not start
 * another operation on the same slot. */
ZENTRAV_API void RegisterCallback(ProgressCallback callback);
ZENTRAV_API void UnregisterCallback(void);
/* Sets (callback NULL: clears) the progress callback of one slot: it gets the same reports
 * as the library's callback above, for the operations on this slot only, with `context`
 * and the slot; both are called when both are set (the library's first). Two downloads on
 * two slots thus report to their own context. Returns 1, or 0 for a slot out of range.
 * Any thread; set while an operation runs on the slot, it is called from its next report
 * on. The rules of RegisterCallback apply to the callback. */
ZENTRAV_API int RegisterPortCallback(int port, ZentravPortProgress callback, void *context);
ZENTRAV_API int UnregisterPortCallback(int port);

/* Asks the operation running on port slot `port` to end, from any thread (or from its own
 * progress callback or pump). The exchange it waits in ends within 100 ms, or its pause
 * around a session; the operation then returns OPERATION_CANCELLED (224), unless it had
 * already succeeded. What it had done stays done: a download keeps the verified bytes in
 * its file, in order (continue it with DownloadDevRecordRangeM22Zentrav from the file's
 * size); a flash read sends the device back to its application before it returns; a
 * flash session may leave the device in its boot loader (EndCommunicate). Returns 1 when
 * an operation was running on the slot, 0 when none was (nothing is kept for a later one)
 * or the slot is out of range. */
ZENTRAV_API int CancelPortOperation(int port);

/* How the last operation on the slot ended (any exported call that takes the slot, a
 * host's own WriteToCom included): 1 for success (also before any); otherwise its result,
 * made more precise where the operation says only 0: 33 (SEND_PACKAGE_TIME_OUT) when a
 * step's reply never came in time, 34 when it came with a bad checksum, a device status
 * number when the device answered with one. Stores in *systemError (may be NULL) the
 * system's error behind the failure, errno on POSIX and GetLastError() on Windows (EIO for
 * a device that went away, EACCES for a download file that cannot be created, ...), 0
 * when the system reported none. A slot out of range gives 0 and *systemError 0. Any
 * thread; meant for the one that ran the operation, right after it returned. */
ZENTRAV_API int GetLastPortError(int port, int *systemError);

/* Starts a flash session: waits 1000 ms, runs the handshake (the 998 session sentence,
 * then the boot ROM start bytes A0 0A 50 05 answered by 5F F5 AF FA), waits 500 ms. The
 * device then takes boot-loader packets until EndCommunicate. Returns 1, or the failing
 * step's code (0 when the start bytes were not answered exactly). A family other than 0
 * only waits (1500 ms) and returns 1. */
ZENTRAV_API int StartCommunicate(int port, ZentravPortHandle *handle, int family);
/* Ends a flash session: waits 500 ms, makes the device jump to its application
 * (0x08001400), waits 500 ms. Returns 1, or 0 when the jump was not echoed. */
ZENTRAV_API int EndCommunicate(int port, ZentravPortHandle *handle, int family);
/* Reads the two settings texts. Clears `settings` (3632 bytes) and the slot's record,
 * then copies the record into `settings` with settingsIn0 (20 bytes) and settingsIn1 (26
 * bytes) filled. Returns 1, or 0 when a reply did not come (settingsIn0 is kept when only
 * the second one failed). Blocks up to about 3 s per step. */
ZENTRAV_API int ReadDevSetting(int port, ZentravPortHandle handle, int family,
                               DeviceInfoRecord *settings);
/* Writes settingsOut0 (20 bytes) and settingsOut1 (26 bytes) of `settings`, each sent as
 * it stands, zero-terminated within its width and padded on the wire with "0"
 * characters. The texts are not escaped: keep "," "*" "$" and control characters out of
 * them. Returns 1, or 0 (text 0 stays written when the second write failed). */
ZENTRAV_API int WriteDevSetting(int port, ZentravPortHandle handle, int family,
                                const DeviceInfoRecord *settings);
/* Asks for the device information: clears `info` (3632 bytes) and the slot's record, runs
 * the information text, identity and recorded-length queries, and copies the record into
 * `info` with the information text also at offset 0. Returns 1, or 0 (then `info` stays
 * zero), also when the recorded length does not fit its 32-bit field. */
ZENTRAV_API int AskDeviceInfo(int port, ZentravPortHandle handle, int family,
                              DeviceInfoRecord *info);
/* As AskDeviceInfo without clearing the slot's record or `info` first: fields no reply of
 * this run touched keep what earlier exchanges stored. A family other than 0 sends
 * nothing and returns 1. */
ZENTRAV_API int AskDevInfoM22Series(int port, ZentravPortHandle handle, int family,
                                    DeviceInfoRecord *info);
/* Downloads the record area into `path` (created or truncated; ANSI code page): asks for
 * the recorded length, then has the device stream it. The same as
 * DownloadDevRecordRangeM22Zentrav(port, handle, family, path, 0, 0); see there. A family
 * other than 0 sends nothing, creates no file and returns 1 at once. */
ZENTRAV_API int DonwloadDevRecordM22Zentrav(int port, ZentravPortHandle handle, int family,
                                            const char *path);
/* Downloads the recorded bytes from byte `offset` of the record area up to offset +
 * `length` (0: up to the recorded length, which also bounds a larger length) into
 * `path` at the same offset. Offset 0 creates or truncates the file; a later offset
 * writes into the existing file (created when absent; a file shorter than `offset` is
 * extended with zero bytes) and leaves its bytes before the offset as they are.
 * Every data line is checked (checksum, whole hexadecimal data, and the address of the
 * byte it must bring next) and written only then; nothing past the end is written. When
 * a line is lost or damaged the stream is ended and the device is asked again from the
 * first missing byte, up to three times. Lines that the stream cannot have sent (bytes
 * before what it was asked for or after it, bytes already written, and, before its
 * first line, lines ahead of it) come from a stream of an earlier host: they are
 * skipped (SkippedRepliesM22Series) and the stream goes on. Progress is reported once per written line as
 * the file position in percent of the recorded length. A stream ends with the line that
 * brings its last byte, else after 3500 ms of silence (on a line slower than
 * 115 200 baud, plus what one data line takes there), and at the latest after
 * twice its time on the line at the port's rate plus 3500 ms, so a device that keeps
 * sending cannot hold the call.
 * The length query is asked up to three times when its answer is lost or damaged.
 * Returns 1 when every byte of the range was written; 0 when the length query was not
 * answered; 32 (FILE_NOT_EXIST) when nothing is recorded or `offset` lies beyond the
 * recorded length (the file is not touched), when the file cannot be opened (nothing is
 * streamed), when bytes are still missing after the repairs, or when the file could not
 * take every byte. After a failure the file holds the verified bytes from `offset` on,
 * in order, and nothing after them from this call; so after OPERATION_CANCELLED. A
 * family other than 0 returns 0 at once: nothing is sent and no file is made. Blocks
 * while the device streams (about 19 s per 100 KiB at 115200 baud). */
ZENTRAV_API int DownloadDevRecordRangeM22Zentrav(int port, ZentravPortHandle handle, int family,
                                                 const char *path, uint32_t offset,
                                                 uint32_t length);
/* The data lines that the last record download on this port slot got only by asking the
 * device again for what a lost or damaged line did not bring: 0 before any download, after
 * one that needed no repair, and for a slot out of range. Counted until the next download
 * on the slot starts. */
ZENTRAV_API uint32_t DownloadRepairedLinesM22Zentrav(int port);
/* The sentences that the last device operation on this port slot skipped because they
 * answered none of its commands: each step (information, identity, recorded length,
 * settings, the download's data) takes only the reply to its own command, so that what a
 * device still sends for an earlier host (a download that host left running) or on its own
 * (position output) is never taken for the answer. 0 before any operation and for a slot
 * out of range; counted from the start of each operation. */
ZENTRAV_API uint32_t SkippedRepliesM22Series(int port);
/* Programs flash from an update file (in a session, see StartCommunicate): a 1184-byte
 * head naming up to 10 child files, each a 16-byte descriptor (load address, length,
 * byte sum) and its data, written in 128-byte echoed chunks with progress 0-100 per
 * child; the child at 0x080013F0 is written with its descriptor. Each child is read once,
 * whole (at most 16 MiB), before any of it is sent, and exactly the bytes whose sum was
 * checked are sent. The unused arguments are ignored. Returns 1; 48 when the file cannot
 * be opened, is shorter than its head or names more than 10 children (nothing is sent),
 * or when a child could not be read whole (the file shrank or a read failed while the
 * flash ran) or is larger than 16 MiB (nothing of it is sent); 64 when a child's data
 * does not sum to its checksum or runs past the end of the file (nothing of it is sent);
 * 33 when a chunk was not echoed. The children before a failing one stay written and the
 * device stays in its boot loader: end the session with EndCommunicate. */
ZENTRAV_API int UpdateFlashData(int port, ZentravPortHandle *handle, int unused1, int family,
                                const char *path, int unused2);
/* Loads the download agent in `path` (its program after a 1040-byte head; the file must
 * be writable) into device RAM at 0x20000000, in a session. Returns 1; 32 when the file
 * cannot be opened or holds nothing after its head; 33 when a chunk was not echoed; 0 for
 * a family other than 0. */
ZENTRAV_API int SetDlda(int port, ZentravPortHandle handle, int family, const char *path);
/* Makes the device in its boot loader jump to `address` (0x08001400 the application,
 * 0x20000000 the download agent). Returns 1 when the jump packet was echoed, else 0. */
ZENTRAV_API int JumpToAddrM22Series(int port, ZentravPortHandle *handle, uint32_t address,
                                    int family, int unused);
/* Names the download agent file that ReadData loads (ANSI code page), in place of the
 * default place (see ReadData); NULL or "" returns to the default. The library keeps a
 * copy. Any thread may call it, also while another thread runs ReadData (which takes the
 * setting once, at its start). Returns 1, or 0 for a path of 4096 bytes or more (the
 * setting is then left as it was). */
ZENTRAV_API int SetDownloadAgentPath(const char *path);
/* Reads `length` bytes of device memory from `address` into `path` (created or
 * truncated), running a whole session itself: handshake, download agent (the file that
 * SetDownloadAgentPath named; by default, POSIX: $ZENTRAV_DLDA, else
 * $XDG_DATA_HOME/zentrav/DlDa.bin or ~/.local/share/zentrav/DlDa.bin; Windows:
 * c:\0Temp\M22&M22MA\DlDa.bin), jump to the agent, read, jump back to the application. The agent is checked before anything is sent; once the handshake has
 * succeeded the device is sent back to its application whatever fails after it. The
 * request's echo may arrive together with the first data. Returns 1 (or the first
 * failure's code); 32 when the agent is missing or unusable (nothing sent, `path` left
 * as it was), the file cannot be created, or the file could not take every byte; 33 when
 * an agent chunk or the request was not echoed or the data stalled for 1500 ms or overran
 * `length`; 0 from a failed handshake or jump. The file keeps every byte read. */
ZENTRAV_API int ReadData(int port, ZentravPortHandle *handle, int family, uint32_t address,
                         uint32_t length, const char *path);
/* Erases the 4 KB flash sector at `address`: handshake, jump straight back to the
 * application (the device is never left in its boot loader), then the erase sentence. Returns 1 when the device reports status 1; 80 (ClearFlash_FAIL) when it
 * did not answer or reported another status; 0 from a failed handshake or jump. */
ZENTRAV_API int ClearFlash4K(int port, ZentravPortHandle handle, int family, uint32_t address,
                             int unused);

/* ------------------------------------------------------------------------------------
 * Conversions
 *
 * None of these involve a device or a port, and none keeps state between calls. Streams
 * passed in are the host's; open output streams in binary mode ("wb"): every line the
 * library writes already ends with CR LF, which a text-mode stream on Windows would turn
 * into CR CR LF. Local times follow the host's zone (TZ on POSIX) as localtime does.
 * ---------------------------------------------------------------------------------- */

/* ConvertBinFile's output kinds. */
enum {
    ZENTRAV_OUTPUT_CSV = 0,
    ZENTRAV_OUTPUT_KML = 1,
    ZENTRAV_OUTPUT_NMEA = 2 /* named by the device's tables; writes nothing for records */
};

/* Converts a downloaded record file (24-byte DevRecordEntry values, in file order) into
 * outputFileName, which is created or emptied.
 *   outputKind 0 (ZENTRAV_OUTPUT_CSV): CSV, the header
 *       "UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes"
 *     then one row per entry; the "UTC" column holds the local time, "%Y/%m/%d %X";
 *   outputKind 1 (ZENTRAV_OUTPUT_KML): KML, one placemark per entry (point kind 2 of
 *     MakeKmlContent), then one yellow track line through all entries;
 *   any other kind (ZENTRAV_OUTPUT_NMEA included): nothing is written.
 *   family: only 0 has an entry layout; with another family no entry is read (an empty
 *     CSV, a KML document without placemarks and with an empty track).
 * The entries end at the first one whose time is 0xFFFFFFFF, or at the end of the file; a
 * last entry shorter than 24 bytes is dropped. A time without a local form (negative, or
 * before 1970 in the local zone) is shown as "0000/00/00 00:00:00" in the CSV and as
 * "0000/00/00/00:00:00" in the KML. The zone is read once, when the conversion starts.
 * Returns 1; 32 (FILE_NOT_EXIST) when the record file or the output cannot be opened (the
 * output is still created or emptied when only the record file is missing); 96
 * (ConvertBinFile_FAIL) when the record file could not be read or the output not written
 * whole (a full disk), the output then being incomplete. Memory use does not grow with
 * the file: entries are streamed, the KML conversion reads the file twice. */
ZENTRAV_API int ConvertBinFile(int outputKind, const char *recordFileName,
                               const char *outputFileName, int family);
/* Reads the next 24 bytes of stream (opened "rb") into *entry, in file order. Neither
 * clears the entry nor reports the end of the file: fields whose bytes are missing keep
 * what they held, so clear the entry first and test feof/ferror after. family is unused. */
ZENTRAV_API void ReadLogInfoM22Series(FILE *stream, DevRecordEntry *entry, int family);

/* KML writers. A document is MakeKmlTitle, any number of placemarks and track blocks,
 * then MakeKmlEnd. Texts are written as given, without XML escaping.
 * MakeKmlTitle: the XML declaration, <kml xmlns="http://earth.google.com/kml/2.0">,
 *   <Document id="MadeByZRV"> and <name>My Trips</name>.
 * MakeKmlEnd: </Document> and </kml>.
 * WriteKmlLabel: one line "<name>text</name>".
 * Each returns the result of its last formatted write (characters written, negative on a
 * write error; -1 for a null stream). */
ZENTRAV_API int MakeKmlTitle(FILE *stream);
ZENTRAV_API int MakeKmlEnd(FILE *stream);
ZENTRAV_API int WriteKmlLabel(FILE *stream, const char *name, const char *text);
/* Writes one point: section 0 a placemark (name, LookAt, Point, description, and a blank
 * line after the LookAt and after the placemark), section 1 one coordinate line of a
 * track ("lon,lat,height"); any other section writes nothing. kind selects the layout of
 * record: 0 log point (KmlLogPoint), 1 calendar point, 2 record entry, 3 timed point; a
 * kind outside 0 to 3 writes nothing. index is the number shown as INDEX. Times of kinds
 * 0, 2 and 3 are shown in local time, "%Y/%m/%d/%X" ("0000/00/00/00:00:00" when there is
 * no local form); kind 1 shows its own fields as "%d/%d/%d/-%d/%d/%d", without a zone.
 * No text is ever cut: element texts have room for the longest value any field can give
 * (doubles of 309 digits included). Write errors are not reported. */
ZENTRAV_API void MakeKmlContent(int index, int section, int kind, KmlPointRecord record,
                                FILE *stream);

/* MediaTek logger logs. A host walks one sector of the log as follows: IsSectValid on the
 * sector's offset; store the mask it gives in point.formatMask; seek to the offset + 512;
 * call ParseLogData until it returns 2 or 3, and after a marker (1) whose markerType is 2
 * make markerValue the new formatMask. */

/* The 512-byte header at the start of every 64 KiB sector of a logger log. */
#define ZENTRAV_SECTOR_SIZE 65536
#define ZENTRAV_SECTOR_HEADER_SIZE 512
#define ZENTRAV_SECTOR_FORMAT_OFFSET 2   /* the format mask, 4 bytes little-endian */
#define ZENTRAV_SECTOR_MARK_OFFSET 506   /* "*" */
#define ZENTRAV_SECTOR_CHECK_OFFSET 507  /* the check byte */
#define ZENTRAV_SECTOR_FILL_OFFSET 508   /* BB BB BB BB up to the end of the header */
#define ZENTRAV_SECTOR_FILL_BYTE 0xBB

/* Checks the 512-byte sector header at offset: "*" at 506, BB BB BB BB at 508, and the
 * check byte at 507, the OR of the XORs of bytes 2-5, 6-7, 8-11, 12-15 and 16-19. When it
 * holds, stores the format mask (bytes 2 to 5) in *format (may be null). True when the
 * header is valid and the sector not erased (mask not 0xFFFFFFFF). The position is left
 * after the header. */
ZENTRAV_API bool IsSectValid(FILE *file, int offset, uint32_t *format);
/* Reads the record at the current position into *point, keeping point->formatMask (the
 * host sets it) and clearing everything else.
 * Returns 0 a data record (the fields of the mask, byteCount its size, the position after
 * it); 1 a marker record (markerType, markerValue, byteCount 16); 2 the end of the written
 * log (FF FF FF FF; the position stays); 3 not a valid record (the position stays at its
 * first byte, byteCount 0), also at the end of the file.
 * A record without satellites in view may carry only the four identity bytes of its
 * satellite group, as loggers write it, although the mask names elevation, azimuth or
 * SNR; it is read either way. */
ZENTRAV_API unsigned int ParseLogData(FILE *file, LogPointRecord *point);
/* The time of the first data record of the sector at offset (format changes on the way
 * applied), or -1 when the header is not valid or no data record comes first. */
ZENTRAV_API int GetSectorTime(FILE *file, int offset);

/* Writes "[Time]" and the NMEA sentences that mask selects for one log point, each with
 * its checksum and CR LF, in this order: 0x01 GGA, 0x02 GLL, 0x04 GSA, 0x08 GSV (GPS
 * satellites in $GPGSV, GLONASS ones in $GLGSV), 0x10 RMC, 0x20 VTG; the stream is
 * flushed after each. Times are UTC (hhmmss.sss, RMC date ddmmyy); positions ddmm.mmmm
 * with their hemisphere letter (0 counts as S or W).
 * The fix comes from the validity flags: GGA carries one fix-quality value, the highest
 * set bit k of bits 0 to 8 (flags without any of them count as quality 1, a standard
 * fix); GLL and RMC one status letter, V for quality 0 (no fix), A otherwise. The record
 * is not changed. */
ZENTRAV_API void MtkPktToNmea(FILE *stream, LogPointRecord point, uint32_t mask);

/* Room that MtkPktToNmeaText needs for any point and mask. */
#define ZENTRAV_NMEA_POINT_TEXT_MAX 32768
/* The same bytes as MtkPktToNmea for the point, into text (no terminating zero), for a
 * host that writes many points through one buffer of its own, with no flush between them.
 * Returns their count, or -1 when text or point is NULL or size is below
 * ZENTRAV_NMEA_POINT_TEXT_MAX. */
ZENTRAV_API int MtkPktToNmeaText(char *text, int size, const LogPointRecord *point,
                                 uint32_t mask);

/* ------------------------------------------------------------------------------------
 * Helpers
 * ---------------------------------------------------------------------------------- */

/* UTF-16 code units: wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
typedef wchar_t ZentravWideChar;
#else
typedef char16_t ZentravWideChar;
#endif

ZENTRAV_API int safe_atoi(const char *text);
ZENTRAV_API int FileSize(FILE *stream);
ZENTRAV_API ZentravWideChar *utf8_to_wchar(const char *text);
ZENTRAV_API char *wchar_to_utf8(const ZentravWideChar *text);
ZENTRAV_API void FreeConvertedText(void *text);
ZENTRAV_API int GetLastIndexOf(const char *text, int character);

/* ------------------------------------------------------------------------------------
 * Default ini keys
 * ---------------------------------------------------------------------------------- */
#ifdef __cplusplus
} /* extern "C" */

/* The host's ini file: the one operation the library needs of it. */
class ZentravIniFile {
  public:
    virtual ~ZentravIniFile() {}
    virtual void WriteString(const ZentravWideChar *section, const ZentravWideChar *ident,
                             const ZentravWideChar *value) = 0;
};

extern "C" {
#else
typedef struct ZentravIniFile ZentravIniFile;
#endif

/* Writes the default keys of the M22 series through iniFile->WriteString, in this order:
 * section "EXTRA_SETTING_M22MA", keys "EXTRA_SETTING_CHECK_AP_M22MA" = "A1.00",
 * "EXTRA_SETTING_CHECK_BOOT_M22MA" = "B1.00", "EXTRA_SETTING_CHECK_WAV_M22MA" = "A1.00".
 * Nothing is read first, nothing saved: that is the object's matter. An exception thrown
 * by WriteString reaches the caller; the keys after it are then not written. A null
 * iniFile writes nothing. */
ZENTRAV_API void CreateDefIni(ZentravIniFile *iniFile);

#ifdef __cplusplus
} /* extern "C" */

/* Serial ports, grouped (C++ hosts). */
class ZENTRAV_API ConnectComport {
  public:
    static const int COMPORT_STATUS_SIZE;
    static const int MAX_COM_NUMBER;

    ConnectComport();
    ~ConnectComport();

    static int Connect(int port, int baud, bool flow, ZentravPortHandle *handle);
    /* Returns 1, or 18, 19, 22 (the port has been closed and *handle is invalid). */
    int SetBaudRate(ZentravPortHandle *handle, int baud, bool flow);
    /* Returns 1, or 18 (the port's settings could not be read: it has been closed; a null
     * `baud` also gives 18 and leaves the port open). */
    int GetBaudRate(ZentravPortHandle handle, int *baud);
    static int EnumComList(unsigned short *list, unsigned short *count);
};
#endif

/* Layouts are part of the binary interface. */
#define ZENTRAV_CHECK_OFFSET(type, field, offset)                                                  \
    ZENTRAV_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field)
ZENTRAV_STATIC_ASSERT(sizeof(DeviceInfoRecord) == 3632, "DeviceInfoRecord size");
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, infoText, 0);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, identityText1, 128);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, identityText2, 256);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, identityValue, 384);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, settingsOut0, 388);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, settingsOut1, 408);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, identityText3, 644);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, settingsIn0, 772);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, settingsIn1, 792);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logSize, 820);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logSectors, 824);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, replyAddress, 828);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue10, 832);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue3, 836);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue4, 840);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue5, 844);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue2, 848);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue6, 864);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue1, 868);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, logValue9, 872);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, ackCommand, 876);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, ackSubCommand, 880);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, ackFlag, 884);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, nmeaRates, 888);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, releaseText1, 924);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, releaseText2, 1052);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, releaseText3, 1180);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, releaseText4, 1308);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, replyCommand, 1436);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, replySubCommand, 1440);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, replyStatus, 1444);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, nmeaKind, 1448);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcStatus, 1456);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcVariationSense, 1457);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcTime, 1464);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcDate, 1468);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcSpeed, 1472);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcCourse, 1476);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcVariation, 1480);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcLatitude, 1488);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, rmc.rmcLongitude, 1496);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaMode, 1456);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaFixType, 1460);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaSatellites, 1468);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaPdop, 1564);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaHdop, 1568);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsa.gsaVdop, 1572);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsv.gsvMessageCount, 1456);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsv.gsvMessageNumber, 1460);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsv.gsvInView, 1464);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, gsv.gsvSatellites, 1468);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, downloadFile, 1576);
ZENTRAV_CHECK_OFFSET(DeviceInfoRecord, replyData, 1580);

ZENTRAV_STATIC_ASSERT(sizeof(DevRecordEntry) == 24, "DevRecordEntry size");
ZENTRAV_CHECK_OFFSET(DevRecordEntry, time, 0);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, latitude, 4);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, longitude, 8);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, valid, 12);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, reserved, 13);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, courseId, 16);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, holeNo, 20);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, seq, 21);
ZENTRAV_CHECK_OFFSET(DevRecordEntry, strokes, 22);

ZENTRAV_STATIC_ASSERT(sizeof(LogSatellite) == 10, "LogSatellite size");
ZENTRAV_STATIC_ASSERT(sizeof(LogPointRecord) == 392, "LogPointRecord size");
ZENTRAV_CHECK_OFFSET(LogPointRecord, byteCount, 0);
ZENTRAV_CHECK_OFFSET(LogPointRecord, formatMask, 4);
ZENTRAV_CHECK_OFFSET(LogPointRecord, fix.valid, 8);
ZENTRAV_CHECK_OFFSET(LogPointRecord, fix.raw17, 10);
ZENTRAV_CHECK_OFFSET(LogPointRecord, fix.milliseconds, 12);
ZENTRAV_CHECK_OFFSET(LogPointRecord, fix.raw7, 14);
ZENTRAV_CHECK_OFFSET(LogPointRecord, marker.markerType, 8);
ZENTRAV_CHECK_OFFSET(LogPointRecord, marker.markerValue, 12);
ZENTRAV_CHECK_OFFSET(LogPointRecord, pdop, 16);
ZENTRAV_CHECK_OFFSET(LogPointRecord, hdop, 18);
ZENTRAV_CHECK_OFFSET(LogPointRecord, vdop, 20);
ZENTRAV_CHECK_OFFSET(LogPointRecord, height, 24);
ZENTRAV_CHECK_OFFSET(LogPointRecord, speed, 28);
ZENTRAV_CHECK_OFFSET(LogPointRecord, heading, 32);
ZENTRAV_CHECK_OFFSET(LogPointRecord, raw8, 36);
ZENTRAV_CHECK_OFFSET(LogPointRecord, time, 40);
ZENTRAV_CHECK_OFFSET(LogPointRecord, satelliteCountRaw, 44);
ZENTRAV_CHECK_OFFSET(LogPointRecord, satellitesUsed, 45);
ZENTRAV_CHECK_OFFSET(LogPointRecord, latitude, 48);
ZENTRAV_CHECK_OFFSET(LogPointRecord, longitude, 56);
ZENTRAV_CHECK_OFFSET(LogPointRecord, distance, 64);
ZENTRAV_CHECK_OFFSET(LogPointRecord, satellites, 72);

ZENTRAV_STATIC_ASSERT(sizeof(KmlPointRecord) == 384, "KmlPointRecord size");
ZENTRAV_STATIC_ASSERT(sizeof(KmlLogPoint) == 384, "KmlLogPoint size");
ZENTRAV_CHECK_OFFSET(KmlLogPoint, valid, 0);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, height, 16);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, speed, 20);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, heading, 24);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, time, 32);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, latitude, 40);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, longitude, 48);
ZENTRAV_CHECK_OFFSET(KmlLogPoint, distance, 56);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, year, 0);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, month, 2);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, day, 3);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, hour, 4);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, minute, 5);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, second, 6);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, firstNameNumber, 12);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, secondNameNumber, 14);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, latitude, 16);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, longitude, 24);
ZENTRAV_CHECK_OFFSET(KmlCalendarPoint, height, 32);
ZENTRAV_CHECK_OFFSET(KmlTimedPoint, time, 0);
ZENTRAV_CHECK_OFFSET(KmlTimedPoint, latitude, 8);
ZENTRAV_CHECK_OFFSET(KmlTimedPoint, longitude, 16);
ZENTRAV_CHECK_OFFSET(KmlTimedPoint, speed, 24);
ZENTRAV_CHECK_OFFSET(KmlTimedPoint, height, 28);

#endif /* ZENTRAV_COMM_H */
