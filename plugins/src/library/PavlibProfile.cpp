// CPavlibProfile: an INI file in a local configuration folder.

#include <cwchar>

#include "PavlibCfg.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace {

// Appended under the Local AppData folder to make the profile folder.
const wchar_t s_szCfgSubFolder[] = L"Tavrin\\Pavlib\\Cfg";

}  // namespace

CPavlibProfile::CPavlibProfile() {}

CPavlibProfile::CPavlibProfile(const CPavlibProfile& other) : CPavlibCfg(other) {}

CPavlibProfile& CPavlibProfile::operator=(const CPavlibProfile& other) {
    CPavlibCfg::operator=(other);
    return *this;
}

CPavlibProfile::~CPavlibProfile() {}

wchar_t* CPavlibProfile::GetHomePath(wchar_t* szBuffer, int nSize) {
    if (szBuffer == nullptr || nSize <= 0)
        return nullptr;
    wchar_t szLocalAppData[platform::MAX_PATH] = {};
    platform::HRESULT hr =
        platform::SHGetFolderPathW(nullptr, platform::CSIDL_LOCAL_APPDATA, nullptr,
                                   platform::SHGFP_TYPE_CURRENT, szLocalAppData);
    if (hr != platform::S_OK) {
        DBGOUT(L"SHGetFolderPath failed for %ld", hr);
        return nullptr;
    }
    std::size_t cchFolder = wcslen(szLocalAppData);
    // An empty result would make the index below read before the buffer.
    if (cchFolder == 0)
        return nullptr;
    // A backslash is added only when the folder lacks one, so the join never doubles it.
    const wchar_t* szSeparator = szLocalAppData[cchFolder - 1] == L'\\' ? L"" : L"\\";
    if (platform::FormatW(szBuffer, static_cast<std::size_t>(nSize), L"%s%s%s", szLocalAppData,
                          szSeparator, s_szCfgSubFolder) < 0)
        return nullptr;
    return szBuffer;
}

// The folder comes from GetHomePath when szFolder is null, from szFolder itself when bByUser is 0,
// and otherwise from the folder GetCurrentUserSubkeyProfilePath returns for szFolder, with the Cfg
// subfolder appended.
int CPavlibProfile::Initialize(const wchar_t* szName, const wchar_t* szFolder, int bByUser) {
    if (szName == nullptr)
        return 0;
    wchar_t szPath[platform::MAX_PATH] = {};
    if (szFolder == nullptr) {
        // Without a Local AppData folder there is nowhere the file belongs.
        if (GetHomePath(szPath, platform::MAX_PATH) == nullptr)
            return 0;
    } else if (!bByUser) {
        // Rejecting a folder of MAX_PATH characters or more keeps the wcscpy inside szPath.
        if (wcslen(szFolder) >= platform::MAX_PATH)
            return 0;
        wcscpy(szPath, szFolder);
    } else {
        wchar_t szSubKey[platform::MAX_PATH] = {};
        wchar_t szLocalAppData[platform::MAX_PATH] = {};
        // Sized in bytes and one character short of the buffer, as in CPavlibCfg::Initialize.
        platform::DWORD cbLocalAppData = (platform::MAX_PATH - 1) * 2;
        if (!GetCurrentUserSubkeyProfilePath(szFolder, szSubKey, nullptr, szLocalAppData,
                                             &cbLocalAppData))
            return 0;
        if (platform::FormatW(szPath, platform::MAX_PATH, L"%s\\%s", szLocalAppData,
                              s_szCfgSubFolder) < 0)
            return 0;
    }

    std::size_t cchPath = wcslen(szPath);
    // Drops one trailing backslash so the "%s\\%s" join below gives a single separator; "D:\cfg\"
    // becomes "D:\cfg".
    if (cchPath > 0 && szPath[cchPath - 1] == L'\\')
        szPath[--cchPath] = L'\0';
    // A missing folder is created together with any missing parents.
    if (platform::GetFileAttributesW(szPath) == platform::INVALID_FILE_ATTRIBUTES)
        platform::SHCreateDirectoryExW(nullptr, szPath, nullptr);

    wchar_t szFullPath[platform::MAX_PATH];
    if (platform::FormatW(szFullPath, platform::MAX_PATH, L"%s\\%s", szPath, szName) < 0)
        return 0;
    // Stored before the checks, so a path that turns out to be a folder is still kept in
    // m_szFullPath.
    wcscpy(m_szFullPath, szFullPath);
    platform::DWORD dwAttributes = platform::GetFileAttributesW(m_szFullPath);
    if (dwAttributes != platform::INVALID_FILE_ATTRIBUTES)
        return (dwAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
    // Deleting the section that has no name changes nothing, and makes the missing file, empty.
    return platform::WritePrivateProfileStringW(L"", nullptr, nullptr, m_szFullPath) ? 1 : 0;
}
