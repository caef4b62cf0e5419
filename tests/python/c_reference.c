/* What the C API gives, for the Python module's tests to compare with: one line
 * "name value" per field, texts in hexadecimal so that every byte compares.
 *   c_reference info PTY | settings PTY | download PTY FILE | records FILE | points FILE
 *               | ports - | layout -
 * layout: "struct.field offset" and "struct size" of the records of ZentravRounds.h. */
#include <ZentravComm.h>
#include <ZentravRounds.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_text(const char *name, const char *text, size_t width) {
    printf("%s ", name);
    for (size_t i = 0; i < width && text[i] != '\0'; ++i)
        printf("%02x", (unsigned char)text[i]);
    printf("\n");
}

static int open_port(const char *path, ZentravPortHandle *handle) {
    int rc = ComportWrapConnectPath(path, 115200, false, handle);
    printf("connect %d\n", rc);
    return rc == API_SUCCESS;
}

static void progress(int percent) {
    printf("progress %d\n", percent);
}

static int walk_records(const char *path) {
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return 1;
    for (;;) {
        DevRecordEntry entry;
        memset(&entry, 0, sizeof entry);
        long before = ftell(file);
        ReadLogInfoM22Series(file, &entry, 0);
        if (ftell(file) - before < (long)sizeof entry || entry.time == -1)
            break;
        printf("entry %d %.9g %.9g %u %d %u %u %u\n", entry.time, entry.latitude,
               entry.longitude, entry.valid, entry.courseId, entry.holeNo, entry.seq,
               entry.strokes);
    }
    fclose(file);
    return 0;
}

#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

static int layout(void) {
    printf("ZentravRoundInfo %zu\n", sizeof(ZentravRoundInfo));
    FIELD(ZentravRoundInfo, number);
    FIELD(ZentravRoundInfo, courseId);
    FIELD(ZentravRoundInfo, hasStart);
    FIELD(ZentravRoundInfo, start);
    FIELD(ZentravRoundInfo, hasEnd);
    FIELD(ZentravRoundInfo, end);
    FIELD(ZentravRoundInfo, holeCount);
    FIELD(ZentravRoundInfo, totalStrokes);
    FIELD(ZentravRoundInfo, hasLongestFirstShot);
    FIELD(ZentravRoundInfo, longestFirstShotHole);
    FIELD(ZentravRoundInfo, longestFirstShotMetres);
    printf("ZentravHoleInfo %zu\n", sizeof(ZentravHoleInfo));
    FIELD(ZentravHoleInfo, number);
    FIELD(ZentravHoleInfo, strokes);
    FIELD(ZentravHoleInfo, shotCount);
    FIELD(ZentravHoleInfo, hasFirstTime);
    FIELD(ZentravHoleInfo, firstTime);
    FIELD(ZentravHoleInfo, hasLastTime);
    FIELD(ZentravHoleInfo, lastTime);
    printf("ZentravShotInfo %zu\n", sizeof(ZentravShotInfo));
    FIELD(ZentravShotInfo, entry);
    FIELD(ZentravShotInfo, stroke);
    FIELD(ZentravShotInfo, time);
    FIELD(ZentravShotInfo, latitude);
    FIELD(ZentravShotInfo, longitude);
    FIELD(ZentravShotInfo, valid);
    FIELD(ZentravShotInfo, fix);
    FIELD(ZentravShotInfo, timeOk);
    FIELD(ZentravShotInfo, placeOk);
    FIELD(ZentravShotInfo, hasLength);
    FIELD(ZentravShotInfo, metres);
    return 0;
}

static int walk_points(const char *path) {
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return 1;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    static LogPointRecord point;
    for (long sector = 0; sector < size; sector += ZENTRAV_SECTOR_SIZE) {
        uint32_t mask = 0;
        if (!IsSectValid(file, (int)sector, &mask))
            continue;
        memset(&point, 0, sizeof point);
        point.formatMask = mask;
        fseek(file, sector + ZENTRAV_SECTOR_HEADER_SIZE, SEEK_SET);
        for (;;) {
            long before = ftell(file);
            if (before < 0 || before >= sector + ZENTRAV_SECTOR_SIZE)
                break;
            unsigned int kind = ParseLogData(file, &point);
            if (kind == 0)
                printf("point %ld %u %u %.17g %.17g %.9g\n", before, point.formatMask,
                       point.time, point.latitude, point.longitude, point.height);
            else if (kind == 1 && point.marker.markerType == 2)
                point.formatMask = point.marker.markerValue;
            else if (kind != 1)
                break;
            if (ftell(file) <= before)
                break;
        }
    }
    fclose(file);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: c_reference info|settings|download|records|points|layout ...\n");
        return 2;
    }
    const char *what = argv[1];
    if (strcmp(what, "records") == 0)
        return walk_records(argv[2]);
    if (strcmp(what, "points") == 0)
        return walk_points(argv[2]);
    if (strcmp(what, "layout") == 0)
        return layout();
    if (strcmp(what, "ports") == 0) {
        unsigned short list[256];
        unsigned short count = 0;
        int rc = ComportWrapEnumComList(list, &count);
        for (unsigned short i = 0; i < count; ++i)
            printf("port %u\n", list[i]);
        printf("result %d\n", rc);
        return 0;
    }

    ZentravPortHandle handle;
    if (!open_port(argv[2], &handle))
        return 1;
    static DeviceInfoRecord record;
    int rc;
    if (strcmp(what, "info") == 0) {
        rc = AskDeviceInfo(0, handle, 0, &record);
        print_text("infoText", record.infoText, sizeof record.infoText);
        print_text("identityText1", record.identityText1, sizeof record.identityText1);
        print_text("identityText2", record.identityText2, sizeof record.identityText2);
        print_text("identityText3", record.identityText3, sizeof record.identityText3);
        printf("logSize %u\nlogSectors %u\n", record.logSize, record.logSectors);
    } else if (strcmp(what, "settings") == 0) {
        rc = ReadDevSetting(0, handle, 0, &record);
        print_text("settingsIn0", record.settingsIn0, sizeof record.settingsIn0);
        print_text("settingsIn1", record.settingsIn1, sizeof record.settingsIn1);
    } else if (strcmp(what, "download") == 0 && argc > 3) {
        RegisterCallback(progress);
        rc = DonwloadDevRecordM22Zentrav(0, handle, 0, argv[3]);
        UnregisterCallback();
    } else {
        fprintf(stderr, "c_reference: unknown command %s\n", what);
        ComportWrapDisconnect(handle);
        return 2;
    }
    printf("result %d\n", rc);
    ComportWrapDisconnect(handle);
    return 0;
}
