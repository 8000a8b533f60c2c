// ProcessDeviceRequest: the notebook's own hardware and its batteries. Devices and batteries are
// the machine's, so the caller is not resolved. Every request builds its own agents.
//
// A request that always writes a result needs a buffer that takes it, checked before anything
// runs. The switches write no result; a buffer given to them is answered with length 0. A
// successful switch is reported as an event with the state read back.

#include <cstring>

#include "BatAgent.h"
#include "EcAgent.h"
#include "HandlerSupport.h"
#include "LanAgent.h"
#include "LanSpeedCodes.h"
#include "PluginHandlers.h"
#include "PluginTrace.h"
#include "SchemeEx.h"

namespace {

// Size of every integer result in this file: a 32-bit value, matching what WriteIntResult stores.
const std::uint32_t INT_RESULT_BYTES = sizeof(std::int32_t);

// What the firmware reports for a device that is not fitted.
const int EC_NOT_FITTED = 255;

// One request on its way through the handler.
struct DEVICE_REQUEST {
    // The request whose parameter and result buffers the handlers read and write.
    MirelRequest* pRequest;
    // Used only by the setters, to send change events.
    CPluginHelper* pHelper;
};

// The radios' and the wired network's status as answered and sent: 0 off, 1 on, 2 anything else
// (which the tray application takes as no such device).
int MapStatus(int nStatus) {
    // For example, a not-fitted value of 255 or an error of -1 both become 2.
    return nStatus == 0 || nStatus == 1 ? nStatus : 2;
}

// The request's integer parameter; false (and the request fails) without one.
bool ReadParam(const MirelRequest* pRequest, int* pnValue) {
    // A parameter block that is missing or shorter than four bytes yields null, so no value is
    // read.
    const void* pParams = RequestParams(pRequest, sizeof(std::int32_t));
    if (pParams == nullptr)
        return false;
    *pnValue = ParamInt(pParams);
    return true;
}

// --- backlight ----------------------------------------------------------------------------------

int GetMaxLcdBrightness(DEVICE_REQUEST& r) {
    // Checked before the firmware agent is built, so a buffer that is too small fails without
    // touching hardware.
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    // The maximum level is written as given, with no range check.
    WriteIntResult(r.pRequest, ec.GetMaxLevels());
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int GetLcdBrightness(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"Get brightness level.\n");
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    int nLevel = ec.GetBacklightLevel();
    // A negative level is a failed read; the result buffer is left unwritten.
    if (nLevel < 0)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nLevel);
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int SetLcdBrightness(DEVICE_REQUEST& r) {
    PluginTrace(L"Set brightness level.\n");
    int nLevel = 0;
    if (!ReadParam(r.pRequest, &nLevel))
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0) {
        PluginTrace(L"set brightness level, ec setup failed");
        return MIREL_OPERATION_FAIL;
    }
    PluginTrace(L"set LCD level %d ", nLevel);
    // A negative level is rejected only after Setup. A set that answers -1 fails the request.
    if (nLevel < 0 || ec.SetBacklightLevel(nLevel) == -1)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"send LCD level change event to Mirel");
    // The event reports the level read back after the set, not nLevel.
    r.pHelper->SendEvent("LCD_BRIGHTNESS_CHANGED", ec.GetBacklightLevel());
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

// --- wired network ------------------------------------------------------------------------------

int GetLanStatus(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"Get LAN status.\n");
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    int nStatus = ec.GetLANStatus();
    // Only 0 or 1 pass. Unlike the radio getters, any other value fails the request instead of
    // being mapped to 2.
    if (nStatus != 0 && nStatus != 1)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nStatus);
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int SetLanStatus(DEVICE_REQUEST& r) {
    PluginTrace(L"Set LAN status.\n");
    int nValue = 0;
    if (!ReadParam(r.pRequest, &nValue))
        return MIREL_OPERATION_FAIL;
    // Switching the wired network off is not supported.
    if (nValue == 0)
        return MIREL_OPERATION_NOT_SUPPORTED;
    // For example, 2 fails here, while 0 was already answered as not supported.
    if (nValue != 1)
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    // When the network is already on, nothing is set and no event is sent, but the request still
    // succeeds.
    if (ec.GetLANStatus() != 1) {
        if (ec.SetLANStatus(1) == -1)
            return MIREL_OPERATION_FAIL;
        r.pHelper->SendEvent("LAN_CHANGED", ec.GetLANStatus());
    }
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int GetLanEnabledStatus(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    // Connection state comes from the network agent rather than the firmware. The result of
    // Initialize is not looked at.
    CLanAgent lan;
    lan.Initialize();
    int nStatus = lan.GetLANConnectStatus();
    if (nStatus != 0 && nStatus != 1)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nStatus);
    return MIREL_OPERATION_SUCCESS;
}

int GetLanSpeed(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"Get LAN speed.\n");
    CLanAgent lan;
    lan.Initialize();
    // LanSpeedCode turns the agent's speed into a request code. A negative code means the speed
    // has none, and the request fails.
    int nCode = LanSpeedCode(lan.GetLanSpeed());
    if (nCode < 0)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nCode);
    return MIREL_OPERATION_SUCCESS;
}

int SetLanSpeed(DEVICE_REQUEST& r) {
    int nCode = 0;
    // The code is checked before any agent is built, so an unknown code touches no hardware.
    if (!ReadParam(r.pRequest, &nCode) || LanSpeedOfCode(nCode) < 0)
        return MIREL_OPERATION_FAIL;
    int nSpeed = LanSpeedOfCode(nCode);
    CLanAgent lan;
    lan.Initialize();
    // When the speed already matches, nothing is set and nSet is that speed. Otherwise nSet is the
    // answer of SetLanSpeed, where -1 is failure.
    int nSet = lan.GetLanSpeed() == nSpeed ? nSpeed : lan.SetLanSpeed(nSpeed);
    if (nSet == -1)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"send LAN Speed change event to Mirel");
    // Unlike the radio switches, an event is sent even when the speed was already set.
    r.pHelper->SendEvent("LAN_CHANGED", nSet);
    return MIREL_OPERATION_SUCCESS;
}

// --- wireless radio -----------------------------------------------------------------------------

int GetWirelessStatus(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    int nStatus = ec.GetWifiStatus();
    PluginTrace(L"Get WLAN status %d.\n", nStatus);
    // A status other than 0 or 1 is answered as 2, and the request still succeeds.
    WriteIntResult(r.pRequest, MapStatus(nStatus));
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int SetWirelessStatus(DEVICE_REQUEST& r) {
    int nValue = 0;
    // Only 0 (off) and 1 (on) are accepted. Any other value fails before the firmware is touched.
    if (!ReadParam(r.pRequest, &nValue) || (nValue != 0 && nValue != 1))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"enter Set WLAN %d.\n", nValue);
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    // A matching state sets nothing and sends no event.
    if (ec.GetWifiStatus() == nValue) {
        PluginTrace(L"WLAN power status isn't changed\n");
    } else {
        if (ec.SetWifiStatus(nValue) == -1) {
            PluginTrace(L"set WLAN power status failed\n");
            return MIREL_OPERATION_FAIL;
        }
        r.pHelper->SendEvent("WLAN_CHANGED", MapStatus(ec.GetWifiStatus()));
    }
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int GetWirelessEnabledStatus(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    CLanAgent lan;
    lan.Initialize();
    int nStatus = lan.GetWLANConnectStatus();
    // Any state other than 0 or 1 fails the request rather than being mapped.
    if (nStatus != 0 && nStatus != 1)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nStatus);
    return MIREL_OPERATION_SUCCESS;
}

// --- 3G modem -----------------------------------------------------------------------------------

int Get3GStatus(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    // A modem that is not fitted (255) is answered as 2.
    WriteIntResult(r.pRequest, MapStatus(ec.Get3GStatus()));
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

int Set3GStatus(DEVICE_REQUEST& r) {
    int nValue = 0;
    if (!ReadParam(r.pRequest, &nValue) || (nValue != 0 && nValue != 1))
        return MIREL_OPERATION_FAIL;
    CEcAgent ec;
    if (ec.Setup() != 0)
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"enter set 3G Status %d", nValue);
    int nCurrent = ec.Get3GStatus();
    // A modem that is not fitted fails the request before any switch is tried.
    if (nCurrent == EC_NOT_FITTED)
        return MIREL_OPERATION_FAIL;
    // A matching state sets nothing and sends no event.
    if (nCurrent == nValue) {
        PluginTrace(L"3G Status isn't changed");
    } else {
        if (ec.Set3GStatus(nValue) == -1)
            return MIREL_OPERATION_FAIL;
        r.pHelper->SendEvent("3G_CHANGED", MapStatus(ec.Get3GStatus()));
    }
    ec.Cleanup();
    return MIREL_OPERATION_SUCCESS;
}

// --- batteries and the power state --------------------------------------------------------------

bool NoSystemBattery(const platform::SYSTEM_POWER_STATUS& status) {
    // The system reports no battery when the flag is unknown or when the no-battery bit is set
    // among the others.
    return status.BatteryFlag == platform::BATTERY_FLAG_UNKNOWN ||
           (status.BatteryFlag & platform::BATTERY_FLAG_NO_BATTERY) != 0;
}

// The remaining charge in percent, cut toward zero.
int PercentOf(float fFraction) {
    // For example, 0.857 gives 85.7, which is cut to 85; -0.005 gives 0.
    return static_cast<int>(fFraction * 100);
}

int GetBatteryCount(DEVICE_REQUEST& r) {
    if (!ResultFits(r.pRequest, INT_RESULT_BYTES))
        return MIREL_OPERATION_FAIL;
    PluginTrace(L"Get battery count.\n");
    CSchemeEx scheme;
    scheme.Initialize();
    // The engine's count is cast to int; a negative count fails the request.
    int nCount = static_cast<int>(scheme.GetBatteryCount());
    PluginTrace(L"Get battery count %d.\n", nCount);
    if (nCount < 0)
        return MIREL_OPERATION_FAIL;
    WriteIntResult(r.pRequest, nCount);
    return MIREL_OPERATION_SUCCESS;
}

// The first of the battery's status flags that is set, in the order discharging, on mains power,
// charging, critical; 0 for none.
int FirstBatteryFlag(platform::ULONG ulPowerState) {
    // The order of the array decides which flag wins. A state of discharging plus critical returns
    // the discharging bit itself, not an index.
    const platform::ULONG flags[] = {platform::BATTERY_DISCHARGING, platform::BATTERY_POWER_ON_LINE,
                                     platform::BATTERY_CHARGING, platform::BATTERY_CRITICAL};
    for (platform::ULONG ulFlag : flags) {
        if ((ulPowerState & ulFlag) != 0)
            return static_cast<int>(ulFlag);
    }
    return 0;
}

int GetBatteryInfo(DEVICE_REQUEST& r) {
    PluginTrace(L"Get battery information.\n");
    int nBattery = 0;
    // The buffer check and the parameter read both happen before any agent is built. A negative
    // bay number fails the request.
    if (!ResultFits(r.pRequest, sizeof(PM_Battery_Info_Data)) ||
        !ReadParam(r.pRequest, &nBattery) || nBattery < 0) {
        return MIREL_OPERATION_FAIL;
    }
    PM_Battery_Info_Data info;
    // Zeroing the record means any field not read below is sent as 0.
    std::memset(&info, 0, sizeof(info));
    CSchemeEx scheme;
    scheme.Initialize();
    platform::SYSTEM_POWER_STATUS power = {};
    scheme.GetSystemPowerStatus(&power);
    // On mains power with no battery the answer is state 1 and -1 for percent and time. The
    // firmware is never asked, and the request succeeds.
    if (power.ACLineStatus == platform::AC_LINE_ONLINE && NoSystemBattery(power)) {
        info.state = 1;
        info.percent = -1;
        info.seconds = -1;
        WriteResult(r.pRequest, &info, sizeof(info));
        return MIREL_OPERATION_SUCCESS;
    }
    // A bay past the fitted batteries answers a record with nothing in it: its status and
    // information cannot be read, and only battery 0 has a percent.
    CEcAgent ec;
    // When the firmware cannot be reached, the zeroed record is still written, but the status is
    // failure.
    if (ec.Setup() != 0) {
        WriteResult(r.pRequest, &info, sizeof(info));
        return MIREL_OPERATION_FAIL;
    }
    BATTERY_EXTEND_FIELDS fields;
    std::memset(&fields, 0, sizeof(fields));
    // Only the first three words of the extended fields are copied into the record.
    bool bExtends = ec.GetBatteryExtends(&fields, EC_BATTERY_SELECTOR) == 0;
    if (bExtends) {
        for (int i = 0; i < 3; i++)
            info.ecWord[i] = fields.dwWord[i];
    }
    platform::BATTERY_STATUS status = {};
    // If the status cannot be read, the state stays 0.
    if (scheme.GetBatteryStatus(nBattery, status) == 0)
        info.state = FirstBatteryFlag(status.PowerState);
    info.seconds = static_cast<std::int32_t>(scheme.GetCompleteTime(nBattery));
    info.percent = PercentOf(scheme.GetRemainBatPer(nBattery));
    platform::BATTERY_INFORMATION battery = {};
    if (scheme.GetBatteryInfo(nBattery, battery) == 0) {
        info.DesignedCapacity = battery.DesignedCapacity;
        info.FullChargedCapacity = battery.FullChargedCapacity;
        std::memcpy(info.Chemistry, battery.Chemistry, sizeof(info.Chemistry));
    }
    ec.Cleanup();
    // Without the extended words, everything read from the scheme engine is dropped. The result
    // length is set to 0 and the request fails.
    if (!bExtends) {
        *r.pRequest->resultLen = 0;
        return MIREL_OPERATION_FAIL;
    }
    WriteResult(r.pRequest, &info, sizeof(info));
    return MIREL_OPERATION_SUCCESS;
}

int GetPowerInfo(DEVICE_REQUEST& r) {
    PluginTrace(L"Get power information.\n");
    if (!ResultFits(r.pRequest, sizeof(PM_Power_Info_Data))) {
        PluginTrace(L"Get power information failed for smaller length.\n");
        return MIREL_OPERATION_FAIL;
    }
    // -1 marks each value as unknown. With no battery, all three stay -1, except the state, which
    // is 1 on mains power.
    PM_Power_Info_Data info = {-1, -1, -1};
    CSchemeEx scheme;
    scheme.Initialize();
    platform::SYSTEM_POWER_STATUS power = {};
    scheme.GetSystemPowerStatus(&power);
    if (NoSystemBattery(power)) {
        if (power.ACLineStatus == platform::AC_LINE_ONLINE)
            info.state = 1;
    } else {
        // Each flag overrides the one before: a battery charging on mains power reports 4.
        platform::BATTERY_STATUS status = {};
        // Only battery 0 is consulted. If its status cannot be read, the state stays -1, but time
        // and percent are still filled.
        if (scheme.GetBatteryStatus(0, status) == 0) {
            if ((status.PowerState & platform::BATTERY_DISCHARGING) != 0)
                info.state = 2;
            if ((status.PowerState & platform::BATTERY_POWER_ON_LINE) != 0)
                info.state = 1;
            if ((status.PowerState & platform::BATTERY_CHARGING) != 0)
                info.state = 4;
        }
        info.seconds = static_cast<std::int32_t>(scheme.GetCompleteTime(0));
        info.percent = PercentOf(scheme.GetRemainBatPer(0));
    }
    // Once the buffer fits, the request always succeeds, whatever the engine reported.
    WriteResult(r.pRequest, &info, sizeof(info));
    PluginTrace(L"Get Power status=%d, Percent=%d, Time=%d\n", info.state, info.percent,
                info.seconds);
    return MIREL_OPERATION_SUCCESS;
}

}  // namespace

// Sends each code to its handler. The GLIMR codes are answered as not supported without touching
// hardware, and any other code is answered as an unknown request.
int ProcessDeviceRequest(MirelRequest* pRequest, CPluginHelper* pHelper, int nCode) {
    DEVICE_REQUEST r = {pRequest, pHelper};
    switch (nCode) {
        case PM_GET_MAX_LCD_BRIGHTNESS:
            return GetMaxLcdBrightness(r);
        case PM_GET_LCD_BRIGHTNESS:
            return GetLcdBrightness(r);
        case PM_SET_LCD_BRIGHTNESS:
            return SetLcdBrightness(r);
        case PM_GET_LAN_STATUS:
            return GetLanStatus(r);
        case PM_SET_LAN_STATUS:
            return SetLanStatus(r);
        case PM_GET_LAN_ENABLED_STATUS:
            return GetLanEnabledStatus(r);
        case PM_GET_WIRELESS_STATUS:
            return GetWirelessStatus(r);
        case PM_SET_WIRELESS_STATUS:
            return SetWirelessStatus(r);
        case PM_GET_WIRELESS_ENABLED_STATUS:
            return GetWirelessEnabledStatus(r);
        case PM_GET_LAN_SPEED:
            return GetLanSpeed(r);
        case PM_SET_LAN_SPEED:
            return SetLanSpeed(r);
        case PM_GET_3G_STATUS:
            return Get3GStatus(r);
        case PM_SET_3G_STATUS:
            return Set3GStatus(r);
        case PM_GET_GLIMR_LEVEL:
            PluginTrace(L"Get GLIMR level.\n");
            return MIREL_OPERATION_NOT_SUPPORTED;
        case PM_SET_GLIMR_LEVEL:
            PluginTrace(L"Set GLIMR level.\n");
            return MIREL_OPERATION_NOT_SUPPORTED;
        case PM_GET_BATTERY_COUNT:
            return GetBatteryCount(r);
        case PM_GET_BATTERY_INFO:
            return GetBatteryInfo(r);
        case PM_GET_POWER_INFO:
            return GetPowerInfo(r);
        default:
            return MIREL_REQUEST_UNKNOWN;
    }
}
