/* A C11 host of the installed library: the public header alone, a few exports. */
#include <ZentravComm.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    expect(strcmp(mMessageStr[API_SUCCESS], "API_SUCCESS") == 0, "mMessageStr[1]");
    expect(strcmp(mMessageStr[ZENTRAV_MESSAGE_COUNT - 1], "UPDATE_GPS_DA_START_CMD_FAIL") == 0,
           "mMessageStr[209]");
    expect(mMessageStr[2][0] == '\0', "mMessageStr[2]");
    expect(safe_atoi("1,234") == 1234, "safe_atoi");
    expect(GetLastIndexOf("a.b.c", '.') == 3, "GetLastIndexOf");
    expect(sizeof(DeviceInfoRecord) == 3632 && sizeof(DevRecordEntry) == 24 &&
               sizeof(LogPointRecord) == 392 && sizeof(KmlPointRecord) == 384,
           "record sizes");
    /* A host composes an exchange from the published kinds and packing helpers. */
    expect(ZentravPortAndFamily(3, 1) == 0x00010003 && ZentravAttempts(1) == 0x10000 &&
               ZentravAttempts(-1) == (int)0xFFFF0000u,
           "WriteToCom argument packing");
    expect(ZENTRAV_KIND_PURGE_MASK == 0x0102 && ZENTRAV_KIND_SENTENCE_MASK == 0xC060 &&
               ZENTRAV_MAX_SENTENCE_LENGTH == 1019,
           "reply kinds and sentence length");
    /* The numbers hosts pass and read, by name. */
    expect(ZENTRAV_OUTPUT_CSV == 0 && ZENTRAV_OUTPUT_KML == 1 && ZENTRAV_OUTPUT_NMEA == 2,
           "ConvertBinFile output kinds");
    expect(ZENTRAV_NMEA_KIND_NONE == 0 && ZENTRAV_NMEA_KIND_GSA == 2 &&
               ZENTRAV_NMEA_KIND_GSV == 3 && ZENTRAV_NMEA_KIND_RMC == 4,
           "nmeaKind values");
    expect(ZENTRAV_SECTOR_HEADER_SIZE == 512 && ZENTRAV_SECTOR_MARK_OFFSET == 506 &&
               ZENTRAV_SECTOR_CHECK_OFFSET == 507 && ZENTRAV_SECTOR_FILL_OFFSET == 508,
           "logger sector header offsets");
    if (failures == 0)
        printf("C consumer: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
