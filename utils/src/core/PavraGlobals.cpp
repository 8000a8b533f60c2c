/*
 * Defines the shared power status, battery readings, scheme list and scheme limits with their
 * starting values.
 */
#include "PavraGlobals.h"

std::atomic<int> g_nPowerStatus{0};
std::atomic<int> g_nBatteryPercent{-1};
std::atomic<int> g_nBatteryTime{-1};
std::atomic<int> g_nBatteryCount{0};

std::vector<PWRDESP> g_SchemeList;

std::atomic<int> g_nMaxNameLen{32};
std::atomic<int> g_nMaxSchemeNum{15};
