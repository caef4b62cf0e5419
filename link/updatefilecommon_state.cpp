// Result names and the library-wide state of the port slots (records, callbacks, pump).
#include <cstdint>

#include "link/portchannel.h"

// Indexed by code; codes come in blocks of sixteen whose first code is the area's general
// failure. Unnamed codes are "" so that a host can print any entry.
// clang-format off
extern "C" const char *const mMessageStr[ZENTRAV_MESSAGE_COUNT] = {
    /*   0 */ "API_FAIL",
    /*   1 */ "API_SUCCESS",
    /*   2-15 */ "", "", "", "", "", "", "", "",
                 "", "", "", "", "", "",
    /*  16 */ "ConnectComPort_ERROR",
    /*  17 */ "ConnectComPort_CREATE_COMPORT_FAIL",
    /*  18 */ "ConnectComPort_GET_COMPORT_STATE_FAIL",
    /*  19 */ "ConnectComPort_SET_COMPORT_STATE_FAIL",
    /*  20 */ "ConnectComPort_OPEN_KEY_FAIL",
    /*  21 */ "ConnectComPort_SETUP_COMPORT_FAIL",
    /*  22 */ "ConnectComPort_PURGE_COMPORT_FAIL",
    /*  23-31 */ "", "", "", "", "", "", "", "",
                 "",
    /*  32 */ "FILE_NOT_EXIST",
    /*  33 */ "SEND_PACKAGE_TIME_OUT",
    /*  34 */ "PACKAGE_CHECKSUM_ERROR",
    /*  35-47 */ "", "", "", "", "", "", "", "",
                 "", "", "", "", "",
    /*  48 */ "UpdateFlashData_OPEN_FILE_FAIL",
    /*  49-63 */ "", "", "", "", "", "", "", "",
                 "", "", "", "", "", "", "",
    /*  64 */ "WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR",
    /*  65-79 */ "", "", "", "", "", "", "", "",
                 "", "", "", "", "", "", "",
    /*  80 */ "ClearFlash_FAIL",
    /*  81 */ "ClearFlashM21M23_START_ADDR_ERROR",
    /*  82 */ "ClearFlashM21M23_CLEAR_RANGE_ERROR",
    /*  83-95 */ "", "", "", "", "", "", "", "",
                 "", "", "", "", "",
    /*  96 */ "ConvertBinFile_FAIL",
    /*  97 */ "ConvertBinFile_CREATE_CSV_FILE_FAIL",
    /*  98 */ "ConvertBinFile_CREATE_KML_FILE_FAIL",
    /*  99 */ "ConvertBinFile_CREATE_NMEA_FILE_FAIL",
    /* 100-111 */ "", "", "", "", "", "", "", "",
                  "", "", "", "",
    /* 112 */ "AllocateThreadParameter_MEMORY_NULL",
    /* 113-127 */ "", "", "", "", "", "", "", "",
                  "", "", "", "", "", "", "",
    /* 128 */ "ConvertCourseFile_FAIL",
    /* 129 */ "ConvertCourseFile_TIME_OUT",
    /* 130-143 */ "", "", "", "", "", "", "", "",
                  "", "", "", "", "", "",
    /* 144 */ "CheckNMEAAck_FAIL",
    /* 145-159 */ "", "", "", "", "", "", "", "",
                  "", "", "", "", "", "", "",
    /* 160 */ "DFU_PACKAGE_FAIL",
    /* 161 */ "DFU_ACK_FORMAT_ERROR",
    /* 162 */ "DFU_ACK_CHECKSUM_ERROR",
    /* 163 */ "DFU_ACK_ACK_NUM_ERROR",
    /* 164-175 */ "", "", "", "", "", "", "", "",
                  "", "", "", "",
    /* 176 */ "EXTRA_TEST_FAIL",
    /* 177 */ "EXTRA_TEST_SN_ERROR",
    /* 178 */ "EXTRA_TEST_CHECK_BOOT_VER_ERROR",
    /* 179 */ "EXTRA_TEST_CHECK_AP_VER_ERROR",
    /* 180 */ "EXTRA_TEST_CHECK_COURSE_VER_ERROR",
    /* 181 */ "EXTRA_TEST_CHECK_COURSE_NAME_VER_ERROR",
    /* 182 */ "EXTRA_TEST_CHECK_WAVE_VER_ERROR",
    /* 183 */ "EXTRA_TEST_CHECK_BLE_VER_ERROR",
    /* 184 */ "EXTRA_TEST_CHECK_FLASH_ID_ERROR",
    /* 185 */ "EXTRA_TEST_WRITE_SN_ERROR",
    /* 186-191 */ "", "", "", "", "", "",
    /* 192 */ "FINAL_TEST_FAIL",
    /* 193 */ "FINAL_TEST_RELEASE_VER_ERROR",
    /* 194 */ "FINAL_TEST_CUSTOMER_VER_ERROR",
    /* 195 */ "FINAL_TEST_PRODUCT_MODEL_ERROR",
    /* 196 */ "FINAL_TEST_NMEA_ERROR",
    /* 197 */ "FINAL_TEST_TTFF_ERROR",
    /* 198 */ "FINAL_TEST_SNR_ERROR",
    /* 199 */ "FINAL_TEST_SIGNAL_ERROR",
    /* 200 */ "FINAL_TEST_ACQ_ERROR",
    /* 201-207 */ "", "", "", "", "", "", "",
    /* 208 */ "UPDATE_GPS_FAIL",
    /* 209 */ "UPDATE_GPS_DA_START_CMD_FAIL",
};
// clang-format on

PortChannel g_portChannels[kPortSlotCount];
DeviceInfoRecord g_deviceInfo[kPortSlotCount];
ProgressCallback g_progressCallback;
void (*g_messagePump)(void);
const int flashChunkSize[1] = {128};
FILE *g_downloadFiles[kPortSlotCount];
DownloadWindow g_downloadWindows[kPortSlotCount];

FILE *DownloadFileOf(const DeviceInfoRecord *record) {
    // Handlers may be run on a record of their own (tests, host copies): only the slot
    // records have a file.
    uintptr_t address = reinterpret_cast<uintptr_t>(record);
    uintptr_t first = reinterpret_cast<uintptr_t>(&g_deviceInfo[0]);
    if (address < first || address >= first + sizeof g_deviceInfo ||
        (address - first) % sizeof(DeviceInfoRecord) != 0)
        return nullptr;
    if (record->downloadFile == 0)
        return nullptr;
    return g_downloadFiles[(address - first) / sizeof(DeviceInfoRecord)];
}
