// Default ini keys. (stub: conversion)
#include "ZentravComm.h"

extern "C" void CreateDefIni(ZentravIniFile *) {}
