// CPavlibCfg: an INI file in the install folder.

#include "PavlibCfg.h"

#include <cwchar>

#include "WriteWatch.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

// The key under the local-machine hive that Initialize opens read-only to find the folder held in
// its "CfgPath" value.
const wchar_t s_szInstallKey[] = L"Software\\Tavrin\\Pavlib";
// The module name under which the library finds itself.
const wchar_t s_szLibraryModule[] = L"PavlibDLL.DLL";

// Cuts szPath at its last "\": false when it has none.
bool CutLastComponent(wchar_t* szPath) {
    // Only the last backslash is cut, so "C:\A\B\PavlibDLL.DLL" becomes "C:\A\B", and a second
    // call gives "C:\A".
    wchar_t* pSeparator = wcsrchr(szPath, L'\\');
    if (pSeparator == nullptr)
        return false;
    *pSeparator = L'\0';
    return true;
}

}  // namespace

CPavlibCfg::CPavlibCfg() {
    // Nothing relies on the path before Initialize; an empty one keeps GetFullPath harmless.
    m_szFullPath[0] = L'\0';
}

// The whole MAX_PATH buffer is copied, including whatever follows the terminator.
CPavlibCfg::CPavlibCfg(const CPavlibCfg& other) : CPavlibBase(other) {
    wmemcpy(m_szFullPath, other.m_szFullPath, platform::MAX_PATH);
}

CPavlibCfg& CPavlibCfg::operator=(const CPavlibCfg& other) {
    CPavlibBase::operator=(other);
    // wmemmove rather than wmemcpy, because on self-assignment the source and destination are the
    // same buffer.
    wmemmove(m_szFullPath, other.m_szFullPath, platform::MAX_PATH);
    return *this;
}

CPavlibCfg::~CPavlibCfg() {}

platform::DWORD CPavlibCfg::GetVersion() {
    return PAVLIB_VERSION;
}

// Returns 1 only when the composed path names an existing file that is not a folder. The path is
// stored before that check, so a missing file still leaves m_szFullPath set. Any earlier failure
// leaves the previous path untouched.
int CPavlibCfg::Initialize(const wchar_t* szName) {
    if (szName == nullptr)
        return 0;
    platform::HKEY hKey = nullptr;
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, s_szInstallKey, 0, platform::KEY_READ,
                                &hKey) != platform::ERROR_SUCCESS)
        return 0;
    wchar_t szCfgPath[platform::MAX_PATH] = {};
    // One character short of the buffer, so that the text always ends in its NUL.
    platform::DWORD cbCfgPath = (platform::MAX_PATH - 1) * 2;
    platform::DWORD dwType = 0;
    platform::LSTATUS lResult =
        platform::RegQueryValueExW(hKey, L"CfgPath", nullptr, &dwType,
                                   reinterpret_cast<platform::LPBYTE>(szCfgPath), &cbCfgPath);
    platform::RegCloseKey(hKey);
    if (lResult != platform::ERROR_SUCCESS)
        return 0;
    wchar_t szFullPath[platform::MAX_PATH];
    // The name is appended straight after the registry value with no separator of its own, so
    // "C:\Pav\" and "a.ini" give "C:\Pav\a.ini".
    if (platform::FormatW(szFullPath, platform::MAX_PATH, L"%s%s", szCfgPath, szName) < 0)
        return 0;
    wcscpy(m_szFullPath, szFullPath);
    platform::DWORD dwAttributes = platform::GetFileAttributesW(m_szFullPath);
    return dwAttributes != platform::INVALID_FILE_ATTRIBUTES &&
                   (dwAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0
               ? 1
               : 0;
}

// Behaves exactly as the one-argument Initialize above.
int CPavlibCfg::InitializeInstallPath(const wchar_t* szName) {
    return Initialize(szName);
}

int CPavlibCfg::GetInt(const wchar_t* szSection, const wchar_t* szKey, int nDefault) {
    return static_cast<int>(
        platform::GetPrivateProfileIntW(szSection, szKey, nDefault, m_szFullPath));
}

int CPavlibCfg::PutInt(const wchar_t* szSection, const wchar_t* szKey, int nValue) {
    // 16 characters hold any 32-bit int, for example "-2147483648" (11 characters plus NUL).
    wchar_t szValue[16];
    platform::FormatW(szValue, 16, L"%d", nValue);
    return Write(szSection, szKey, szValue);
}

int CPavlibCfg::GetString(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szDefault,
                          wchar_t* szBuffer, int nSize) {
    // An unusable buffer returns 0 before the profile API can write into it.
    if (szBuffer == nullptr || nSize <= 0)
        return 0;
    return static_cast<int>(platform::GetPrivateProfileStringW(
        szSection, szKey, szDefault, szBuffer, static_cast<platform::DWORD>(nSize), m_szFullPath));
}

int CPavlibCfg::PutString(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue) {
    return Write(szSection, szKey, szValue);
}

// Only a lowercase "0x" prefix followed by at least one character is read. "0x1F" gives 31, while
// "1F", "0X1F" and "0x" give nDefault. The unsigned value is cast back to int, so "0xffffffff"
// comes back as -1, matching what PutHex writes for -1.
int CPavlibCfg::GetHex(const wchar_t* szSection, const wchar_t* szKey, int nDefault) {
    wchar_t szText[20] = {};
    platform::GetPrivateProfileStringW(szSection, szKey, L"", szText, 20, m_szFullPath);
    if (wcslen(szText) <= 2 || wcsncmp(szText, L"0x", 2) != 0)
        return nDefault;
    unsigned int nValue = 0;
    if (swscanf(szText + 2, L"%x", &nValue) != 1)
        return nDefault;
    return static_cast<int>(nValue);
}

int CPavlibCfg::PutHex(const wchar_t* szSection, const wchar_t* szKey, int nValue) {
    wchar_t szValue[16];
    // A negative value prints as its unsigned hex form, so -1 is written as "0xffffffff" (10
    // characters plus NUL).
    platform::FormatW(szValue, 16, L"0x%x", nValue);
    return Write(szSection, szKey, szValue);
}

// Every put method ends here. A failed write is counted for the calling thread, so a CWriteWatch
// made earlier on that thread reports it even when the caller ignores the return value.
int CPavlibCfg::Write(const wchar_t* szSection, const wchar_t* szKey, const wchar_t* szValue) {
    int bWritten = platform::WritePrivateProfileStringW(szSection, szKey, szValue, m_szFullPath);
    if (!bWritten)
        CWriteWatch::NoteFailure();
    return bWritten;
}

const wchar_t* CPavlibCfg::GetFullPath() {
    return m_szFullPath;
}

// Gives the folder that holds the library module, without a trailing backslash.
wchar_t* CPavlibCfg::GetDllPath(wchar_t* szBuffer, int nSize) {
    if (szBuffer == nullptr || nSize <= 0)
        return nullptr;
    platform::HMODULE hModule = platform::GetModuleHandleW(s_szLibraryModule);
    if (hModule == nullptr)
        return nullptr;
    // A return equal to nSize means the name was truncated to fit the buffer.
    platform::DWORD cchName =
        platform::GetModuleFileNameW(hModule, szBuffer, static_cast<platform::DWORD>(nSize));
    // A cut name would point into another folder.
    if (cchName == 0 || cchName >= static_cast<platform::DWORD>(nSize))
        return nullptr;
    return CutLastComponent(szBuffer) ? szBuffer : nullptr;
}

// Goes one folder above the DLL's folder, so "C:\A\B\PavlibDLL.DLL" yields "C:\A".
wchar_t* CPavlibCfg::GetHomePath(wchar_t* szBuffer, int nSize) {
    if (GetDllPath(szBuffer, nSize) == nullptr)
        return nullptr;
    return CutLastComponent(szBuffer) ? szBuffer : nullptr;
}
