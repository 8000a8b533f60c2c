// The hardware's rows in machine.db and the settings that shape it, shared by the models of the
// hardware area.
#pragma once

#include <compare>
#include <optional>
#include <string>

#include "platform/base.h"

namespace platform {
class Database;
class Machine;
}  // namespace platform

namespace platform::hardware {

// Machine settings of the hardware.
inline constexpr char kCoresSetting[] = "cpu_cores";
inline constexpr char kMinRatioSetting[] = "cpu_ratio_min";
inline constexpr char kMaxRatioSetting[] = "cpu_ratio_max";
inline constexpr char kMinVidSetting[] = "cpu_vid_min";
inline constexpr char kMaxVidSetting[] = "cpu_vid_max";
inline constexpr char kDriverPresentSetting[] = "pavlibebl_present";
inline constexpr char kFailCodeSetting[] = "pavlibebl_fail_code";
inline constexpr char kFailErrorSetting[] = "pavlibebl_fail_error";
inline constexpr char kShortCodeSetting[] = "pavlibebl_short_code";
inline constexpr char kHoldSetting[] = "pavlibebl_hold_ms";
inline constexpr char kHoldUntilReleasedSetting[] = "pavlibebl_hold_until_released";
inline constexpr char kRenumberSetting[] = "pavlibebl_renumber";

// The factory processor.
inline constexpr unsigned kFactoryCores = 4;
inline constexpr unsigned kFactoryMinRatio = 6;
inline constexpr unsigned kFactoryMaxRatio = 12;
inline constexpr unsigned kFactoryMinVid = 18;
inline constexpr unsigned kFactoryMaxVid = 38;
inline constexpr unsigned kMaxCores = 32;

struct PciAddress {
    DWORD bus = 0;
    DWORD device = 0;
    DWORD function = 0;
    auto operator<=>(const PciAddress&) const = default;
};

// "0:27.0"
std::wstring PciAddressText(const PciAddress& address);

// The current machine, its factory hardware in place (added once per process and machine); null
// without a machine.
Machine* HardwareMachine();

// A machine setting as an unsigned number, or the fallback when it is missing or no number.
DWORD SettingNumber(Machine& machine, const char* key, DWORD fallback);

}  // namespace platform::hardware
