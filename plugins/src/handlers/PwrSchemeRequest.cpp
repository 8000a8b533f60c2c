// ProcessPwrSchemeFunc: the scheme, processor-speed and user requests. Each request is run by one
// scheme engine that acts for the caller, resolved through the user table first.
//
// A result that a request always writes needs a buffer that takes it; otherwise the request fails
// before it changes anything. A result written only when asked for is left out for a caller who
// gives no buffer, and a buffer too small for it fails the request the same way.
//
// Many users share one machine: a limited caller changes, deletes and applies only the schemes of
// his own list, and only an administrator or the service clears every user's settings.

#include <cstring>
#include <cwchar>
#include <optional>

#include "HandlerSupport.h"
#include "PavlibBase.h"
#include "PluginEntry.h"
#include "PluginHandlers.h"
#include "PluginTrace.h"
#include "platform/debug.h"
#include "platform/identity.h"

namespace {

// The longest texts the records carry, in bytes of their narrow fields.
const std::size_t USER_ID_MAX_BYTES = 255;
const std::size_t NAME_MAX_BYTES = sizeof(PM_Scheme_Name_Data::name) - 1;
const std::size_t DESC_MAX_BYTES = sizeof(PM_Scheme_Name_Data::desc) - 1;
const std::size_t VAR_NAME_MAX_BYTES = sizeof(PM_Variable_Data::valName) - 1;

const std::uint32_t INT_RESULT_BYTES = sizeof(std::int32_t);

// One request on its way through the handler: the engine acts for the caller.
struct PWR_REQUEST {
    CPluginHelper* pHelper;
    MirelRequest* pRequest;
    CSchemeEx* pScheme;
    const wchar_t* szUser;
    bool bPrivileged;  // an administrator or the service account
};

// Whether the caller may change or delete scheme nId: his own, or any for a privileged caller.
bool MayActOnScheme(PWR_REQUEST& r, int nId) {
    if (r.bPrivileged || r.pScheme->IsInUserList(nId))
        return true;
    PluginTrace(L"scheme %d is not in the list of %s", nId, r.szUser);
    return false;
}

// Whether the caller may apply scheme nId: also one that belongs to no user (Windows' own
// schemes), so that every user can go back to them.
bool MayApplyScheme(PWR_REQUEST& r, int nId) {
    if (r.bPrivileged || r.pScheme->IsInUserList(nId) || !r.pScheme->IsInAnyUserList(nId))
        return true;
    PluginTrace(L"scheme %d is not in the list of %s", nId, r.szUser);
    return false;
}

// The processor-speed codes of the requests and the percent each stands for (0 = adaptive).
const int s_CpuSpeedPercent[] = {50, 75, 0, 100};
const int CPU_SPEED_CODE_COUNT = sizeof(s_CpuSpeedPercent) / sizeof(s_CpuSpeedPercent[0]);

// Where each value of the wire record lies in the engine's record: the two keep LANStatus and 3G
// the other way round.
struct ITEM_SLOT {
    int nWire;
    int nEngine;
};
const ITEM_SLOT s_ItemSlots[PM_ITEM_COUNT] = {
    {PM_ITEM_CPU_SPEED, PWRSET_CPUSPEED},
    {PM_ITEM_BACKLIGHT_LEVEL, PWRSET_BACKLIGHTLEVEL},
    {PM_ITEM_LAN_SPEED, PWRSET_LANSPEED},
    {PM_ITEM_GLIMR, PWRSET_GLIMR},
    {PM_ITEM_MONITOR_OFF_TIMEOUT, PWRSET_MONITOROFFTIMEOUT},
    {PM_ITEM_STANDBY_TIMEOUT, PWRSET_STANDBYTIMEOUT},
    {PM_ITEM_WIFI, PWRSET_WIFI},
    {PM_ITEM_LAN_STATUS, PWRSET_LANSTATUS},
    {PM_ITEM_3G, PWRSET_3G},
};

// A record that the request must carry exactly, copied out of the parameter block.
template <class RECORD>
bool ReadExactRecord(const MirelRequest* pRequest, RECORD& record) {
    if (pRequest->params == nullptr || pRequest->paramsLen != sizeof(RECORD))
        return false;
    std::memcpy(&record, pRequest->params, sizeof(RECORD));
    return true;
}

// The variable record of a request, with the variable's name as wide text.
bool ReadVariableData(const MirelRequest* pRequest, PM_Variable_Data& data,
                      wchar_t (&szName)[VAR_NAME_MAX_BYTES + 1]) {
    if (!ReadExactRecord(pRequest, data))
        return false;
    NarrowFieldToWide(data.valName, VAR_NAME_MAX_BYTES, szName, VAR_NAME_MAX_BYTES + 1);
    return true;
}

int GetCpuSpeed(PWR_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    int nPercent = r.pScheme->GetCPUSpeed();
    for (int nCode = 0; nCode < CPU_SPEED_CODE_COUNT; nCode++) {
        if (s_CpuSpeedPercent[nCode] == nPercent) {
            WriteIntResult(r.pRequest, nCode);
            return MIREL_OPERATION_SUCCESS;
        }
    }
    return MIREL_OPERATION_FAIL;
}

int SetCpuSpeed(PWR_REQUEST& r) {
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr)
        return MIREL_OPERATION_FAIL;
    int nCode = ParamInt(pParams);
    if (nCode < 0 || nCode >= CPU_SPEED_CODE_COUNT)
        return MIREL_OPERATION_FAIL;
    int nPrevious = r.pScheme->SetCPUSpeed(s_CpuSpeedPercent[nCode]);
    if (nPrevious < 0)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"send CPU Speed change event to Mirel");
    r.pHelper->SendEvent(PM_EVENT_CPU_SPEED_CHANGED, nPrevious);
    return MIREL_OPERATION_SUCCESS;
}

int AddScheme(PWR_REQUEST& r) {
    PM_Scheme_Name_Data data;
    if (!ReadExactRecord(r.pRequest, data) || !ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    wchar_t szName[NAME_MAX_BYTES + 1];
    wchar_t szDesc[DESC_MAX_BYTES + 1];
    NarrowFieldToWide(data.name, NAME_MAX_BYTES, szName, NAME_MAX_BYTES + 1);
    NarrowFieldToWide(data.desc, DESC_MAX_BYTES, szDesc, DESC_MAX_BYTES + 1);
    int nId = r.pScheme->AddPwrScheme(szName, szDesc, data.copyFrom, r.szUser);
    if (nId < 0)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"Add Scheme ID=%d, name=%s, desc=%s, userID=%s\n", nId, szName, szDesc, r.szUser);
    WriteIntResult(r.pRequest, nId);
    return MIREL_OPERATION_SUCCESS;
}

int EditScheme(PWR_REQUEST& r) {
    PM_Variable_Data data;
    wchar_t szName[VAR_NAME_MAX_BYTES + 1];
    if (!ReadVariableData(r.pRequest, data, szName) ||
        !WantedResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"PM_EDIT_SCHEME schemeID=%d, ifAC=%d, valName=%s,val=%d\n", data.schemeID,
                data.ifAC, szName, data.val);
    if (!MayActOnScheme(r, data.schemeID))
        return MIREL_OPERATION_FAIL;
    int nResult = r.pScheme->SetPwrVariable(data.schemeID, data.ifAC, szName, data.val);
    PluginTrace(L"PM_EDIT_SCHEME result=%d\n", nResult);
    if (nResult < 0)
        return MIREL_OPERATION_FAIL;
    WriteWantedInt(r.pRequest, nResult);
    return MIREL_OPERATION_SUCCESS;
}

int DeleteScheme(PWR_REQUEST& r) {
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr || !WantedResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    int nId = ParamInt(pParams);
    PluginTrace(L"delete schemeID=%d", nId);
    if (!MayActOnScheme(r, nId))
        return MIREL_OPERATION_FAIL;
    if (r.pScheme->DeletePwrScheme(nId, r.szUser) == 0)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"delete schemeID=%d.ret=%d", nId, 1);
    WriteWantedInt(r.pRequest, 1);
    return MIREL_OPERATION_SUCCESS;
}

int QueryScheme(PWR_REQUEST& r) {
    PluginTrace(L"paramLen=%d\n", r.pRequest->paramsLen);
    PM_Variable_Data data;
    wchar_t szName[VAR_NAME_MAX_BYTES + 1];
    if (!ReadVariableData(r.pRequest, data, szName)) {
        PluginTrace(L"pRequest->paramsLen != sizeof(PM_Variable_Data)");
        return MIREL_OPERATION_FAIL;
    }
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"PM_QUERY_SCHEME schemeID=%d, ifAC=%d, namemLen=%d\n", data.schemeID, data.ifAC,
                static_cast<int>(wcslen(szName)));
    platform::OutputDebugStringW(szName);
    PluginTrace(L"PM_QUERY_SCHEME schemeID=%d, ifAC=%d, valName=%s\n", data.schemeID, data.ifAC,
                szName);
    int nValue = r.pScheme->GetPwrVariable(data.schemeID, data.ifAC, szName);
    PluginTrace(L"PM_QUERY_SCHEME result=%d\n", nValue);
    // Callers read the status first; the engine's negative answer goes back as it is.
    WriteIntResult(r.pRequest, nValue);
    return nValue < 0 ? MIREL_OPERATION_FAIL : MIREL_OPERATION_SUCCESS;
}

int GetSchemeName(PWR_REQUEST& r) {
    PluginTrace(L"Get Scheme name.\n");
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr || !ResultFits(r.pRequest, sizeof(PM_Scheme_Name_Data)))
        return MIREL_OPERATION_FAIL;
    int nId = ParamInt(pParams);

    wchar_t szName[256] = {};
    wchar_t szDesc[512] = {};
    platform::DWORD dwNameCapacity = 256;
    platform::DWORD dwDescCapacity = 512;
    PM_Scheme_Name_Data data;
    std::memset(&data, 0, sizeof(data));
    int nStatus = MIREL_OPERATION_SUCCESS;
    if (r.pScheme->GetPwrSchemeNameDesc(nId, szName, &dwNameCapacity, szDesc, &dwDescCapacity) ==
        0) {
        PluginTrace(L"GetPwrSchemeNameDesc failed");
        nStatus = MIREL_OPERATION_FAIL;
    } else {
        szName[255] = L'\0';
        szDesc[511] = L'\0';
        PluginTrace(L"Get Scheme ID=%d, namelen=%d, name = %s, desclen=%d, desc=%s \n", nId,
                    static_cast<int>(wcslen(szName)), szName, static_cast<int>(wcslen(szDesc)),
                    szDesc);
        PluginTrace(L"the needed name len is %d",
                    WideToNarrowField(szName, data.name, sizeof(data.name)));
        PluginTrace(L"the needed desc len is %d",
                    WideToNarrowField(szDesc, data.desc, sizeof(data.desc)));
    }
    // The record goes back also on failure, with empty texts: callers read the status first.
    WriteResult(r.pRequest, &data, sizeof(data));
    return nStatus;
}

int GetActiveScheme(PWR_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    int nActive = r.pScheme->GetActivePwrScheme(0);
    PluginTrace(L"PM_GET_ACTIVE_SCHEME activeScheme=%d\n", nActive);
    WriteIntResult(r.pRequest, nActive);
    return nActive < 0 ? MIREL_OPERATION_FAIL : MIREL_OPERATION_SUCCESS;
}

int GetUserId(PWR_REQUEST& r) {
    const char* szUserID = r.pRequest->userID != nullptr ? r.pRequest->userID : "";
    std::uint32_t nBytes = static_cast<std::uint32_t>(strnlen(szUserID, USER_ID_MAX_BYTES));
    if (!ResultFits(r.pRequest, nBytes + 1))
        return MIREL_OPERATION_FAIL;
    char* pResult = static_cast<char*>(r.pRequest->result);
    std::memcpy(pResult, szUserID, nBytes);
    pResult[nBytes] = '\0';
    *r.pRequest->resultLen = nBytes + 1;
    return MIREL_OPERATION_SUCCESS;
}

int GetSchemeVarCount(PWR_REQUEST& r) {
    PM_Variable_Data data;
    wchar_t szName[VAR_NAME_MAX_BYTES + 1];
    if (!ReadVariableData(r.pRequest, data, szName) || !ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"PM_GET_SCHEME_VAR_COUNT valName=%s\n", szName);
    int nCount = r.pScheme->GetPwrVariableOptCount(szName);
    PluginTrace(L"PM_GET_SCHEME_VAR_COUNT result=%d\n", nCount);
    WriteIntResult(r.pRequest, nCount);
    return nCount < 0 ? MIREL_OPERATION_FAIL : MIREL_OPERATION_SUCCESS;
}

int GetSchemeVarOptValue(PWR_REQUEST& r) {
    PM_Variable_Data data;
    wchar_t szName[VAR_NAME_MAX_BYTES + 1];
    if (!ReadVariableData(r.pRequest, data, szName) || !ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"PM_GET_SCHEME_VAR_OPT_VALUE valName=%s\n", szName);
    int nValue = r.pScheme->GetPwrVariableOptValue(szName, data.val);
    PluginTrace(L"PM_GET_SCHEME_VAR_OPT_VALUE result=%d\n", nValue);
    WriteIntResult(r.pRequest, nValue);
    return nValue < 0 ? MIREL_OPERATION_FAIL : MIREL_OPERATION_SUCCESS;
}

int InitCfgFile(PWR_REQUEST& r) {
    return r.pScheme->InitCfgFile() != 0 ? MIREL_OPERATION_SUCCESS : MIREL_OPERATION_FAIL;
}

int AddSchemeAll(PWR_REQUEST& r) {
    PM_Power_Scheme_Data_ALL data;
    if (!ReadExactRecord(r.pRequest, data)) {
        PluginTrace(L"the len check failed in  PM_ADD_SCHEME_ALL\n");
        return MIREL_OPERATION_FAIL;
    }
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PWRSET rec;
    ConvertPwrSchemeData(rec, data);
    int nId = r.pScheme->AddPwrScheme(rec, r.szUser);
    if (nId < 0)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nId);
    return MIREL_OPERATION_SUCCESS;
}

int QuerySchemeAll(PWR_REQUEST& r) {
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr || !ResultFits(r.pRequest, sizeof(PM_Power_Scheme_Data_ALL)))
        return MIREL_OPERATION_FAIL;
    int nId = ParamInt(pParams);
    PluginTrace(L"enter PM_QUERY_SCHEME_ALL, id=%d", nId);
    PWRSET rec;
    std::memset(&rec, 0, sizeof(rec));
    if (r.pScheme->GetPwrVariableAll(rec, nId) != 1)
        return MIREL_OPERATION_FAIL;

    // Name and description stay empty: the record carries the values only.
    PM_Power_Scheme_Data_ALL data;
    std::memset(&data, 0, sizeof(data));
    data.id = nId;
    for (const ITEM_SLOT& slot : s_ItemSlots) {
        data.AC[slot.nWire] = rec.nACValue[slot.nEngine];
        data.DC[slot.nWire] = rec.nDCValue[slot.nEngine];
    }
    data.IfDefault = rec.IfDefault;
    data.IconNum = rec.IconNum;
    data.IfShow = rec.IfShow;
    WriteResult(r.pRequest, &data, sizeof(data));
    return MIREL_OPERATION_SUCCESS;
}

int EditSchemeAll(PWR_REQUEST& r) {
    PluginTrace(L"enter PM_EDIT_SCHEME_ALL");
    PM_Power_Scheme_Data_ALL data;
    if (!ReadExactRecord(r.pRequest, data)) {
        PluginTrace(L"the len check failed in  PM_EDIT_SCHEME_ALL\n");
        return MIREL_OPERATION_FAIL;
    }
    if (!WantedResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PWRSET rec;
    ConvertPwrSchemeData(rec, data);
    if (!MayActOnScheme(r, rec.nSchemeID))
        return MIREL_OPERATION_FAIL;
    int nResult = r.pScheme->SetPwrVariable(rec);
    if (nResult < 0)
        return MIREL_OPERATION_FAIL;
    WriteWantedInt(r.pRequest, nResult);
    return MIREL_OPERATION_SUCCESS;
}

int ApplyScheme(PWR_REQUEST& r) {
    PluginTrace(L"enter PM_APPLY_SCHEME\n");
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr || !WantedResultFits(r.pRequest, INT_RESULT_BYTES)) {
        PluginTrace(L"result = MIREL_OPERATION_FAIL");
        return MIREL_OPERATION_FAIL;
    }
    int nId = ParamInt(pParams);
    if (!MayApplyScheme(r, nId)) {
        PluginTrace(L"result = MIREL_OPERATION_FAIL");
        return MIREL_OPERATION_FAIL;
    }
    // A failed apply is the result -1 (or the engine's refusal), not the status.
    int nPrevious = r.pScheme->SetActivePwrScheme(nId, r.szUser);
    WriteWantedInt(r.pRequest, nPrevious);
    return MIREL_OPERATION_SUCCESS;
}

int ClearSchemes(PWR_REQUEST& r) {
    PluginTrace(L"PM_CLEAR_SCHEMES");
    const void* pParams = RequestParams(r.pRequest, sizeof(std::int32_t));
    if (pParams == nullptr)
        return MIREL_OPERATION_FAIL;
    // The request numbers the two clears the other way round from ClearPavrel; the results of the
    // clears are not looked at.
    switch (ParamInt(pParams)) {
        case 0:
            CPavlibBase::DBGOUT(L"enter ClearPavrel: ClearCurrentUserSettings");
            r.pScheme->ClearCurrentUserSettings();
            break;
        case 1:
            // Every user's schemes and files: not for a limited caller.
            if (!r.bPrivileged) {
                PluginTrace(L"only an administrator clears every user's settings");
                return MIREL_OPERATION_FAIL;
            }
            CPavlibBase::DBGOUT(L"enter ClearPavrel: ClearAllUserSettings");
            r.pScheme->ClearPwrSchemes();
            r.pScheme->ClearCfgSettings();
            break;
        default:
            break;
    }
    return MIREL_OPERATION_SUCCESS;
}

int RunPwrRequest(PWR_REQUEST& r, int nCode) {
    switch (nCode) {
        case PM_GET_CPU_SPEED:
            return GetCpuSpeed(r);
        case PM_SET_CPU_SPEED:
            return SetCpuSpeed(r);
        case PM_ADD_SCHEME:
            return AddScheme(r);
        case PM_EDIT_SCHEME:
            return EditScheme(r);
        case PM_DELETE_SCHEME:
            return DeleteScheme(r);
        case PM_QUERY_SCHEME:
            return QueryScheme(r);
        case PM_GET_SCHEME_NAME:
            return GetSchemeName(r);
        case PM_GET_ACTIVE_SCHEME:
            return GetActiveScheme(r);
        case PM_GET_USERID:
            return GetUserId(r);
        case PM_GET_SCHEME_VAR_COUNT:
            return GetSchemeVarCount(r);
        case PM_GET_SCHEME_VAR_OPT_VALUE:
            return GetSchemeVarOptValue(r);
        case PM_INIT_CFG_FILE:
            return InitCfgFile(r);
        case PM_ADD_SCHEME_ALL:
            return AddSchemeAll(r);
        case PM_QUERY_SCHEME_ALL:
            return QuerySchemeAll(r);
        case PM_EDIT_SCHEME_ALL:
            return EditSchemeAll(r);
        case PM_APPLY_SCHEME:
            return ApplyScheme(r);
        case PM_CLEAR_SCHEMES:
            return ClearSchemes(r);
        default:
            return MIREL_REQUEST_UNKNOWN;
    }
}

}  // namespace

int ProcessPwrSchemeFunc(CPluginHelper* pHelper, MirelRequest* pRequest, int nCode) {
    wchar_t szUser[USER_ID_MAX_BYTES + 1];
    NarrowFieldToWide(pRequest->userID, USER_ID_MAX_BYTES, szUser, USER_ID_MAX_BYTES + 1);
    PluginTrace(L"%s: CPluginHelper::HandleRequest %d\n", szUser, nCode);

    // The entry as it stood when it was found, so that another caller taking its place meanwhile
    // cannot change whom this request acts for.
    USER_INFO entry;
    if (pHelper->GetUserInfoIndex(szUser, &entry) == -1) {
        PluginTrace(L"get user infor index failed");
        return MIREL_OPERATION_FAIL;
    }
    CSchemeEx scheme;
    scheme.Initialize();
    scheme.SetSubKeyProfilePath(entry.szUserID, entry.szSid, entry.szCfgFolder);

    std::optional<platform::Account> account = platform::FindAccountBySid(entry.szSid);
    bool bPrivileged = account && account->kind != platform::AccountKind::Limited;
    PWR_REQUEST request = {pHelper, pRequest, &scheme, szUser, bPrivileged};
    return RunPwrRequest(request, nCode);
}

int ConvertPwrSchemeData(PWRSET& out, const PM_Power_Scheme_Data_ALL& in) {
    PluginTrace(L"enter ConvertPwrSchemeData");
    NarrowFieldToWide(in.name, sizeof(in.name) - 1, out.szName, 256);
    NarrowFieldToWide(in.desc, sizeof(in.desc) - 1, out.szDescription, 256);
    out.nSchemeID = in.id;
    for (const ITEM_SLOT& slot : s_ItemSlots) {
        out.nACValue[slot.nEngine] = in.AC[slot.nWire];
        out.nDCValue[slot.nEngine] = in.DC[slot.nWire];
    }
    out.IfDefault = in.IfDefault;
    out.IconNum = in.IconNum;
    out.IfShow = in.IfShow;
    PluginTrace(L"wifi AC=%d DC=%d", out.nACValue[PWRSET_WIFI], out.nDCValue[PWRSET_WIFI]);
    return 1;
}
