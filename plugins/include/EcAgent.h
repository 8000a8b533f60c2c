// CEcAgent: the notebook's own hardware that the firmware's embedded controller manages (the
// display backlight, the wireless radio, the wired network, the 3G modem, Bluetooth and the
// display mode) and a block of battery words that only the controller knows. Every operation is a
// firmware method call through the kernel driver; switching the wireless radio or the wired
// network on also enables the matching network adapter.
//
// Callers build an agent on the stack, Setup, one or two operations, Cleanup, and drop it. int
// results are the value or -1; long results are HRESULTs (0 success).
#pragma once

#include <cstdint>

#include "PavlibBase.h"
#include "platform/base.h"

// The battery words of the embedded controller: each built from the lowest bytes of two of its
// battery rows, the first row as the high byte.
typedef struct BATTERY_EXTEND_FIELDS {
    std::uint32_t dwWord[4];
} BATTERY_EXTEND_FIELDS;
static_assert(sizeof(BATTERY_EXTEND_FIELDS) == 16, "the battery words are 16 bytes");

// The rows the battery method answers, and the selector its callers pass.
#define EC_BATTERY_ROWS 12
#define EC_BATTERY_SELECTOR 15

class WATTPLUG_API CEcAgent : public CPavlibBase {
  public:
    // Closed; the ids are filled by Setup.
    CEcAgent();
    // The ids are copied, the connection never: a copy is closed until its own Setup.
    CEcAgent(const CEcAgent& other);
    // Ends this agent's own use of the connection first.
    CEcAgent& operator=(const CEcAgent& other);
    virtual ~CEcAgent();

    // Opens the driver connection and fills the ids: 0, 1 when already set up, or the open's
    // failure.
    platform::LONG Setup();
    // Closes the connection when open: 0.
    platform::LONG Cleanup();

    // One firmware method (its four name characters packed little-endian, "GRDI" = 0x49445247)
    // with three argument words; *pResult receives the result word (0 when none came back).
    // E_HANDLE when not set up, or the driver's failure.
    platform::LONG ToExecCtrlMethod(unsigned long ulMethod, unsigned long* pResult,
                                    unsigned long ulFirst, unsigned long ulSecond,
                                    unsigned long ulThird);
    // "GRDI" of an item; E_INVALIDARG for a null value.
    platform::LONG GeneralRead(unsigned long ulId, unsigned long* pValue);
    // "GWRI" of an item; *pResult is the firmware's answer. E_INVALIDARG for a null result.
    platform::LONG GeneralWrite(unsigned long ulId, unsigned long ulValue, unsigned long* pResult);
    // "_STA".
    platform::LONG GetStatus(unsigned long* pStatus);
    // The "GDBG" result word, 0 when the call failed.
    int SelfTest(int nUnused);

    int GetMaxLevels();
    int GetMinLevel();
    int GetBacklightLevel();
    // A negative level answers -1 without a request; a level above the level count is the count.
    int SetBacklightLevel(int nLevel);
    int GetWifiStatus();
    // Switching on also enables a disabled wireless adapter, once the radio has had a second to
    // come up; switching off leaves the adapter as it is.
    int SetWifiStatus(int nStatus);
    int GetLANStatus();
    // Switching on also enables the wired adapter; switching off leaves it as it is.
    int SetLANStatus(int nStatus);
    int Get3GStatus();
    int Set3GStatus(int nStatus);
    int GetBluetoothStatus();
    int SetBloothStatus(int nStatus);
    int GetCurrentDisplayMode();
    // Writes 0 to the display mode item (the 3G modem's item).
    int SwitchDisplayMode();

    // The battery words from the twelve rows of "EBTR" with the caller's selector; *pFields is left
    // as it is on failure.
    platform::LONG GetBatteryExtends(BATTERY_EXTEND_FIELDS* pFields, unsigned long ulSelector);

    // Not offered by this controller: E_FAIL, without a request.
    int GetAudioJackin();
    int GetBatteryTemp();
    int GetHotkeyIndex();

    platform::DWORD GetVersion() override;

  protected:
    // Fills the ids and levels: 0.
    platform::LONG GetCfgSettings();

  private:
    // "GRDI" of an item: its value, or -1.
    int ReadItem(platform::DWORD dwId);
    // "GWRI" of an item: the firmware's answer, or -1.
    int WriteItem(platform::DWORD dwId, int nValue);

    bool m_bOpen = false;
    platform::DWORD m_dwBacklightReadId = 0;
    platform::DWORD m_dwBacklightWriteId = 0;
    platform::DWORD m_dwWifiReadId = 0;
    platform::DWORD m_dwWifiWriteId = 0;
    platform::DWORD m_dwLanReadId = 0;
    platform::DWORD m_dwLanWriteId = 0;
    platform::DWORD m_dw3GReadId = 0;
    platform::DWORD m_dw3GWriteId = 0;
    platform::DWORD m_dwLevelCount = 0;
    platform::DWORD m_dwMinLevel = 0;
    platform::DWORD m_dwDisplayModeId = 0;
    platform::DWORD m_dwBluetoothReadId = 0;
    platform::DWORD m_dwBluetoothWriteId = 0;
};
