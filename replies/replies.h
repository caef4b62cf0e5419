// Reply handlers: $PZRV, $PMTK and standard NMEA sentences into the slot's record.
#ifndef ZENTRAV_REPLIES_H
#define ZENTRAV_REPLIES_H

#include "ZentravComm.h"

struct DownloadWindow;

// A handler's result: 1 the awaited answer, 0 not it, anything else a device status.
// `download` is the slot's download window when the engine dispatches for the slot's own
// record, null otherwise: only the logger data handler uses it.
typedef int (*ReplyHandler)(int slot, int family, const char *text, int length,
                            DeviceInfoRecord *record, DownloadWindow *download);

constexpr int kReplyFieldSize = 128;       // 127 characters and a zero byte
constexpr int kLoggerDataFieldSize = 4097; // 4096 hex digits (2048 bytes) and a zero byte
constexpr int kReplyDataSize = 2048;

// $PZRV
int ParseZrvSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseZrv510(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *download = nullptr);
int ParseZrv770(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *download = nullptr);
int ParseZrv997(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *download = nullptr);
int ParseZrv999(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *download = nullptr);
int ParseZrv1600(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                 DownloadWindow *download = nullptr);

// $PMTK and the logger replies of both prefixes
int ParseMtkSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseMtkAck(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *download = nullptr);
int ParseMtkSystemMessage(int slot, int family, const char *rest, int restLength,
                          DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseMtkTextMessage(int slot, int family, const char *rest, int restLength,
                        DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseMtkOutputRates(int slot, int family, const char *rest, int restLength,
                        DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseMtkRelease(int slot, int family, const char *rest, int restLength,
                    DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseLoggerReply(int slot, int family, const char *rest, int restLength,
                     DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseLoggerStatus(int slot, int family, const char *rest, int restLength,
                      DeviceInfoRecord *record, DownloadWindow *download = nullptr);
int ParseLoggerData(int slot, int family, const char *rest, int restLength,
                    DeviceInfoRecord *record, DownloadWindow *download = nullptr);

// Standard NMEA
int ParseStandardSentence(int slot, int family, int kind, const char *sentence, int length,
                          DeviceInfoRecord *record);
int ParseRmc(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);
int ParseGsa(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);
int ParseGsv(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);

#endif
