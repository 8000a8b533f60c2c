// The scheme calls of the tray application: wide texts in, one request each.

#include <cwchar>

#include "AnsiText.h"
#include "PavraScheme.h"
#include "PavraUtils.h"
#include "mirel/pm.h"
#include "platform/format.h"

namespace {

// Variable names are converted into buffers of this size.
const int NAME_BUFFER_BYTES = 255;

}  // namespace

CSchemeEx::CSchemeEx() {}

CSchemeEx::~CSchemeEx() {}

int CSchemeEx::GetActivePwrScheme() {
    if (!g_bMirelInit)
        return 0;
    int nId = -1;
    Mirel_GetActivePwrScheme(&nId);
    return nId;
}

// A name that cannot be converted is never sent: the value reads -1, as a failed request's does.
int CSchemeEx::GetPwrVariable(const wchar_t* szName, int nSchemeId, int bAC) {
    char szAnsiName[NAME_BUFFER_BYTES] = {};
    if (WidetoMultiString(szName, szAnsiName, NAME_BUFFER_BYTES) != 0)
        return -1;
    int nValue = -1;
    Mirel_GetPwrVariable(nSchemeId, bAC, szAnsiName, &nValue);
    return nValue;
}

int CSchemeEx::GetPwrVariableAll(PWRSCHEMEREC& rec, int nId) {
    if (!g_bMirelInit)
        return 0;
    PM_Power_Scheme_Data_ALL data = {};
    // A failed request leaves rec as it was: its zeroed answer is no scheme.
    if (Mirel_GetPwrVariableAll(&data, nId) != 0)
        return 0;
    FromSchemeData(data, rec);
    return 1;
}

int CSchemeEx::GetPwrVariableOptCount(const wchar_t* szName) {
    char szAnsiName[NAME_BUFFER_BYTES] = {};
    if (WidetoMultiString(szName, szAnsiName, NAME_BUFFER_BYTES) != 0)
        return -1;
    int nCount = -1;
    Mirel_GetPwrVariableOptCount(szAnsiName, &nCount);
    return nCount;
}

int CSchemeEx::GetPwrVariableOptValue(const wchar_t* szName, int nIndex) {
    char szAnsiName[NAME_BUFFER_BYTES] = {};
    if (WidetoMultiString(szName, szAnsiName, NAME_BUFFER_BYTES) != 0)
        return -1;
    int nValue = -1;
    Mirel_GetPwrVariableOptValue(szAnsiName, nIndex, &nValue);
    return nValue;
}

int CSchemeEx::AddPwrSchemeAll(const PWRSCHEMEREC& rec) {
    if (!g_bMirelInit)
        return 0;
    PM_Power_Scheme_Data_ALL data;
    if (!ToSchemeData(rec, data))
        return -1;
    int nNewId = -1;
    Mirel_AddPwrSchemeAll(&data, &nNewId);
    return nNewId;
}

int CSchemeEx::DeletePwrScheme(int nId) {
    if (Mirel_DeletePwrScheme(nId) != 0)
        return 0;
    std::wstring sProfile;
    ReadCfgString(L"PavlibCfg.ini", L"PavraCfg", L"SchemeSettings", sProfile);
    wchar_t szSection[32];
    platform::FormatW(szSection, 32, L"Scheme%d", nId);
    PutProfileInt(sProfile.c_str(), szSection, L"IfShow", 0);
    return 1;
}

int CSchemeEx::SetAutoRunFlag(const wchar_t* szPath, int bAutoRun) {
    if (!g_bMirelInit || szPath == nullptr)
        return 0;
    PM_AutoRun_Data data = {};
    WriteDebugLog(L"CSchemeEx::SetAutoRunFlag: bAutoRun=%d, PavraPath=%s, size=%d", bAutoRun,
                  szPath, static_cast<int>(sizeof(data.path)));
    data.bAutoRun = bAutoRun;
    bool bCut = false;
    // A cut path would name another program: only a path that fits whole is sent.
    if (WidetoMultiStringFitting(szPath, data.path, sizeof(data.path), &bCut) != 0 || bCut)
        return 0;
    return Mirel_AutoRunPavra(&data) == 0 ? 1 : 0;
}
