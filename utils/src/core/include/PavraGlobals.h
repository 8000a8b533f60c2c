// The tray application's shared state: the last power status that the poll read, the scheme list
// that the tray menu shows, and the limits on scheme names and shown schemes.
//
// The poll thread writes the power status while the user-interface thread reads it (the menu, the
// scheme main dialog); each value is read and written whole.
#pragma once

#include <atomic>
#include <vector>

#include "PavraScheme.h"

// 1 on mains power, 2 on battery, 4 charging; any other value: no power state. 0 also means that
// nothing was read yet (before the first poll and while not connected).
extern std::atomic<int> g_nPowerStatus;
// Battery percent and remaining seconds, -1 when there is none.
extern std::atomic<int> g_nBatteryPercent;
extern std::atomic<int> g_nBatteryTime;
extern std::atomic<int> g_nBatteryCount;

// The user's schemes as the tray menu last read them; used on the user-interface thread only.
extern std::vector<PWRDESP> g_SchemeList;

// The longest scheme name and the most shown schemes; read from the configuration at the per-user
// start.
extern std::atomic<int> g_nMaxNameLen;
extern std::atomic<int> g_nMaxSchemeNum;
