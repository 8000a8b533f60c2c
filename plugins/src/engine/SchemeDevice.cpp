// CSchemeEx: the devices behind the scheme variables that reach the hardware: the Bluetooth and
// wireless radios through the embedded controller, the hub's functions through the hub agent.

#include "EcAgent.h"
#include "EngineSupport.h"
#include "HwKolt.h"
#include "SchemeEx.h"

namespace {

const int VAR_BTSTATUS = 9;
const int VAR_WIFI = 15;
const int VAR_HUB_FIRST = 17;  // "HD Audio"
const int VAR_HUB_LAST = 29;   // "Thermal Throttle"

bool IsRadio(int nVar) {
    return nVar == VAR_BTSTATUS || nVar == VAR_WIFI;
}
bool IsHubFunction(int nVar) {
    return nVar >= VAR_HUB_FIRST && nVar <= VAR_HUB_LAST;
}

// Whether an agent's set-up (or the hub's operation) succeeded; a failure is logged.
bool Succeeded(const wchar_t* szName, platform::LONG hr, bool bNonNegativeIsSuccess) {
    if (bNonNegativeIsSuccess ? hr >= 0 : hr == 0)
        return true;
    CPavlibBase::DBGOUT(L"Get %s device status failed for HRESULT: 0x%x", szName, hr);
    return false;
}

// The radio's value b from the controller: *pnOn = 1 when b is not 0; the answer is b (or -1).
int ReportRadio(int nValue, int* pnOn) {
    if (nValue >= 0)
        *pnOn = nValue != 0 ? 1 : 0;
    return nValue;
}

}  // namespace

int CSchemeEx::GetDeviceStatus(const wchar_t* szName, int* pnOn) {
    int nVar = ParseVarName(szName);
    if (nVar < 0 || pnOn == nullptr)
        return -1;
    if (IsRadio(nVar)) {
        CEcAgent ec;
        if (!Succeeded(szName, ec.Setup(), false))
            return -1;
        return ReportRadio(nVar == VAR_WIFI ? ec.GetWifiStatus() : ec.GetBluetoothStatus(), pnOn);
    }
    if (IsHubFunction(nVar)) {
        CHwKolt hub;
        platform::LONG hr = hub.Setup(1);
        if (hr >= 0)
            hr = hub.GetFunctionDisable(szName, pnOn);
        return Succeeded(szName, hr, true) ? 0 : -1;
    }
    return 0;
}

int CSchemeEx::SetDeviceStatus(const wchar_t* szName, int nOn) {
    int nVar = ParseVarName(szName);
    if (nVar < 0)
        return -1;
    if (IsRadio(nVar)) {
        CEcAgent ec;
        if (!Succeeded(szName, ec.Setup(), false))
            return -1;
        return nVar == VAR_WIFI ? ec.SetWifiStatus(nOn) : ec.SetBloothStatus(nOn);
    }
    if (IsHubFunction(nVar)) {
        CHwKolt hub;
        platform::LONG hr = hub.Setup(1);
        if (hr >= 0)
            hr = hub.FunctionDisable(szName, nOn);
        return Succeeded(szName, hr, true) ? 0 : -1;
    }
    return 0;
}
