// The devices a scheme can switch off, as the device dialog and the notice balloon show them.
#pragma once

#include <list>
#include <string>

struct DeviceDesp {
    int nItem = 0;           // N of the [SchemeItemList] entries Item%d and DeviceName%d
    int nValue = -1;         // 0 switched off, 1 on, -1 no state read
    std::wstring sSecName;   // the item: its section in the power-setting file, the variable name
    std::wstring sDescName;  // the display name
};

// Empty at start; filled at start-up, its states rewritten by RefreshDeviceStates on the
// user-interface and poll threads, emptied at exit.
extern std::list<DeviceDesp> g_DeviceList;
