// The states of the devices a scheme can switch off.

#include "PavraDevices.h"

#include "PavraScheme.h"
#include "PavraUtils.h"

std::list<DeviceDesp> g_DeviceList;
int g_b3GPresent = 0;
int g_bWifiPresent = 0;

// Sets each listed device's nValue for the scheme and power source: 0 or 1 as the service reports
// them, and -1 for any other answer or when no connection could be made. Answers how many devices
// are 0.
int RefreshDeviceStates(int nSchemeId, int bAC) {
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    CSchemeEx scheme;
    int nCount = 0;
    for (DeviceDesp& device : g_DeviceList) {
        if (!g_bMirelInit) {
            device.nValue = -1;
            continue;
        }
        int nValue = scheme.GetPwrVariable(device.sSecName.c_str(), nSchemeId, bAC);
        if (nValue == 0) {
            device.nValue = 0;
            ++nCount;
        } else {
            device.nValue = nValue == 1 ? 1 : -1;
        }
    }
    return nCount;
}
