// The result names as a host reads them from the shared library.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ZentravComm.h"

namespace {

TEST(MessageNames, FixedEntries) {
    EXPECT_STREQ(mMessageStr[0], "API_FAIL");
    EXPECT_STREQ(mMessageStr[1], "API_SUCCESS");
    EXPECT_STREQ(mMessageStr[2], "");
    EXPECT_STREQ(mMessageStr[209], "UPDATE_GPS_DA_START_CMD_FAIL");
    EXPECT_EQ(ZENTRAV_MESSAGE_COUNT, 210);
    EXPECT_EQ(sizeof mMessageStr / sizeof mMessageStr[0], 210u);
}

// Every code of the header's enumeration is named by its own identifier; every other
// entry is the empty string.
TEST(MessageNames, AgreeWithTheResultCodes) {
#define ZENTRAV_NAME(code)                                                                         \
    { code, #code }
    const std::map<int, std::string> named = {
        ZENTRAV_NAME(API_FAIL),
        ZENTRAV_NAME(API_SUCCESS),
        ZENTRAV_NAME(ConnectComPort_ERROR),
        ZENTRAV_NAME(ConnectComPort_CREATE_COMPORT_FAIL),
        ZENTRAV_NAME(ConnectComPort_GET_COMPORT_STATE_FAIL),
        ZENTRAV_NAME(ConnectComPort_SET_COMPORT_STATE_FAIL),
        ZENTRAV_NAME(ConnectComPort_OPEN_KEY_FAIL),
        ZENTRAV_NAME(ConnectComPort_SETUP_COMPORT_FAIL),
        ZENTRAV_NAME(ConnectComPort_PURGE_COMPORT_FAIL),
        ZENTRAV_NAME(FILE_NOT_EXIST),
        ZENTRAV_NAME(SEND_PACKAGE_TIME_OUT),
        ZENTRAV_NAME(PACKAGE_CHECKSUM_ERROR),
        ZENTRAV_NAME(UpdateFlashData_OPEN_FILE_FAIL),
        ZENTRAV_NAME(WriteChildFileToFlash_CHILD_FILE_CHECKSUM_ERROR),
        ZENTRAV_NAME(ClearFlash_FAIL),
        ZENTRAV_NAME(ClearFlashM21M23_START_ADDR_ERROR),
        ZENTRAV_NAME(ClearFlashM21M23_CLEAR_RANGE_ERROR),
        ZENTRAV_NAME(ConvertBinFile_FAIL),
        ZENTRAV_NAME(ConvertBinFile_CREATE_CSV_FILE_FAIL),
        ZENTRAV_NAME(ConvertBinFile_CREATE_KML_FILE_FAIL),
        ZENTRAV_NAME(ConvertBinFile_CREATE_NMEA_FILE_FAIL),
        ZENTRAV_NAME(AllocateThreadParameter_MEMORY_NULL),
        ZENTRAV_NAME(ConvertCourseFile_FAIL),
        ZENTRAV_NAME(ConvertCourseFile_TIME_OUT),
        ZENTRAV_NAME(CheckNMEAAck_FAIL),
        ZENTRAV_NAME(DFU_PACKAGE_FAIL),
        ZENTRAV_NAME(DFU_ACK_FORMAT_ERROR),
        ZENTRAV_NAME(DFU_ACK_CHECKSUM_ERROR),
        ZENTRAV_NAME(DFU_ACK_ACK_NUM_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_FAIL),
        ZENTRAV_NAME(EXTRA_TEST_SN_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_BOOT_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_AP_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_COURSE_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_COURSE_NAME_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_WAVE_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_BLE_VER_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_CHECK_FLASH_ID_ERROR),
        ZENTRAV_NAME(EXTRA_TEST_WRITE_SN_ERROR),
        ZENTRAV_NAME(FINAL_TEST_FAIL),
        ZENTRAV_NAME(FINAL_TEST_RELEASE_VER_ERROR),
        ZENTRAV_NAME(FINAL_TEST_CUSTOMER_VER_ERROR),
        ZENTRAV_NAME(FINAL_TEST_PRODUCT_MODEL_ERROR),
        ZENTRAV_NAME(FINAL_TEST_NMEA_ERROR),
        ZENTRAV_NAME(FINAL_TEST_TTFF_ERROR),
        ZENTRAV_NAME(FINAL_TEST_SNR_ERROR),
        ZENTRAV_NAME(FINAL_TEST_SIGNAL_ERROR),
        ZENTRAV_NAME(FINAL_TEST_ACQ_ERROR),
        ZENTRAV_NAME(UPDATE_GPS_FAIL),
        ZENTRAV_NAME(UPDATE_GPS_DA_START_CMD_FAIL),
    };
#undef ZENTRAV_NAME
    EXPECT_EQ(named.size(), 50u);
    for (int code = 0; code < ZENTRAV_MESSAGE_COUNT; ++code) {
        ASSERT_NE(mMessageStr[code], nullptr) << code;
        auto name = named.find(code);
        EXPECT_STREQ(mMessageStr[code], name == named.end() ? "" : name->second.c_str()) << code;
    }
}

} // namespace
