// COsWin: the Windows version, desktop composition and single registry values.

#include "OsWin.h"

#include "platform/dwmapi.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

// Both functions are looked up by name at run time, so a system without dwmapi.dll makes SetAero
// and IsAeroOn return E_FAIL instead of stopping this module from loading.
typedef platform::HRESULT (*PFN_DWM_ENABLE_COMPOSITION)(platform::UINT uCompositionAction);
typedef platform::HRESULT (*PFN_DWM_IS_COMPOSITION_ENABLED)(platform::BOOL* pfEnabled);

// The named function of "dwmapi.dll", loading the library on first need; null after the log line.
platform::FARPROC GetDwmFunction(const char* szName) {
    // The handle lives in the class static, so the library is loaded once per process. Whichever
    // of this function and LoadDwmLibrary runs first does the loading, and the other reuses the
    // handle.
    if (COsWin::m_hDwmLibrary == nullptr) {
        COsWin::m_hDwmLibrary = platform::LoadLibraryW(L"dwmapi.dll");
        if (COsWin::m_hDwmLibrary == nullptr) {
            CPavlibBase::DBGOUT(L"Failed to load dwmapi.dll %d", platform::GetLastError());
            return nullptr;
        }
    }
    platform::FARPROC pfn = platform::GetProcAddress(COsWin::m_hDwmLibrary, szName);
    if (pfn == nullptr)
        CPavlibBase::DBGOUT(L"Failed to get function in dwmapi.dll");
    return pfn;
}

}  // namespace

platform::HMODULE COsWin::m_hDwmLibrary = nullptr;

COsWin::COsWin() {}

COsWin::COsWin(const COsWin& other) : CPavlibBase(other) {}

COsWin& COsWin::operator=(const COsWin& other) {
    CPavlibBase::operator=(other);
    return *this;
}

COsWin::~COsWin() {}

// Any major version above 5 counts: 5.1 gives 0 and 6.0 gives 1. The version is also written to
// the log.
int COsWin::IsVista() {
    platform::OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    platform::GetVersionExW(&info);
    DBGOUT(L"Windows version %d.%d", info.dwMajorVersion, info.dwMinorVersion);
    return info.dwMajorVersion > 5 ? 1 : 0;
}

platform::LONG COsWin::LoadDwmLibrary() {
    if (m_hDwmLibrary == nullptr)
        m_hDwmLibrary = platform::LoadLibraryW(L"dwmapi.dll");
    return m_hDwmLibrary != nullptr ? platform::S_OK : platform::E_FAIL;
}

// The HRESULT of DwmEnableComposition is returned unchanged.
platform::LONG COsWin::SetAero(int bEnable) {
    auto pfnEnable =
        reinterpret_cast<PFN_DWM_ENABLE_COMPOSITION>(GetDwmFunction("DwmEnableComposition"));
    if (pfnEnable == nullptr)
        return platform::E_FAIL;
    return pfnEnable(bEnable ? platform::DWM_EC_ENABLECOMPOSITION
                             : platform::DWM_EC_DISABLECOMPOSITION);
}

platform::LONG COsWin::IsAeroOn(int* pbEnabled) {
    auto pfnIsEnabled =
        reinterpret_cast<PFN_DWM_IS_COMPOSITION_ENABLED>(GetDwmFunction("DwmIsCompositionEnabled"));
    if (pfnIsEnabled == nullptr)
        return platform::E_FAIL;
    // pbEnabled is passed straight through, so its value on return is whatever
    // DwmIsCompositionEnabled leaves there.
    return pfnIsEnabled(pbEnabled);
}

// Argument errors return E_FAIL, registry errors return their own code, and success returns
// ERROR_SUCCESS. pData and pdwSize are passed straight to RegQueryValueExW, so a null pData with a
// size pointer asks only for the size.
platform::LONG COsWin::ReadRegValue(platform::HKEY hRoot, const wchar_t* szSubKey,
                                    const wchar_t* szValueName, platform::DWORD* pdwType,
                                    unsigned char* pData, platform::DWORD* pdwSize) {
    if (hRoot == nullptr || szSubKey == nullptr || szValueName == nullptr || pdwType == nullptr)
        return platform::E_FAIL;
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult =
        platform::RegOpenKeyExW(hRoot, szSubKey, 0, platform::KEY_READ, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"failed to open %s to read.", szSubKey);
        return lResult;
    }
    lResult = platform::RegQueryValueExW(hKey, szValueName, nullptr, pdwType, pData, pdwSize);
    if (lResult != platform::ERROR_SUCCESS)
        DBGOUT(L"failed to query value %s", szValueName);
    // The key is closed whether or not the query succeeded.
    platform::RegCloseKey(hKey);
    return lResult;
}

// The key is opened, not created, so the subkey has to exist already. The value gets *pdwSize
// bytes of type *pdwType, and the reserved argument is ignored.
platform::LONG COsWin::WriteRegValue(platform::HKEY hRoot, const wchar_t* szSubKey,
                                     const wchar_t* szValueName, platform::DWORD /*dwReserved*/,
                                     platform::DWORD* pdwType, void* pData,
                                     platform::DWORD* pdwSize) {
    if (hRoot == nullptr || szSubKey == nullptr || szValueName == nullptr || pdwType == nullptr ||
        pData == nullptr || pdwSize == nullptr)
        return platform::E_FAIL;
    platform::HKEY hKey = nullptr;
    platform::LSTATUS lResult =
        platform::RegOpenKeyExW(hRoot, szSubKey, 0, platform::KEY_ALL_ACCESS, &hKey);
    if (lResult != platform::ERROR_SUCCESS) {
        DBGOUT(L"failed to open %s to write.", szSubKey);
        return lResult;
    }
    lResult = platform::RegSetValueExW(hKey, szValueName, 0, *pdwType,
                                       static_cast<const platform::BYTE*>(pData), *pdwSize);
    if (lResult != platform::ERROR_SUCCESS)
        DBGOUT(L"failed to set value %s .", szValueName);
    platform::RegCloseKey(hKey);
    return lResult;
}

// The argument is ignored and S_OK is always returned.
platform::LONG COsWin::SetLinkPowerMgr(int /*nValue*/) {
    return platform::S_OK;
}
