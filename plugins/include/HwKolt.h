// CHwKolt: switches on-board functions of the I/O controller hub on and off through one bit of a
// register each. The chip and every function's register come from the installed "KoltCfg.ini":
// the chip is identified by comparing PCI configuration values with the file's identification
// entries, and a function's register lies in PCI configuration space ("PCIConfig"), behind a
// memory window ("Memory") or behind an I/O window ("IO").
//
// Callers build it on the stack, call Setup(1), one operation, and destroy it. long results are
// HRESULTs: 0 success, E_FAIL for a missing file, section, key or match, the driver's failures as
// they come.
#pragma once

#include "HwIA.h"
#include "platform/base.h"

class WATTPLUG_API CHwKolt : public CHwIA {
  public:
    CHwKolt();
    // A copy is closed, unidentified and empty.
    CHwKolt(const CHwKolt& other);
    CHwKolt& operator=(const CHwKolt& other);
    virtual ~CHwKolt();

    // Opens the driver use and, when nIdentify is not 0, identifies the chip: 0 set up, 1 already
    // identified, E_FAIL or the driver's failure.
    platform::LONG Setup(int nIdentify);
    // Switches the function on (nOn = 1) or off (0): 0 written, else the failure.
    platform::LONG FunctionDisable(const wchar_t* szFunction, int nOn);
    // *pnOn = 1 when the function is on, 0 when off: 0, else the failure.
    platform::LONG GetFunctionDisable(const wchar_t* szFunction, int* pnOn);

    platform::DWORD GetVersion() override;

  private:
    struct KoltRegister;
    platform::LONG LocateRegister(const wchar_t* szFunction, KoltRegister* pRegister);
    platform::LONG ReadRegister(KoltRegister* pRegister, platform::DWORD* pdwValue);
    platform::LONG WriteRegister(KoltRegister* pRegister, platform::DWORD dwValue);
    void ReleaseMapping(KoltRegister* pRegister);

    wchar_t m_szChipName[platform::MAX_PATH];
};
