// The uninstall clean-up, the user's SID and the desktop's own battery icon.

#include "PavraScheme.h"
#include "PavraUtils.h"
#include "mirel/pm.h"
#include "platform/accounts.h"
#include "platform/ui/shell.h"
#include "platform/ui/window_functions.h"

namespace {

// The desktop's battery meter and its notification icon.
const wchar_t s_szPowerMeterClass[] = L"SystemTray_Main";
const wchar_t s_szPowerMeterTitle[] = L"Power Meter";
const platform::UINT POWER_METER_ICON_ID = 1225;
const platform::UINT POWER_METER_CALLBACK = 1041;

// LookupAccountName's buffers: a SID of up to 100 bytes, a domain of up to 100 characters.
const platform::DWORD SID_BUFFER_BYTES = 100;
const platform::DWORD DOMAIN_BUFFER_CHARS = 100;

}  // namespace

// Without a connection no request is sent and the result stays 0. Mirel_ClearPwrScheme returning 0
// counts as cleared; any other return gives 0. Entry and result are both logged.
int CleanUpPavrel() {
    WriteDebugLog(L"enter CleanUpPavrel");
    int bCleared = 0;
    if (g_bMirelInit)
        bCleared = Mirel_ClearPwrScheme(1) == 0 ? 1 : 0;
    WriteDebugLog(L"CleanUpPavrel: return %d", bCleared);
    return bCleared;
}

int GetUserSidString(const wchar_t* szAccount, std::wstring& sSid) {
    WriteDebugLog(L"Get SID for %s.", szAccount);
    // The SID buffer is aligned for a DWORD because a SID holds DWORD sub-authorities.
    // LookupAccountNameW writes the sizes it used back into cbSid and cchDomain.
    alignas(platform::DWORD) platform::BYTE sid[SID_BUFFER_BYTES] = {};
    platform::DWORD cbSid = SID_BUFFER_BYTES;
    wchar_t szDomain[DOMAIN_BUFFER_CHARS] = {};
    platform::DWORD cchDomain = DOMAIN_BUFFER_CHARS;
    platform::SID_NAME_USE use = platform::SidTypeUnknown;
    // A null system name looks the account up on the local computer. A SID or domain that does not
    // fit its 100-unit buffer makes the call fail, and the error is logged.
    if (!platform::LookupAccountNameW(nullptr, szAccount, sid, &cbSid, szDomain, &cchDomain,
                                      &use)) {
        WriteDebugLog(L"Get SID failed %d in LookupAcountName ", platform::GetLastError());
        return 0;
    }
    wchar_t* szSid = nullptr;
    if (!platform::ConvertSidToStringSidW(sid, &szSid)) {
        WriteDebugLog(L"Convert SID to str failed %d", platform::GetLastError());
        return 0;
    }
    // The text is copied into sSid before LocalFree releases the buffer that
    // ConvertSidToStringSidW allocated. After that call szSid must not be read.
    sSid = szSid;
    platform::LocalFree(szSid);
    WriteDebugLog(L"Get user SID for %s is %s", szAccount, sSid.c_str());
    return 1;
}

int RemoveSystemBatteryIcon() {
    platform::NOTIFYICONDATAW nid;
    // NIM_DELETE identifies an icon by its window together with uID, so both must name the meter's
    // icon. When FindWindowW finds no such window, hWnd is null, the delete fails, and the error
    // is logged.
    nid.hWnd = platform::FindWindowW(s_szPowerMeterClass, s_szPowerMeterTitle);
    nid.uID = POWER_METER_ICON_ID;
    nid.uFlags = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
    nid.uCallbackMessage = POWER_METER_CALLBACK;
    if (!platform::Shell_NotifyIconW(platform::NIM_DELETE, &nid)) {
        WriteDebugLog(L"RemoveSystemBatteryIcon: Last error = %d", platform::GetLastError());
        return 0;
    }
    return 1;
}
