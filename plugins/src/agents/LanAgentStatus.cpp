// CLanAgent: the adapters' enabled state in the device manager, and the restart that makes the
// wired adapter take new settings.

#include <cwchar>

#include "LanAgent.h"
#include "platform/cfgmgr.h"
#include "platform/setupapi.h"
#include "platform/text.h"

namespace {

// The present network adapters; released when it goes.
class CAdapterList {
  public:
    // Lists only network-class devices present now. On failure the handle is INVALID_HANDLE_VALUE,
    // which IsOpen tests and the destructor skips.
    CAdapterList()
        : m_hList(platform::SetupDiGetClassDevsW(&platform::GUID_DEVCLASS_NET, nullptr, nullptr,
                                                 platform::DIGCF_PRESENT)) {}
    ~CAdapterList() {
        if (IsOpen())
            platform::SetupDiDestroyDeviceInfoList(m_hList);
    }
    // Copying is deleted so that the list is destroyed exactly once.
    CAdapterList(const CAdapterList&) = delete;
    CAdapterList& operator=(const CAdapterList&) = delete;

    bool IsOpen() const { return m_hList != platform::INVALID_HANDLE_VALUE; }
    platform::HDEVINFO Get() const { return m_hList; }

    // Adapter dwIndex; false at the end of the list.
    bool Enum(platform::DWORD dwIndex, platform::SP_DEVINFO_DATA* pDevice) const {
        // SetupAPI checks cbSize, so it is set before every call, not only the first.
        pDevice->cbSize = sizeof(*pDevice);
        return platform::SetupDiEnumDeviceInfo(m_hList, dwIndex, pDevice) != 0;
    }

    // The adapter's description, always terminated; false (and an empty text) when it cannot be
    // read.
    bool Description(platform::SP_DEVINFO_DATA* pDevice, wchar_t* szText) const {
        szText[0] = L'\0';
        // The buffer size is passed in bytes, and the property's type is not asked for.
        platform::BOOL bRead = platform::SetupDiGetDeviceRegistryPropertyW(
            m_hList, pDevice, platform::SPDRP_DEVICEDESC, nullptr,
            reinterpret_cast<platform::PBYTE>(szText), platform::WideBytes(LAN_AGENT_TEXT_CHARS),
            nullptr);
        // Forced termination covers a description that fills the whole buffer without its
        // terminator.
        szText[LAN_AGENT_TEXT_CHARS - 1] = L'\0';
        if (!bRead)
            szText[0] = L'\0';
        return bRead != 0;
    }

  private:
    platform::HDEVINFO m_hList;
};

// Compares upper-cased copies, so "realtek" in a description matches "Realtek". The wired scan in
// ApplySettings uses plain wcsstr instead, which is case-sensitive.
bool ContainsNoCase(const wchar_t* szText, const wchar_t* szPart) {
    return platform::Upcase(szText).find(platform::Upcase(szPart)) != std::wstring::npos;
}

// Disabled here means disabled through the device manager: a problem is flagged and its code is
// CM_PROB_DISABLED.
bool IsDisabled(platform::ULONG ulStatus, platform::ULONG ulProblem) {
    return (ulStatus & platform::DN_HAS_PROBLEM) && ulProblem == platform::CM_PROB_DISABLED;
}

// Enabled needs more than "not disabled": the device must also be disableable and not disabled by
// its hardware. A device that is neither leads to -1 in the callers.
bool IsEnabled(platform::ULONG ulStatus, platform::ULONG ulProblem) {
    return !IsDisabled(ulStatus, ulProblem) && (ulStatus & platform::DN_DISABLEABLE) &&
           ulProblem != platform::CM_PROB_HARDWARE_DISABLED;
}

// Only stores the parameters of a DIF_PROPERTYCHANGE for the device; nothing changes until the
// class installer runs. The header's cbSize is the header's size, while the whole structure's size
// goes as the last argument. HwProfile 0 means the current hardware profile.
platform::BOOL SetPropChange(platform::HDEVINFO hList, platform::SP_DEVINFO_DATA* pDevice,
                             platform::DWORD dwStateChange, platform::DWORD dwScope) {
    platform::SP_PROPCHANGE_PARAMS params = {};
    params.ClassInstallHeader.cbSize = sizeof(platform::SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = platform::DIF_PROPERTYCHANGE;
    params.StateChange = dwStateChange;
    params.Scope = dwScope;
    params.HwProfile = 0;
    return platform::SetupDiSetClassInstallParamsW(hList, pDevice, &params.ClassInstallHeader,
                                                   sizeof(params));
}

}  // namespace

// Restarts the first present adapter whose description contains either wired text, so that it
// takes the settings SetLanSpeed wrote. Returns -1 when the list cannot be built or no adapter
// matches. Otherwise it returns 1, even when the restart fails; only the success log line is then
// missing.
int CLanAgent::ApplySettings() {
    CAdapterList adapters;
    if (!adapters.IsOpen()) {
        DBGOUT(L"SetupDiGetClassDevs failed %x", platform::GetLastError());
        return -1;
    }
    platform::SP_DEVINFO_DATA device = {};
    wchar_t szDesc[LAN_AGENT_TEXT_CHARS];
    for (platform::DWORD dwIndex = 0;; ++dwIndex) {
        // Reaching the end of the list without a match also ends here with -1.
        if (!adapters.Enum(dwIndex, &device))
            return -1;
        // A description that cannot be read names no adapter.
        if (adapters.Description(&device, szDesc) &&
            (wcsstr(szDesc, m_szLanDesc1) != nullptr || wcsstr(szDesc, m_szLanDesc2) != nullptr))
            break;
    }
    // SetupDiChangeState acts on the parameters stored just before it, so the two calls must stay
    // in this order.
    if (SetPropChange(adapters.Get(), &device, platform::DICS_PROPCHANGE,
                      platform::DICS_FLAG_GLOBAL) &&
        platform::SetupDiChangeState(adapters.Get(), &device))
        DBGOUT(L"Setup the lan speed successfully!");
    return 1;
}

int CLanAgent::GetLANConnectStatus() {
    return GetConnectStatus(m_szLanDesc1, m_szLanDesc2, false);
}

int CLanAgent::GetWLANConnectStatus() {
    return GetConnectStatus(m_szWlanDesc1, m_szWlanDesc2, true);
}

// Finds the first adapter matching either text. Reports 0 when it is disabled, 1 when it is
// enabled, and -1 otherwise or on any failure.
int CLanAgent::GetConnectStatus(const wchar_t* szText1, const wchar_t* szText2, bool bWireless) {
    // The wired and the wireless variant differ in their log lines.
    const wchar_t* szPrefix = bWireless ? L"GetWLANConnectStatus: " : L"GetLANConnectStatus: ";
    CAdapterList adapters;
    if (!adapters.IsOpen()) {
        DBGOUT(L"%sSetupDiGetClassDevs failed %x", szPrefix, platform::GetLastError());
        return -1;
    }
    platform::SP_DEVINFO_DATA device = {};
    wchar_t szDesc[LAN_AGENT_TEXT_CHARS];
    for (platform::DWORD dwIndex = 0;; ++dwIndex) {
        if (!adapters.Enum(dwIndex, &device)) {
            if (bWireless)
                DBGOUT(L"GetWLANConnectStatus: SetupDiEnumDeviceInfo failed %d!\n",
                       platform::GetLastError());
            else
                DBGOUT(L"GetLANConnectStatus: SetupDiEnumDeviceInfo failed!\n");
            return -1;
        }
        // Unlike the set and apply walks, an unreadable description ends the scan with -1 instead
        // of skipping that adapter.
        if (!adapters.Description(&device, szDesc)) {
            DBGOUT(L"%sSetupDiGetDeviceRegistryProperty failed %d!\n", szPrefix,
                   platform::GetLastError());
            return -1;
        }
        if (ContainsNoCase(szDesc, szText1) || ContainsNoCase(szDesc, szText2))
            break;
    }
    platform::ULONG ulStatus = 0;
    platform::ULONG ulProblem = 0;
    // IsDisabled and IsEnabled read the device node's status flags and problem code.
    if (platform::CM_Get_DevNode_Status(&ulStatus, &ulProblem, device.DevInst, 0) !=
        platform::CR_SUCCESS) {
        DBGOUT(L"%sCM_Get_DevNode_Status failed!\n", szPrefix);
        return -1;
    }
    // The wireless line prints both numbers in hex, the wired one in decimal.
    if (bWireless)
        DBGOUT(L"GetWLANConnectStatus: Status=0x%x, Problem=0x%x!\n", ulStatus, ulProblem);
    else
        DBGOUT(L"GetLANConnectStatus: Status=%d, Problem=%d!\n", ulStatus, ulProblem);
    if (IsDisabled(ulStatus, ulProblem))
        return 0;
    if (IsEnabled(ulStatus, ulProblem))
        return 1;
    return -1;
}

int CLanAgent::SetLANConnectStatus(int bEnable) {
    return SetConnectStatus(m_szLanDesc1, m_szLanDesc2, bEnable);
}

int CLanAgent::SetWLANConnectStatus(int bEnable) {
    return SetConnectStatus(m_szWlanDesc1, m_szWlanDesc2, bEnable);
}

// Enables a disabled adapter or disables an enabled one. Asking for the state it already has, or
// disabling one that cannot be disabled, returns -1. Returns 1 once the class installer has run.
int CLanAgent::SetConnectStatus(const wchar_t* szText1, const wchar_t* szText2, int bEnable) {
    CAdapterList adapters;
    if (!adapters.IsOpen()) {
        DBGOUT(L"SetupDiGetClassDevs failed %x", platform::GetLastError());
        return -1;
    }
    platform::SP_DEVINFO_DATA device = {};
    wchar_t szDesc[LAN_AGENT_TEXT_CHARS];
    for (platform::DWORD dwIndex = 0;; ++dwIndex) {
        if (!adapters.Enum(dwIndex, &device))
            return -1;
        // A description that cannot be read names no adapter.
        if (adapters.Description(&device, szDesc) &&
            (ContainsNoCase(szDesc, szText1) || ContainsNoCase(szDesc, szText2)))
            break;
    }
    platform::ULONG ulStatus = 0;
    platform::ULONG ulProblem = 0;
    if (platform::CM_Get_DevNode_Status(&ulStatus, &ulProblem, device.DevInst, 0) !=
        platform::CR_SUCCESS) {
        DBGOUT(L"CM_Get_DevNode_Status failed!\n");
        return -1;
    }
    // Example: bEnable 1 on a device flagged DN_HAS_PROBLEM with CM_PROB_DISABLED gives
    // DICS_ENABLE; bEnable 0 on the same device returns -1.
    platform::DWORD dwStateChange = 0;
    if (bEnable) {
        if (!IsDisabled(ulStatus, ulProblem)) {
            DBGOUT(L"!((Status & DN_HAS_PROBLEM) && (CM_PROB_DISABLED == Problem))");
            return -1;
        }
        dwStateChange = platform::DICS_ENABLE;
    } else if (IsDisabled(ulStatus, ulProblem)) {
        DBGOUT(L"(Status & DN_HAS_PROBLEM) && (CM_PROB_DISABLED == Problem)");
        return -1;
    } else if (IsEnabled(ulStatus, ulProblem)) {
        dwStateChange = platform::DICS_DISABLE;
    } else {
        DBGOUT(L"!((Status & DN_DISABLEABLE) && (CM_PROB_HARDWARE_DISABLED != Problem))");
        return -1;
    }
    // The global scope is stored first, then the configuration-specific one.
    if (!SetPropChange(adapters.Get(), &device, dwStateChange, platform::DICS_FLAG_GLOBAL)) {
        DBGOUT(L"SetupDiSetClassInstallParams_DICS_FLAG_GLOBAL failed for last error %d",
               platform::GetLastError());
        return -1;
    }
    // The installer runs only once both parameter sets stand.
    if (!SetPropChange(adapters.Get(), &device, dwStateChange,
                       platform::DICS_FLAG_CONFIGSPECIFIC)) {
        DBGOUT(L"SetupDiSetClassInstallParams_DICS_FLAG_CONFIGSPECIFIC failed for last error %d",
               platform::GetLastError());
        return -1;
    }
    // Runs the installer on the parameters stored above; only this step changes the adapter's
    // state.
    if (!platform::SetupDiCallClassInstaller(platform::DIF_PROPERTYCHANGE, adapters.Get(),
                                             &device)) {
        DBGOUT(L"SetupDiChangeState failed for last error %x.", platform::GetLastError());
        return -1;
    }
    return 1;
}
