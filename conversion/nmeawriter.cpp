// Log point to NMEA. (stub: conversion)
#include "ZentravComm.h"

extern "C" void MtkPktToNmea(FILE *, LogPointRecord, uint32_t) {}
