// CBatAgent: the batteries as the battery class driver reports them. Setup opens every battery
// device of the battery interface class (at most five) and takes each one's battery tag; the
// queries then ask a battery by its index, and the time and capacity members read the system's
// battery state. Agents are built on the stack for one request and own their handles: a copy is
// a new, empty agent, never a second owner of the same handles.
#pragma once

#include "PavlibBase.h"
#include "platform/base.h"
#include "platform/battery.h"
#include "platform/power_status.h"

// Battery indexes are 0 to BAT_AGENT_MAX_BATTERIES - 1.
#define BAT_AGENT_MAX_BATTERIES 5

class WATTPLUG_API CBatAgent : public CPavlibBase {
  public:
    CBatAgent();
    CBatAgent(const CBatAgent& other);
    CBatAgent& operator=(const CBatAgent& other);
    virtual ~CBatAgent();

    // Closes what the agent holds, then opens the present batteries into slots 0 to 4 in the
    // order the interface class lists them and queries their tags. A battery that cannot be
    // opened is counted with an empty slot; a sixth and further batteries are ignored. 0, or
    // E_FAIL (with a log line) when the list cannot be read; slots opened by then stay open.
    platform::LONG Setup();
    // Closes every open battery; the count and the tags stay. Always 0.
    platform::LONG Cleanup();
    // 0, no effect.
    platform::LONG Reset();
    // The batteries the last Setup listed, the unopenable ones included.
    platform::DWORD GetBatteryCount();

    // Queries of battery nIndex: 0, E_INVALIDARG for an index outside 0 to 4 or an empty slot,
    // E_FAIL (with a log line) when the driver refuses.
    platform::LONG GetInfo(int nIndex, platform::BATTERY_INFORMATION& info);
    platform::LONG GetTemperature(int nIndex, unsigned long& ulTemperature);
    platform::LONG GetManufactureDate(int nIndex, platform::BATTERY_MANUFACTURE_DATE& date);
    // The texts into szBuffer; nBytes is its size in bytes, passed to the driver as it is.
    platform::LONG GetManufactureName(int nIndex, wchar_t* szBuffer, int nBytes);
    platform::LONG GetUniqueID(int nIndex, wchar_t* szBuffer, int nBytes);
    platform::LONG GetSerialNumber(int nIndex, wchar_t* szBuffer, int nBytes);
    platform::LONG GetStatus(int nIndex, platform::BATTERY_STATUS& status);

    // From the system's battery state, for index 0 only (any other index answers 0): seconds
    // until full while charging or until empty while discharging, seconds of use left, and the
    // remaining capacity. The times are 0xFFFFFFFF when unknown.
    unsigned long GetCompleteTime(int nIndex);
    unsigned long GetRemainingUsageTime(int nIndex);
    unsigned long GetRemainCapacity(int nIndex);
    // The remaining capacity as a fraction of the maximum (0.0 to 1.0); 0.0 for any index but 0
    // and when the maximum is unknown.
    float GetRemainBatPer(int nIndex);

    // The system power status: the Windows function's result.
    static int GetSystemPowerStatus(platform::SYSTEM_POWER_STATUS* pStatus);

    platform::DWORD GetVersion() override;

  protected:
    // One information level of battery nIndex into pBuffer (dwBytes bytes).
    platform::LONG QueryBatteryInfo(int nIndex, platform::BATTERY_QUERY_INFORMATION_LEVEL level,
                                    void* pBuffer, unsigned long dwBytes);
    // Takes the tag of the battery in slot nIndex (0 when the driver gives none): 0 with a tag,
    // E_FAIL without, E_INVALIDARG for a bad index or an empty slot.
    platform::LONG QueryBatteryTag(int nIndex);

  private:
    bool IsOpenSlot(int nIndex) const;
    // The system's battery state, zeroed first; the call's own result is not looked at.
    static platform::SYSTEM_BATTERY_STATE ReadBatteryState();

    platform::HANDLE m_hBatteries[BAT_AGENT_MAX_BATTERIES];
    platform::DWORD m_dwTags[BAT_AGENT_MAX_BATTERIES] = {};
    platform::DWORD m_dwCount = 0;
};
