// The device application: information, settings, record download with progress, and the
// conversions of the downloaded file compared with the Linux build's output.
#include "wintest.h"

#include <cstring>

namespace wintest {
namespace {

bool HavePort(const Session &session) {
    return WT_CHECK(session.port != ZENTRAV_INVALID_HANDLE);
}

void DeviceInformation(Session &session) {
    if (!HavePort(session))
        return;
    std::vector<uint8_t> records;
    WT_CHECK(ReadBytes(session.options.records, records));
    DeviceInfoRecord info;
    memset(&info, 0xA5, sizeof info);
    if (!WT_CHECK_EQ(AskDeviceInfo(session.slot, session.port, 0, &info), 1))
        return;
    WT_CHECK_EQ(FieldText(info.infoText, sizeof info.infoText), session.options.info);
    WT_CHECK_EQ(FieldText(reinterpret_cast<const char *>(info.replyData), sizeof info.replyData),
                session.options.info);
    WT_CHECK_EQ(FieldText(info.identityText1, sizeof info.identityText1),
                session.options.identity[0]);
    WT_CHECK_EQ(FieldText(info.identityText2, sizeof info.identityText2),
                session.options.identity[1]);
    WT_CHECK_EQ(FieldText(info.identityText3, sizeof info.identityText3),
                session.options.identity[2]);
    WT_CHECK_EQ(info.logSize, static_cast<uint32_t>(records.size()));
}

void SettingsRoundTrip(Session &session) {
    if (!HavePort(session))
        return;
    // Full width: 20 and 26 characters, the longest texts the fields hold.
    const char text0[] = "WINE-HOST-PLAYER-020";
    const char text1[] = "WINE-HOST-COURSE-SET-B0026";
    static_assert(sizeof text0 == 21 && sizeof text1 == 27, "full-width settings texts");
    DeviceInfoRecord out;
    memset(&out, 0, sizeof out);
    memcpy(out.settingsOut0, text0, 20);
    memcpy(out.settingsOut1, text1, 26);
    if (!WT_CHECK_EQ(WriteDevSetting(session.slot, session.port, 0, &out), 1))
        return;
    DeviceInfoRecord in;
    memset(&in, 0, sizeof in);
    if (!WT_CHECK_EQ(ReadDevSetting(session.slot, session.port, 0, &in), 1))
        return;
    WT_CHECK_EQ(std::string(in.settingsIn0, 20), std::string(text0));
    WT_CHECK_EQ(std::string(in.settingsIn1, 26), std::string(text1));
}

void DownloadRecords(Session &session) {
    if (!HavePort(session))
        return;
    std::vector<uint8_t> records;
    if (!WT_CHECK(ReadBytes(session.options.records, records)))
        return;
    std::string path = InWork(session, "downloaded.bin");
    ResetProgress();
    RegisterCallback(RecordProgress);
    int result = DonwloadDevRecordM22Zentrav(session.slot, session.port, 0, path.c_str());
    UnregisterCallback();
    if (!WT_CHECK_EQ(result, 1))
        return;
    if (WT_CHECK_FILE(path, records))
        session.downloaded = path;

    // Progress comes from inside the exchange, on this thread, rising to 100.
    const std::vector<int> &seen = ProgressSeen();
    if (!WT_CHECK(!seen.empty()))
        return;
    for (size_t i = 1; i < seen.size(); ++i)
        WT_CHECK(seen[i] >= seen[i - 1]);
    WT_CHECK(seen.front() >= 0);
    WT_CHECK_EQ(seen.back(), 100);
}

struct Conversion {
    const char *name;
    int kind;
    const char *output;
    std::string Options::*reference;
};

// Same record file, same time zone: the Windows DLL writes the Linux build's bytes.
void ConvertsLikeLinux(Session &session) {
    if (!WT_CHECK(!session.downloaded.empty()))
        return;
    const Conversion conversions[] = {
        {"CSV", 0, "records.csv", &Options::csvReference},
        {"KML", 1, "records.kml", &Options::kmlReference},
    };
    for (const Conversion &conversion : conversions) {
        std::vector<uint8_t> reference;
        if (!WT_CHECK(ReadBytes(session.options.*conversion.reference, reference)))
            continue;
        std::string output = InWork(session, conversion.output);
        WT_CHECK_EQ(ConvertBinFile(conversion.kind, session.downloaded.c_str(), output.c_str(), 0),
                    1);
        if (!WT_CHECK_FILE(output, reference))
            Fail(__FILE__, __LINE__, std::string(conversion.name) + " differs from Linux");
    }
}

} // namespace

const Scenario kDeviceScenarios[] = {
    {"device.information", DeviceInformation},
    {"device.settings_round_trip", SettingsRoundTrip},
    {"device.download_records", DownloadRecords},
    {"device.convert_like_linux", ConvertsLikeLinux},
};
const size_t kDeviceScenarioCount = sizeof kDeviceScenarios / sizeof kDeviceScenarios[0];

} // namespace wintest
