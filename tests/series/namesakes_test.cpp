// A host that defines a function or table of its own under every name the library exports
// (namesakes.c, made from the export list): the library still calls its own. The host
// reaches the library's functions through dlsym on the library, as its own names are
// taken; each namesake counts its calls.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

#include "support/bytes.h"
#include "support/files.h"
#include "support/scratch.h"
#include "support/sim_process.h"

#include "ZentravComm.h"

extern "C" int zentrav_namesake_calls;
extern "C" const char *zentrav_namesake_last;

namespace {

using zentrav_test::ReadFile;
using zentrav_test::ScratchDir;

void *Library() {
    static void *library = dlopen("libZentravComm.so.1", RTLD_NOW | RTLD_NOLOAD);
    return library;
}

// The library's own function of that name, typed as the header declares it.
#define REAL(name) (reinterpret_cast<decltype(&name)>(dlsym(Library(), #name)))

TEST(Namesakes, TheLibraryCallsItsOwnFunctionsWhateverTheHostDefines) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    // The host's namesakes are what its own names reach; the library's are elsewhere.
    ASSERT_NE(REAL(AskDeviceInfo), nullptr);
    ASSERT_NE(reinterpret_cast<void *>(REAL(AskDeviceInfo)), dlsym(RTLD_DEFAULT, "AskDeviceInfo"));

    ScratchDir dir;
    const std::string records = zentrav_test::RandomBytes(24 * 40, 61);
    const std::string recordsPath = dir.file("records.bin");
    ASSERT_TRUE(zentrav_test::WriteFile(recordsPath, records));
    SimProcess sim({"--records", recordsPath, "--info", "NAMESAKE HOST", "--settings0", "ONE",
                    "--settings1", "TWO"});
    ASSERT_TRUE(sim.ok()) << sim.error();

    const int slot = 3;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;
    ASSERT_EQ(REAL(ComportWrapConnectPath)(sim.path().c_str(), 115200, false, &handle),
              API_SUCCESS);
    DeviceInfoRecord info;
    ASSERT_EQ(REAL(AskDeviceInfo)(slot, handle, 0, &info), API_SUCCESS);
    EXPECT_STREQ(info.infoText, "NAMESAKE HOST");
    EXPECT_EQ(info.logSize, records.size());
    DeviceInfoRecord settings;
    ASSERT_EQ(REAL(ReadDevSetting)(slot, handle, 0, &settings), API_SUCCESS);
    EXPECT_EQ(std::string(settings.settingsIn0, 3), "ONE");
    DeviceInfoRecord update{};
    memcpy(update.settingsOut0, "THREE", 5);
    memcpy(update.settingsOut1, "FOUR", 4);
    EXPECT_EQ(REAL(WriteDevSetting)(slot, handle, 0, &update), API_SUCCESS);
    const std::string downloaded = dir.file("downloaded.bin");
    ASSERT_EQ(REAL(DonwloadDevRecordM22Zentrav)(slot, handle, 0, downloaded.c_str()), API_SUCCESS);
    EXPECT_TRUE(ReadFile(downloaded) == records);
    EXPECT_EQ(REAL(GetLastPortError)(slot, nullptr), API_SUCCESS);
    EXPECT_EQ(REAL(ComportWrapDisconnect)(handle), 1);

    // Conversions and readers, which call other exports inside.
    const std::string kml = dir.file("records.kml");
    ASSERT_EQ(REAL(ConvertBinFile)(ZENTRAV_OUTPUT_KML, recordsPath.c_str(), kml.c_str(), 0),
              API_SUCCESS);
    EXPECT_NE(ReadFile(kml).find("<Placemark>"), std::string::npos);
    FILE *log = fopen(ZENTRAV_LOGGER_LOG, "rb");
    ASSERT_NE(log, nullptr);
    EXPECT_GT(REAL(GetSectorTime)(log, 0), 0);
    fclose(log);
    EXPECT_STREQ(REAL(GetResultText)(DFU_ACK_FORMAT_ERROR), "DFU_ACK_FORMAT_ERROR");
    EXPECT_EQ(REAL(safe_atoi)("1,234"), 1234);
    ZentravWideChar *wide = REAL(utf8_to_wchar)("abc");
    ASSERT_NE(wide, nullptr);
    char *narrow = REAL(wchar_to_utf8)(wide);
    EXPECT_STREQ(narrow, "abc");
    REAL(FreeConvertedText)(wide);
    REAL(FreeConvertedText)(narrow);

    EXPECT_EQ(zentrav_namesake_calls, 0)
        << "the library called the host's " << (zentrav_namesake_last ? zentrav_namesake_last : "");
}

} // namespace
