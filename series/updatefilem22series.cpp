// M22-series handshake, device information and settings.
#include <cstring>
#include <ctime>

#include "link/slotcontrol.h"
#include "link/updatefilecommon.h"
#include "series/updatefilem22series.h"
#include "series/updatefilem22series_steps.h"

namespace {

// The MediaTek boot ROM answers each byte of its start sequence with the byte's
// complement; only then does it take the boot loader's binary packets.
constexpr uint8_t kBootRomStart[4] = {0xA0, 0x0A, 0x50, 0x05};
constexpr uint8_t kBootRomAnswer[4] = {0x5F, 0xF5, 0xAF, 0xFA};

constexpr int kMemoryWrite = 1;
constexpr int kMemoryRead = 2;

constexpr size_t kSettingsText0Size = sizeof(DeviceInfoRecord::settingsOut0);
constexpr size_t kSettingsText1Size = sizeof(DeviceInfoRecord::settingsOut1);

// The replies of the steps: a memory read names the address it read (the information text
// and the settings texts lie at different ones), the identity reply its sub-command. A
// settings write is confirmed by a 1600 reply of sub-command 1, whatever follows it.
constexpr AwaitedReply kInformationReply = {
    kCommandMemory, kMemoryRead, AwaitedReply::Field::Hexadecimal, kInformationAddress, false};
constexpr AwaitedReply kIdentityReply = {kCommandIdentity, 0, AwaitedReply::Field::Any, 0, false};
constexpr AwaitedReply kSettingsReadReply = {
    kCommandMemory, kMemoryRead, AwaitedReply::Field::Hexadecimal, kSettingsAddress, false};
constexpr AwaitedReply kSettingsWriteReply = {kCommandMemory, kMemoryWrite,
                                              AwaitedReply::Field::Any, 0, false};

} // namespace

int HandshakeM22Series(int port, ZentravPortHandle *handle, int family) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || handle == nullptr)
        return API_FAIL;
    PortChannel &channel = g_portChannels[slot];
    memset(channel.txBuffer, 0, sizeof channel.txBuffer);
    channel.txLength = 0;

    // The device leaves its application on this sentence and need not echo it: kind 2
    // purges and succeeds once the echo came or the line stayed quiet.
    CreateNMEAPkt(slot, "$PZRV%03d,%d,%08X*", kCommandSessionStart, 0,
                  static_cast<unsigned>(static_cast<uint32_t>(time(nullptr))));
    int result = RunStep(slot, family, kKindEchoThenPurge, 2000, 2000, *handle);
    if (result != API_SUCCESS)
        return result;

    ClearPacketBuffers(slot);
    memcpy(channel.txBuffer, kBootRomStart, sizeof kBootRomStart);
    memcpy(channel.expectedReply, kBootRomAnswer, sizeof kBootRomAnswer);
    channel.txLength = sizeof kBootRomStart;
    channel.expectedLength = sizeof kBootRomAnswer;
    // One attempt: it ends at the answer or after 2000 ms of silence; the total time only
    // limits further attempts.
    return RunStep(slot, family, kKindEcho, 1500, 2000, *handle);
}

namespace {

int AskDevInfo(int port, ZentravPortHandle handle, int family, DeviceInfoRecord *info) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || info == nullptr)
        return API_FAIL;
    ClearPacketBuffers(slot);
    if (family != 0)
        return API_SUCCESS;

    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X*", kCommandMemory, kMemoryRead, kInformationAddress);
    if (RunStep(slot, family, kKindChecked, kStepTotalMs, kStepIdleMs, handle,
                &kInformationReply) != API_SUCCESS)
        return API_FAIL;
    CreateNMEAPkt(slot, "$PZRV%03d*", kCommandIdentity);
    if (RunStep(slot, family, kKindChecked, kStepTotalMs, kStepIdleMs, handle, &kIdentityReply) !=
        API_SUCCESS)
        return API_FAIL;
    if (QueryRecordedLength(slot, family, handle) != API_SUCCESS)
        return API_FAIL;

    memcpy(info, &g_deviceInfo[slot], sizeof *info);
    // The information text also goes to the front of the copy. It came in one reply field
    // (at most 127 characters), so it fits infoText; the bound keeps any longer text in
    // replyData from running over the identity texts behind infoText.
    size_t length =
        strnlen(reinterpret_cast<const char *>(info->replyData), sizeof info->infoText - 1);
    memcpy(info->infoText, info->replyData, length);
    info->infoText[length] = '\0';
    return API_SUCCESS;
}

} // namespace

extern "C" int AskDevInfoM22Series(int port, ZentravPortHandle handle, int family,
                                   DeviceInfoRecord *info) {
    return RunOperation(ValidSlotOf(port), [&] { return AskDevInfo(port, handle, family, info); });
}

int ReadDevSettingM22Series(int port, ZentravPortHandle handle, int family,
                            DeviceInfoRecord *settings) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || settings == nullptr)
        return API_FAIL;
    const DeviceInfoRecord &record = g_deviceInfo[slot];

    ClearPacketBuffers(slot);
    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X,%02d*", kCommandMemory, kMemoryRead, kSettingsAddress,
                  0);
    if (RunStep(slot, family, kKindCheckedFirst, kStepTotalMs, kStepIdleMs, handle,
                &kSettingsReadReply) != API_SUCCESS)
        return API_FAIL;
    memcpy(settings, &record, sizeof *settings);
    memcpy(settings->settingsIn0, settings->replyData, sizeof settings->settingsIn0);

    ClearPacketBuffers(slot);
    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X,%02d*", kCommandMemory, kMemoryRead, kSettingsAddress,
                  1);
    if (RunStep(slot, family, kKindCheckedFirst, kStepTotalMs, kStepIdleMs, handle,
                &kSettingsReadReply) != API_SUCCESS)
        return API_FAIL;
    memcpy(settings->settingsIn1, record.replyData, sizeof settings->settingsIn1);
    return API_SUCCESS;
}

int WriteDevSettingM22Series(int port, ZentravPortHandle handle, int family,
                             const DeviceInfoRecord *settings) {
    int slot = ValidSlotOf(port);
    if (slot < 0 || settings == nullptr)
        return API_FAIL;
    // The host's fields need not be terminated: a full-width text ends at its width.
    char text0[kSettingsText0Size + 1] = {};
    char text1[kSettingsText1Size + 1] = {};
    memcpy(text0, settings->settingsOut0, kSettingsText0Size);
    memcpy(text1, settings->settingsOut1, kSettingsText1Size);

    // On the wire each text is followed by "0" characters (twelve, then six), which fill a
    // full-width text to a 32-character field; a shorter text makes the field shorter.
    const char z = '0';
    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X,%s%c%c%c%c%c%c%c%c%c%c%c%c*", kCommandMemory,
                  kMemoryWrite, kSettingsAddress, text0, z, z, z, z, z, z, z, z, z, z, z, z);
    if (RunStep(slot, family, kKindChecked, kStepTotalMs, kStepIdleMs, handle,
                &kSettingsWriteReply) != API_SUCCESS)
        return API_FAIL;
    CreateNMEAPkt(slot, "$PZRV%04d,%d,%08X,%s%c%c%c%c%c%c*", kCommandMemory, kMemoryWrite,
                  kSettingsAddress, text1, z, z, z, z, z, z);
    if (RunStep(slot, family, kKindChecked, kStepTotalMs, kStepIdleMs, handle,
                &kSettingsWriteReply) != API_SUCCESS)
        return API_FAIL;
    return API_SUCCESS;
}
