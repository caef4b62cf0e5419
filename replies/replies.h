// Reply handlers: $PZRV, $PMTK and standard NMEA sentences into the slot's record.
#ifndef ZENTRAV_REPLIES_H
#define ZENTRAV_REPLIES_H

#include "ZentravComm.h"

// A handler's result: 1 the awaited answer, 0 not it, anything else a device status.
typedef int (*ReplyHandler)(int slot, int family, const char *text, int length,
                            DeviceInfoRecord *record);

constexpr int kReplyFieldSize = 128;       // 127 characters and a zero byte
constexpr int kLoggerDataFieldSize = 4097; // 4096 hex digits (2048 bytes) and a zero byte
constexpr int kReplyDataSize = 2048;

// $PZRV
int ParseZrvSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record);
int ParseZrv510(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);
int ParseZrv770(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);
int ParseZrv997(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);
int ParseZrv999(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);
int ParseZrv1600(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);

// $PMTK and the logger replies of both prefixes
int ParseMtkSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record);
int ParseMtkAck(int slot, int family, const char *rest, int restLength, DeviceInfoRecord *record);
int ParseMtkSystemMessage(int slot, int family, const char *rest, int restLength,
                          DeviceInfoRecord *record);
int ParseMtkTextMessage(int slot, int family, const char *rest, int restLength,
                        DeviceInfoRecord *record);
int ParseMtkOutputRates(int slot, int family, const char *rest, int restLength,
                        DeviceInfoRecord *record);
int ParseMtkRelease(int slot, int family, const char *rest, int restLength,
                    DeviceInfoRecord *record);
int ParseLoggerReply(int slot, int family, const char *rest, int restLength,
                     DeviceInfoRecord *record);
int ParseLoggerStatus(int slot, int family, const char *rest, int restLength,
                      DeviceInfoRecord *record);
int ParseLoggerData(int slot, int family, const char *rest, int restLength,
                    DeviceInfoRecord *record);

// Standard NMEA
int ParseStandardSentence(int slot, int family, int kind, const char *sentence, int length,
                          DeviceInfoRecord *record);
int ParseRmc(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);
int ParseGsa(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);
int ParseGsv(int slot, int family, const char *sentence, int length, DeviceInfoRecord *record);

#endif
