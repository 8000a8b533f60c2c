// The caller's scheme list, read from the user-scheme list through configuration requests.

#include <cstdio>
#include <cwchar>

#include "PavraScheme.h"
#include "PavraUtils.h"
#include "mirel/pm.h"

namespace {

const char s_szUserSchemes[] = "UserSchemes.ini";
// Account names, sections, keys and list texts travel in buffers of this size.
const int TEXT_BUFFER_BYTES = 255;

}  // namespace

int GetUserSchemeSection(char* szSection, int nCapacity) {
    if (szSection == nullptr || nCapacity <= 0)
        return 0;
    // Cleared first, so that every 0 return below leaves an empty section.
    szSection[0] = '\0';
    char szUser[TEXT_BUFFER_BYTES] = {};
    // The service gives the account name as ANSI text. It is widened for the SID lookup, and the
    // SID text is narrowed again because the configuration requests take ANSI section names.
    Mirel_GetUserID(szUser, TEXT_BUFFER_BYTES);
    wchar_t szWideUser[TEXT_BUFFER_BYTES] = {};
    if (MultitoWideString(szUser, szWideUser, TEXT_BUFFER_BYTES) != 0)
        return 0;
    std::wstring sSid;
    if (!GetUserSidString(szWideUser, sSid))
        return 0;
    if (WidetoMultiString(sSid.c_str(), szSection, nCapacity) != 0) {
        // Reset on a failed conversion, so that a 0 return never leaves a partial section behind.
        szSection[0] = '\0';
        return 0;
    }
    return 1;
}

int CSchemeEx::EnumPwrSchemes(std::vector<PWRDESP>& list) {
    WriteDebugLog(L"enter EnumPwrSchemes");
    list.clear();
    char szSection[TEXT_BUFFER_BYTES];
    // Without the caller's SID there is no section to read: the list is empty.
    if (!GetUserSchemeSection(szSection, TEXT_BUFFER_BYTES))
        return 1;
    int nNumber = 0;
    // nNumber starts at 0, so if the request writes nothing the loop reads no entries.
    Mirel_GetIntFromCfg(1, s_szUserSchemes, szSection, "Number", 0, &nNumber);
    WriteDebugLog(L"Number = %d", nNumber);
    for (int i = 0; i < nNumber; ++i) {
        char szKey[TEXT_BUFFER_BYTES];
        // Entry i is read from keys Scheme<i> (the id) and SchemeName<i> (the name), for example
        // Scheme0 and SchemeName0 for the first. nId starts at 0 and szText empty, so an entry the
        // requests do not fill is still added with those values.
        std::snprintf(szKey, sizeof(szKey), "Scheme%d", i);
        int nId = 0;
        Mirel_GetIntFromCfg(1, s_szUserSchemes, szSection, szKey, 0, &nId);
        std::snprintf(szKey, sizeof(szKey), "SchemeName%d", i);
        char szText[TEXT_BUFFER_BYTES] = {};
        Mirel_GetStringFromCfg(1, s_szUserSchemes, szSection, szKey, szText, TEXT_BUFFER_BYTES);
        wchar_t szName[TEXT_BUFFER_BYTES] = {};
        MultitoWideString(szText, szName, TEXT_BUFFER_BYTES);
        WriteDebugLog(L"schemeID=%d, szName=%s", nId, szName);
        // The name goes into both sName and sName2. Entries keep the file's order, and duplicate
        // names or ids are kept.
        list.push_back(PWRDESP{nId, szName, szName});
    }
    return 1;
}

int IsSchemeNameUsed(const wchar_t* szName) {
    if (szName == nullptr)
        return 0;
    // Connects on demand. If the connect fails, g_bMirelInit stays 0 and the check below returns
    // 0, the same answer as for an unused name.
    if (!g_bMirelInit)
        CSchemeEx::Initialize();
    std::vector<PWRDESP> schemes;
    CSchemeEx scheme;
    if (!g_bMirelInit || !scheme.EnumPwrSchemes(schemes)) {
        WriteDebugLog(L"Enumerate power scheme Failed with error code.\n");
        return 0;
    }
    for (const PWRDESP& desp : schemes) {
        if (desp.sName == szName)
            return 1;
    }
    return 0;
}
