// ProcessPavraRequest: the tray application's automatic start at logon.

#include <cstring>
#include <cwchar>
#include <optional>

#include "HandlerSupport.h"
#include "PluginHandlers.h"
#include "PluginTrace.h"
#include "platform/module_table.h"
#include "platform/text.h"

namespace {

const std::size_t PATH_MAX_BYTES = sizeof(PM_AutoRun_Data::path) - 1;

// Every user's logon runs the program recorded for the automatic start, so no path but an
// installed edition of the tray application is recorded.
bool IsInstalledTrayApplication(const wchar_t* szPath) {
    for (const wchar_t* szEdition : {L"Pavra.exe", L"PavraRTL.exe"}) {
        std::optional<platform::ModuleLocation> tray = platform::FindModuleLocation(szEdition);
        if (tray && platform::EqualsNoCase(tray->windowsPath, szPath))
            return true;
    }
    return false;
}

}  // namespace

int ProcessPavraRequest(MirelRequest* pRequest, int /*nCode*/) {
    if (pRequest->params == nullptr || pRequest->paramsLen < sizeof(PM_AutoRun_Data))
        return MIREL_OPERATION_FAIL;
    PM_AutoRun_Data data;
    std::memcpy(&data, pRequest->params, sizeof(data));
    wchar_t szPath[PATH_MAX_BYTES + 1];
    NarrowFieldToWide(data.path, PATH_MAX_BYTES, szPath, PATH_MAX_BYTES + 1);
    PluginTrace(L"PM_AUTORUN_PAVRA: get autorun flag=%d, pavra path is %s", data.bAutoRun, szPath);

    // Only flag 1 records the path; the other flags remove the Run value or change nothing in it.
    if (data.bAutoRun == 1 && !IsInstalledTrayApplication(szPath))
        return MIREL_OPERATION_FAIL;
    CSchemeEx scheme;
    if (!scheme.SetAutoRunPavra(data.bAutoRun, szPath, platform::WideBytes(wcslen(szPath) + 1))) {
        PluginTrace(L"PM_AUTORUN_PAVRA: SetAutoRunPavra failed");
        return MIREL_OPERATION_FAIL;
    }
    return MIREL_OPERATION_SUCCESS;
}
