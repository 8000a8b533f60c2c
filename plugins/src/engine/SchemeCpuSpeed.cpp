// CSchemeEx: the power source and the processor speed of the active scheme.

#include "SchemeEx.h"
#include "platform/power_status.h"

int CSchemeEx::GetIfAC() {
    platform::SYSTEM_POWER_STATUS status = {};
    if (!platform::GetSystemPowerStatus(&status))
        return 0;
    return status.ACLineStatus == platform::AC_LINE_ONLINE ? 1 : 0;
}

int CSchemeEx::GetCPUSpeed() {
    int nActive = GetActivePwrScheme(0);
    if (nActive == -1)
        return -1;
    return GetPwrVariable(nActive, GetIfAC(), L"CpuSpeed");
}

int CSchemeEx::SetCPUSpeed(int nValue) {
    int nActive = GetActivePwrScheme(0);
    if (nActive == -1)
        return -1;
    int nOld = GetPwrVariable(nActive, GetIfAC(), L"CpuSpeed");
    // The power source is asked again: it may have changed since the read.
    SetPwrVariable(nActive, GetIfAC(), L"CpuSpeed", nValue);
    // Activating the scheme again hands the new speed to the scheme service.
    SetActivePwrScheme(nActive);
    return nOld;
}
