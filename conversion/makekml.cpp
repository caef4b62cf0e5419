// Record file conversion and the KML writer. (stub: conversion)
#include "ZentravComm.h"

extern "C" {
int ConvertBinFile(int, const char *, const char *, int) { return 0; }
void ReadLogInfoM22Series(FILE *, DevRecordEntry *, int) {}
int MakeKmlTitle(FILE *) { return 0; }
int MakeKmlEnd(FILE *) { return 0; }
int WriteKmlLabel(FILE *, const char *, const char *) { return 0; }
void MakeKmlContent(int, int, int, KmlPointRecord, FILE *) {}
}
