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

namespace {

struct ResultText {
    int code;
    const char *text;
};

// For people: what went wrong, in the words a host can show. The names above stay the
// interface; these may be reworded.
constexpr ResultText kResultTexts[] = {
    {API_FAIL, "failed"},
    {API_SUCCESS, "done"},
    {ConnectComPort_ERROR, "the port's device is gone (unplugged, or the line closed)"},
    {ConnectComPort_CREATE_COMPORT_FAIL, "the port cannot be opened"},
    {ConnectComPort_GET_COMPORT_STATE_FAIL, "the port's settings cannot be read"},
    {ConnectComPort_SET_COMPORT_STATE_FAIL, "the port does not take the settings"},
    {ConnectComPort_OPEN_KEY_FAIL, "the port's registry key cannot be opened"},
    {ConnectComPort_SETUP_COMPORT_FAIL, "the port's queues cannot be set up"},
    {ConnectComPort_PURGE_COMPORT_FAIL, "the port's queues cannot be purged"},
    {FILE_NOT_EXIST, "a file cannot be opened or written, or there is nothing to read"},
    {SEND_PACKAGE_TIME_OUT, "no reply from the device in time"},
    {PACKAGE_CHECKSUM_ERROR, "a reply with a wrong checksum"},
    {UpdateFlashData_OPEN_FILE_FAIL, "the update file cannot be opened or does not fit"},
    {WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR, "a child file's checksum is wrong"},
    {ClearFlash_FAIL, "the device did not erase the sector"},
    {ConvertBinFile_FAIL, "the conversion could not read or write its files whole"},
    {ConvertBinFile_CREATE_NMEA_FILE_FAIL, "record files have no NMEA form"},
    {OPERATION_CANCELLED, "cancelled"},
};

} // namespace

extern "C" const char *GetResultText(int code) {
    for (const ResultText &row : kResultTexts)
        if (row.code == code)
            return row.text;
    // Named codes of areas the library does not serve read as their names.
    if (code >= 0 && code < ZENTRAV_MESSAGE_COUNT && mMessageStr[code][0] != '\0')
        return mMessageStr[code];
    return "status from the device";
}

PortChannel g_portChannels[kPortSlotCount];
DeviceInfoRecord g_deviceInfo[kPortSlotCount];
ProgressCallback g_progressCallback;
void (*g_messagePump)(void);
const int flashChunkSize[1] = {128};
