// CSchemeEx: enumerating the schemes with their names and descriptions, and the look-ups by index
// and by name that build on it. XP asks Windows for its policies; Vista walks the store's slots
// and reads each scheme's texts from Windows.

#include <cwchar>
#include <string>
#include <vector>

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "SchemeListSupport.h"
#include "platform/power.h"

namespace {

// The caller's callback and value, carried through Windows' enumeration.
struct ENUM_ADAPTER {
    CSchemeEx::SCHEMEENUMPROC pfnCallback;
    platform::LPARAM lParam;
};

// Windows' callback passes its policy record too, which the engine's callers never see.
platform::BOOLEAN AdaptEnumCallback(platform::UINT uIndex, platform::DWORD dwNameBytes,
                                    platform::LPWSTR szName, platform::DWORD dwDescBytes,
                                    platform::LPWSTR szDesc, platform::PPOWER_POLICY /*pPolicy*/,
                                    platform::LPARAM lParam) {
    const ENUM_ADAPTER* pAdapter = reinterpret_cast<const ENUM_ADAPTER*>(lParam);
    return pAdapter->pfnCallback(uIndex, dwNameBytes, szName, dwDescBytes, szDesc,
                                 pAdapter->lParam);
}

// Tries this often when a text grows between the size query and the read.
const int VISTA_TEXT_ATTEMPTS = 3;

// A Vista scheme's name or description: true when read.
bool ReadVistaText(PFN_PowerReadText pfnRead, const platform::GUID& guid, std::wstring& sText) {
    for (int nAttempt = 0; nAttempt < VISTA_TEXT_ATTEMPTS; nAttempt++) {
        platform::DWORD dwBytes = 0;
        platform::DWORD dwResult = pfnRead(nullptr, &guid, nullptr, nullptr, nullptr, &dwBytes);
        if (dwResult != platform::ERROR_SUCCESS && dwResult != platform::ERROR_MORE_DATA)
            return false;
        // One character more than asked for, so that the text always ends in a NUL.
        std::vector<wchar_t> buffer(dwBytes / sizeof(wchar_t) + 1, L'\0');
        platform::DWORD dwCapacity =
            static_cast<platform::DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        dwResult = pfnRead(nullptr, &guid, nullptr, nullptr,
                           reinterpret_cast<platform::UCHAR*>(buffer.data()), &dwCapacity);
        if (dwResult == platform::ERROR_SUCCESS) {
            sText.assign(buffer.data());
            return true;
        }
        if (dwResult != platform::ERROR_MORE_DATA)
            return false;
    }
    return false;
}

// What GetPwrSchemeNameDesc looks for and where it copies the texts.
struct NAME_REQUEST {
    platform::UINT uIndex;
    wchar_t* szName;
    platform::DWORD dwNameCapacity;
    wchar_t* szDesc;
    platform::DWORD dwDescCapacity;
    int bFound;
};

platform::BOOLEAN CopyNameDesc(platform::UINT uIndex, platform::DWORD /*dwNameBytes*/,
                               wchar_t* szName, platform::DWORD /*dwDescBytes*/, wchar_t* szDesc,
                               platform::LPARAM lParam) {
    NAME_REQUEST* pRequest = reinterpret_cast<NAME_REQUEST*>(lParam);
    if (uIndex == pRequest->uIndex) {
        CopyTextWithin(pRequest->szName, pRequest->dwNameCapacity, szName);
        CopyTextWithin(pRequest->szDesc, pRequest->dwDescCapacity, szDesc);
        pRequest->bFound = 1;
    }
    // The enumeration always runs to the end.
    return 1;
}

// What FindPwrScheme(name) looks for, and the index found (-1 while none).
struct FIND_REQUEST {
    const wchar_t* szName;
    int nFound;
};

platform::BOOLEAN MatchName(platform::UINT uIndex, platform::DWORD /*dwNameBytes*/, wchar_t* szName,
                            platform::DWORD /*dwDescBytes*/, wchar_t* /*szDesc*/,
                            platform::LPARAM lParam) {
    FIND_REQUEST* pRequest = reinterpret_cast<FIND_REQUEST*>(lParam);
    if (wcscmp(szName, pRequest->szName) != 0)
        return 1;
    pRequest->nFound = static_cast<int>(uIndex);
    return 0;
}

}  // namespace

int CSchemeEx::EnumPwrSchemes(SCHEMEENUMPROC pfnCallback, platform::LPARAM lParam) {
    if (pfnCallback == nullptr)
        return 0;
    if (m_bVista)
        return EnumVistaSchemes(pfnCallback, lParam);
    ENUM_ADAPTER adapter = {pfnCallback, lParam};
    return platform::EnumPwrSchemes(AdaptEnumCallback, reinterpret_cast<platform::LPARAM>(&adapter))
               ? 1
               : 0;
}

int CSchemeEx::EnumVistaSchemes(SCHEMEENUMPROC pfnCallback, platform::LPARAM lParam) {
    VISTA_POWER_FUNCTIONS table = GetVistaPowerFunctions();
    if (table.pfnPowerReadFriendlyName == nullptr || table.pfnPowerReadDescription == nullptr)
        return 0;
    int nMax = GetPwrSchemeMaxIndex();
    if (nMax < 0)
        return 0;
    // The slot SchemeMaxIndex itself is looked at too, as the GUID search does.
    for (int i = 0; i <= nMax; i++) {
        platform::GUID guid = {};
        if (!SchemeIndexToGuid(i, &guid))
            continue;
        std::wstring sName;
        std::wstring sDesc;
        if (!ReadVistaText(table.pfnPowerReadFriendlyName, guid, sName) ||
            !ReadVistaText(table.pfnPowerReadDescription, guid, sDesc))
            continue;
        if (!pfnCallback(static_cast<platform::UINT>(i), platform::WideBytes(sName.size() + 1),
                         sName.data(), platform::WideBytes(sDesc.size() + 1), sDesc.data(), lParam))
            break;
    }
    return 1;
}

int CSchemeEx::GetPwrSchemeNameDesc(int nIndex, wchar_t* szName, platform::DWORD* pdwNameCapacity,
                                    wchar_t* szDesc, platform::DWORD* pdwDescCapacity) {
    if (!FindPwrScheme(nIndex))
        return 0;
    NAME_REQUEST request = {static_cast<platform::UINT>(nIndex),
                            szName,
                            pdwNameCapacity != nullptr ? *pdwNameCapacity : 0,
                            szDesc,
                            pdwDescCapacity != nullptr ? *pdwDescCapacity : 0,
                            0};
    int nResult = EnumPwrSchemes(CopyNameDesc, reinterpret_cast<platform::LPARAM>(&request));
    // A scheme that the enumeration did not show has given no texts.
    return nResult && request.bFound ? nResult : 0;
}

int CSchemeEx::FindPwrScheme(const wchar_t* szName) {
    if (szName == nullptr)
        return -1;
    FIND_REQUEST request = {szName, -1};
    EnumPwrSchemes(MatchName, reinterpret_cast<platform::LPARAM>(&request));
    return request.nFound;
}
