// MediaTek logger data reader. (stub: conversion)
#include "ZentravComm.h"

extern "C" {
bool IsSectValid(FILE *, int, uint32_t *) { return false; }
unsigned int ParseLogData(FILE *, LogPointRecord *) { return 3; }
int GetSectorTime(FILE *, int) { return -1; }
}
