// Operating-system helpers of the library: the Windows version, desktop composition and single
// registry values.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"

class WATTPLUG_API COsWin : public CPavlibBase {
  public:
    COsWin();
    COsWin(const COsWin& other);
    COsWin& operator=(const COsWin& other);
    virtual ~COsWin();

    // Logs the version; 1 when its major number is above 5.
    static int IsVista();
    // Loads "dwmapi.dll" once for the process: 0 or E_FAIL.
    static platform::LONG LoadDwmLibrary();
    // Desktop composition on (bEnable not 0) or off; the result of DwmEnableComposition or E_FAIL.
    static platform::LONG SetAero(int bEnable);
    // The result of DwmIsCompositionEnabled or E_FAIL.
    static platform::LONG IsAeroOn(int* pbEnabled);
    // Reads one value: 0, the registry's error, or E_FAIL for a null argument.
    static platform::LONG ReadRegValue(platform::HKEY hRoot, const wchar_t* szSubKey,
                                       const wchar_t* szValueName, platform::DWORD* pdwType,
                                       unsigned char* pData, platform::DWORD* pdwSize);
    // Writes one value into an existing key: 0, the registry's error, or E_FAIL for a null
    // argument. dwReserved is not used.
    static platform::LONG WriteRegValue(platform::HKEY hRoot, const wchar_t* szSubKey,
                                        const wchar_t* szValueName, platform::DWORD dwReserved,
                                        platform::DWORD* pdwType, void* pData,
                                        platform::DWORD* pdwSize);
    // Does nothing: 0.
    static platform::LONG SetLinkPowerMgr(int nValue);

    // "dwmapi.dll" once loaded; never released.
    static platform::HMODULE m_hDwmLibrary;
};
