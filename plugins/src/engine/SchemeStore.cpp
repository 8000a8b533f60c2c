// CSchemeEx: the scheme store's mapping between scheme indexes and Windows scheme GUIDs, the GUID
// text forms, and the existence and extent of schemes.

#include <cwchar>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "ShellGuid.h"
#include "platform/format.h"
#include "platform/registry.h"

namespace {

const wchar_t s_szUserPolicies[] = L"Control Panel\\PowerCfg\\PowerPolicies";
const wchar_t s_szMachinePolicies[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\PowerCfg\\PowerPolicies";

// Calls pfnVisit with the number of every subkey of root\szKey (a name that is not a number reads
// as 0) until it answers true: true when one did. *pbComplete (when given) becomes true when every
// subkey was visited, so that false means that none matched rather than that the key could not be
// read to its end.
template <class Visit>
bool VisitPolicyNumbers(platform::HKEY hRoot, const wchar_t* szKey, Visit pfnVisit,
                        bool* pbComplete = nullptr) {
    if (pbComplete != nullptr)
        *pbComplete = false;
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(hRoot, szKey, 0, platform::KEY_READ, &hKey) !=
        platform::ERROR_SUCCESS)
        return false;
    bool bStopped = false;
    for (platform::DWORD dwIndex = 0; !bStopped; ++dwIndex) {
        wchar_t szName[platform::MAX_PATH] = {};
        platform::DWORD cchName = platform::MAX_PATH;
        platform::LSTATUS lResult = platform::RegEnumKeyExW(hKey, dwIndex, szName, &cchName,
                                                            nullptr, nullptr, nullptr, nullptr);
        if (lResult == platform::ERROR_MORE_DATA)
            continue;
        if (lResult != platform::ERROR_SUCCESS) {
            if (pbComplete != nullptr)
                *pbComplete = lResult == platform::ERROR_NO_MORE_ITEMS;
            break;
        }
        bStopped = pfnVisit(static_cast<int>(wcstol(szName, nullptr, 10)));
    }
    platform::RegCloseKey(hKey);
    return bStopped;
}

// Opens the store and reads the GUID text of slot nIndex into szText (empty when the slot has
// none), with the slot's section name in szSection (both MAX_PATH characters): false when the
// store cannot be opened.
bool ReadSlotText(CPavlibProfile& store, int nIndex, wchar_t* szSection, wchar_t* szText) {
    szText[0] = L'\0';
    if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY))
        return false;
    FormatSchemeSection(szSection, nIndex);
    store.GetString(szSection, L"GUID", L"", szText, platform::MAX_PATH);
    return true;
}

// Whether policy nIndex has a subkey of its own decimal name: one lookup, which no concurrent
// change of other policies can make miss, as it can an enumeration by position.
bool HasPolicyKey(platform::HKEY hRoot, const wchar_t* szKey, int nIndex) {
    wchar_t szPath[platform::MAX_PATH];
    if (platform::FormatW(szPath, platform::MAX_PATH, L"%s\\%d", szKey, nIndex) < 0)
        return false;
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(hRoot, szPath, 0, platform::KEY_READ, &hKey) !=
        platform::ERROR_SUCCESS)
        return false;
    platform::RegCloseKey(hKey);
    return true;
}

}  // namespace

int CSchemeEx::GuidFromString(const wchar_t* szText, platform::GUID* pGuid) {
    int bParserMissing = 0;
    return ParseGuidText(szText, pGuid, &bParserMissing);
}

int CSchemeEx::GuidIntoString(platform::GUID* pGuid, wchar_t* szBuffer,
                              platform::DWORD* pdwCapacity) {
    if (pGuid == nullptr || pdwCapacity == nullptr)
        return 0;
    if (*pdwCapacity < ENGINE_GUID_TEXT_CHARS) {
        *pdwCapacity = ENGINE_GUID_TEXT_CHARS;
        return 0;
    }
    if (szBuffer == nullptr)
        return 0;
    platform::FormatW(
        szBuffer, *pdwCapacity, L" {%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        pGuid->Data1, pGuid->Data2, pGuid->Data3, pGuid->Data4[0], pGuid->Data4[1], pGuid->Data4[2],
        pGuid->Data4[3], pGuid->Data4[4], pGuid->Data4[5], pGuid->Data4[6], pGuid->Data4[7]);
    return 1;
}

int CSchemeEx::SchemeIndexToGuid(int nIndex, platform::GUID* pGuid) {
    if (pGuid == nullptr)
        return 0;
    CPavlibProfile store;
    wchar_t szSection[platform::MAX_PATH];
    wchar_t szText[platform::MAX_PATH];
    if (!ReadSlotText(store, nIndex, szSection, szText))
        return 0;
    if (szText[0] == L'\0' || !GuidFromString(szText, pGuid))
        return 0;

    // Without the function Windows cannot be asked, and the slot is kept.
    PFN_PowerReadText pfnReadName = GetVistaPowerFunctions().pfnPowerReadFriendlyName;
    if (pfnReadName == nullptr)
        return 0;
    platform::DWORD dwSize = 0;
    platform::DWORD dwResult = pfnReadName(nullptr, pGuid, nullptr, nullptr, nullptr, &dwSize);
    if (dwResult == platform::ERROR_SUCCESS || dwResult == platform::ERROR_MORE_DATA)
        return 1;
    // Windows no longer knows the scheme: the slot and its values go. Any other failure (the
    // power store could not be read just now) drops nothing that a later lookup would find.
    if (dwResult == platform::ERROR_FILE_NOT_FOUND)
        DeleteProfileSection(store, szSection);
    return 0;
}

int CSchemeEx::FindGuidSlot(const platform::GUID* pGuid, int* pbSearched) {
    if (pbSearched != nullptr)
        *pbSearched = 0;
    if (pGuid == nullptr)
        return -1;
    CPavlibProfile store;
    if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY))
        return -1;
    int nMax = GetPwrSchemeMaxIndex();
    if (nMax < 0)
        return -1;
    // The slot SchemeMaxIndex itself is examined too; it is normally empty.
    for (int i = 0; i <= nMax; i++) {
        wchar_t szSection[platform::MAX_PATH];
        FormatSchemeSection(szSection, i);
        wchar_t szText[platform::MAX_PATH] = {};
        store.GetString(szSection, L"GUID", L"", szText, platform::MAX_PATH);
        if (szText[0] == L'\0')
            continue;
        platform::GUID guid = {};
        int bParserMissing = 0;
        if (!ParseGuidText(szText, &guid, &bParserMissing)) {
            if (bParserMissing)
                return -1;
            // A damaged line hides only its own slot, never the slots after it.
            continue;
        }
        if (guid == *pGuid)
            return i;
    }
    if (pbSearched != nullptr)
        *pbSearched = 1;
    return -1;
}

int CSchemeEx::SchemeGuidToIndex(const platform::GUID* pGuid) {
    return FindGuidSlot(pGuid, nullptr);
}

int CSchemeEx::GetPwrSchemeMaxIndex() {
    if (m_bVista) {
        CPavlibProfile store;
        if (!OpenSchemeStore(store, ENGINE_GUID_NAME_CAPACITY))
            return -1;
        return store.GetInt(L"Schemes", L"SchemeMaxIndex", -1);
    }
    int nMax = 0;
    VisitPolicyNumbers(platform::HKEY_LOCAL_MACHINE, s_szMachinePolicies, [&nMax](int nNumber) {
        if (nNumber > nMax)
            nMax = nNumber;
        return false;
    });
    return nMax;
}

int CSchemeEx::FindPwrScheme(int nIndex) {
    if (m_bVista) {
        platform::GUID guid = {};
        return SchemeIndexToGuid(nIndex, &guid);
    }
    if (nIndex >= 0 && HasPolicyKey(platform::HKEY_CURRENT_USER, s_szUserPolicies, nIndex))
        return 1;
    // Names that only read as the number ("07") are found by the enumeration.
    return VisitPolicyNumbers(platform::HKEY_CURRENT_USER, s_szUserPolicies,
                              [nIndex](int nNumber) { return nNumber == nIndex; })
               ? 1
               : 0;
}

int CSchemeEx::SchemeIsGone(int nIndex) {
    if (m_bVista) {
        platform::GUID guid = {};
        if (SchemeIndexToGuid(nIndex, &guid))
            return 0;
        // A slot without GUID text names nothing; the lookup above removes a stale one.
        CPavlibProfile store;
        wchar_t szSection[platform::MAX_PATH];
        wchar_t szText[platform::MAX_PATH];
        return ReadSlotText(store, nIndex, szSection, szText) && szText[0] == L'\0' ? 1 : 0;
    }
    if (nIndex >= 0 && HasPolicyKey(platform::HKEY_CURRENT_USER, s_szUserPolicies, nIndex))
        return 0;
    bool bComplete = false;
    bool bFound = VisitPolicyNumbers(
        platform::HKEY_CURRENT_USER, s_szUserPolicies,
        [nIndex](int nNumber) { return nNumber == nIndex; }, &bComplete);
    return !bFound && bComplete ? 1 : 0;
}
