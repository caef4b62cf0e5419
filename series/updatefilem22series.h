// M22-series device operations: handshake, information, settings, record download,
// flash programming and boot-loader packets.
#ifndef ZENTRAV_UPDATEFILEM22SERIES_H
#define ZENTRAV_UPDATEFILEM22SERIES_H

#include <cstdint>
#include <cstdio>

#include "ZentravComm.h"

constexpr uint32_t kSettingsAddress = 0x003FE000;
constexpr uint32_t kInformationAddress = 0x003FB000;
constexpr uint32_t kRecordAreaAddress = 0x00400000;
constexpr uint32_t kDownloadAgentAddress = 0x20000000;
constexpr uint32_t kApplicationAddress = 0x08001400;
constexpr uint32_t kApplicationHeadAddress = 0x080013F0;
constexpr uint8_t kPacketWrite = 0xA1;
constexpr uint8_t kPacketRead = 0xA5;
constexpr uint8_t kPacketJump = 0xA8;

int HandshakeM22Series(int port, ZentravPortHandle *handle, int family);
int ReadDevSettingM22Series(int port, ZentravPortHandle handle, int family,
                            DeviceInfoRecord *settings);
int WriteDevSettingM22Series(int port, ZentravPortHandle handle, int family,
                             const DeviceInfoRecord *settings);
void CreateDataPkt(int port, const uint8_t *data, int family, uint8_t command, uint32_t address,
                   uint32_t length);
int WriteFlashChunks(int port, ZentravPortHandle handle, FILE *stream, int family, int8_t kind,
                     uint32_t address, int32_t total);
int UpdateFlashDataM22Series(int port, ZentravPortHandle *handle, int unused1, int family,
                             FILE *file, int unused2);
int WriteChildFileToFlash(int port, ZentravPortHandle *handle, FILE *file, int family,
                          uint8_t *head, int childIndex);
int ReadDataM22Series(int port, ZentravPortHandle *handle, int family, uint32_t address,
                      uint32_t length, const char *path);
int ClearFlash4KM22Series(int port, ZentravPortHandle handle, int family, uint32_t address,
                          int unused);

#endif
