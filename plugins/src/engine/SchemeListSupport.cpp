// The name check, list keys, XP policy reads and bounded text copies of the scheme lists.

#include "SchemeListSupport.h"

#include <cwchar>

#include "PavlibBase.h"
#include "platform/format.h"

int TrimSchemeName(const wchar_t* szName, wchar_t* szTrimmed) {
    if (szName == nullptr)
        return -1;
    std::size_t cchName = wcsnlen(szName, SCHEME_NAME_MAX_INPUT + 1);
    if (cchName == 0 || cchName > SCHEME_NAME_MAX_INPUT)
        return -1;
    // The users' lists are INI files, which cannot hold a line break in a value: such a name
    // would leave a scheme behind whose list entry has no name.
    if (wcspbrk(szName, L"\r\n") != nullptr)
        return -1;
    std::size_t nFirst = 0;
    while (nFirst < cchName && szName[nFirst] == L' ')
        nFirst++;
    std::size_t nEnd = cchName;
    while (nEnd > nFirst && szName[nEnd - 1] == L' ')
        nEnd--;
    if (nEnd == nFirst)
        return -1;
    wmemcpy(szTrimmed, szName + nFirst, nEnd - nFirst);
    szTrimmed[nEnd - nFirst] = L'\0';
    return static_cast<int>(nEnd - nFirst);
}

void FormatListKey(wchar_t* szKey, const wchar_t* szPrefix, int nIndex) {
    platform::FormatW(szKey, LIST_KEY_CHARS, L"%s%d", szPrefix, nIndex);
}

int ReadXpSchemePolicies(int nIndex, platform::POWER_POLICY& power,
                         platform::MACHINE_PROCESSOR_POWER_POLICY& processor,
                         const wchar_t* szPowerFailure, const wchar_t* szCpuFailure) {
    power = {};
    processor = {};
    if (!platform::ReadPwrScheme(static_cast<platform::UINT>(nIndex), &power)) {
        CPavlibBase::DBGOUT(szPowerFailure, nIndex);
        return 0;
    }
    if (!platform::ReadProcessorPwrScheme(static_cast<platform::UINT>(nIndex), &processor)) {
        CPavlibBase::DBGOUT(szCpuFailure, nIndex);
        return 0;
    }
    return 1;
}

void CopyTextWithin(wchar_t* szTarget, platform::DWORD dwCapacity, const wchar_t* szSource) {
    if (szTarget == nullptr || dwCapacity == 0)
        return;
    std::size_t cchCopy = wcsnlen(szSource, dwCapacity - 1);
    wmemcpy(szTarget, szSource, cchCopy);
    szTarget[cchCopy] = L'\0';
}
