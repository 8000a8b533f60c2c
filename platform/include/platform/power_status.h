// The system power status, and the power source of the simulated notebook behind it: mains power
// on or off and up to six battery bays.
//
// A battery's charge is computed from time stamps, so no process has to run for it to change: on
// battery power a present battery's charge falls at its rate, on mains power it rises at the same
// rate until the battery is full. Every change of the notebook first settles each battery at the
// moment of the change. A machine that was never told anything has mains power and one battery in
// bay 1, fully charged; bay 2 is empty, and so are bays 3 to 6, which only a test or the machine
// tool fills. Each battery carries what its driver reports about it (names, serial number,
// manufacture date, temperature), and a tag that is new every time it is put in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform {

// --- GetSystemPowerStatus -----------------------------------------------------------------------

struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;
static_assert(sizeof(SYSTEM_POWER_STATUS) == 12);

constexpr BYTE AC_LINE_OFFLINE = 0;
constexpr BYTE AC_LINE_ONLINE = 1;
constexpr BYTE AC_LINE_UNKNOWN = 255;

// BatteryFlag: every flag whose condition holds (a battery under 5 percent is low and critical).
constexpr BYTE BATTERY_FLAG_HIGH = 1;      // more than 66 percent
constexpr BYTE BATTERY_FLAG_LOW = 2;       // less than 33 percent
constexpr BYTE BATTERY_FLAG_CRITICAL = 4;  // less than 5 percent
constexpr BYTE BATTERY_FLAG_CHARGING = 8;
constexpr BYTE BATTERY_FLAG_NO_BATTERY = 128;
constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;

constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 255;
constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFF;

// The notebook's state now. Percent is the charge of all present batteries together; the times are
// known only on battery power while the batteries discharge. FALSE with ERROR_NOT_READY without a
// machine, ERROR_INVALID_PARAMETER for a null record.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

// --- CallNtPowerInformation ---------------------------------------------------------------------

using NTSTATUS = LONG;
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = static_cast<NTSTATUS>(0xC00000A3);

enum POWER_INFORMATION_LEVEL : std::int32_t {
    SystemPowerPolicyAc = 0,
    SystemPowerPolicyDc = 1,
    VerifySystemPolicyAc = 2,
    VerifySystemPolicyDc = 3,
    SystemPowerCapabilities = 4,
    SystemBatteryState = 5,
};

// The batteries together, as the power manager reports them. Capacities in mWh; Rate in mW,
// positive while charging and negative (two's complement) while discharging; EstimatedTime in
// seconds until empty, BATTERY_LIFE_UNKNOWN when not discharging.
struct SYSTEM_BATTERY_STATE {
    BOOLEAN AcOnLine;
    BOOLEAN BatteryPresent;
    BOOLEAN Charging;
    BOOLEAN Discharging;
    BOOLEAN Spare1[4];
    DWORD MaxCapacity;
    DWORD RemainingCapacity;
    DWORD Rate;
    DWORD EstimatedTime;
    DWORD DefaultAlert1;
    DWORD DefaultAlert2;
};
using PSYSTEM_BATTERY_STATE = SYSTEM_BATTERY_STATE*;
static_assert(sizeof(SYSTEM_BATTERY_STATE) == 32);

// Serves SystemBatteryState (no input buffer, an output buffer of at least 32 bytes:
// STATUS_INVALID_PARAMETER, STATUS_BUFFER_TOO_SMALL); other levels are STATUS_NOT_IMPLEMENTED.
// STATUS_DEVICE_NOT_READY without a machine.
NTSTATUS CallNtPowerInformation(POWER_INFORMATION_LEVEL level, void* inputBuffer,
                                ULONG inputBufferLength, void* outputBuffer,
                                ULONG outputBufferLength);

// --- the notebook -------------------------------------------------------------------------------

namespace notebook {

constexpr int kBatterySlots = 6;

struct ManufactureDate {
    unsigned year = 0;
    unsigned month = 0;  // 1 to 12
    unsigned day = 0;    // 1 to the month's last day
};

struct Battery {
    int slot = 0;  // 1 to kBatterySlots
    bool present = false;
    DWORD designedCapacity = 0;   // mWh
    DWORD fullCapacity = 0;       // mWh, full-charged
    DWORD remainingCapacity = 0;  // mWh, now
    DWORD rate = 0;               // mW; charging at 0 mW: a rate the battery does not report
    bool charging = false;
    bool discharging = false;
    std::wstring chemistry;  // "LION"
    std::wstring deviceName;
    std::wstring manufacturer;
    std::wstring serialNumber;
    ManufactureDate manufactured;
    DWORD temperature = 0;  // tenths of a kelvin
    // A battery whose driver refuses to be opened (CreateFileW fails), as a broken one does.
    bool unopenable = false;
    // Changes every time the battery is put in; 0 while the bay is empty.
    DWORD tag = 0;

    // Remaining capacity in percent of the full-charged capacity, rounded down.
    unsigned Percent() const;
    // The terminal voltage in mV of a four-cell lithium-ion pack, linear in the charge from
    // 12.0 V empty to 16.8 V full; 0 when the full-charged capacity is unknown (0).
    DWORD Voltage() const;
};

struct PowerSource {
    bool acOnline = true;
    std::vector<Battery> batteries;  // bays 1 to kBatterySlots, in order
};

// The state now; none without a machine.
[[nodiscard]] std::optional<PowerSource> ReadPowerSource();

// Mains power on or off. False with a reason without a machine or when the database fails.
[[nodiscard]] bool SetAcOnline(bool online, std::string* why = nullptr);

// What to change in a battery; unset members stay. Checked as a whole first, so that a bad value
// changes nothing.
struct BatteryChange {
    std::optional<bool> present;
    std::optional<unsigned> percent;         // 0 to 100: the charge, of the full-charged capacity
    std::optional<DWORD> rate;               // 0 to 1000000 mW
    std::optional<DWORD> fullCapacity;       // 1 to the designed capacity, mWh
    std::optional<std::wstring> chemistry;   // 1 to 4 characters
    std::optional<std::wstring> deviceName;  // texts: at most kMaxBatteryText characters
    std::optional<std::wstring> manufacturer;
    std::optional<std::wstring> serialNumber;
    std::optional<ManufactureDate> manufactured;  // a real day of the years 1980 to 2099
    std::optional<DWORD> temperature;             // 0 to 5000 tenths of a kelvin
    std::optional<bool> unopenable;
};
constexpr std::size_t kMaxBatteryText = 31;
[[nodiscard]] bool ChangeBattery(int slot, const BatteryChange& change, std::string* why = nullptr);

// Whether the notebook may hibernate (IsPwrHibernateAllowed). Allowed on a fresh machine.
[[nodiscard]] bool SetHibernateAllowed(bool allowed, std::string* why = nullptr);

// Milliseconds of the clock the notebook's time stamps use: the system clock, or the one a test
// set. A test clock lasts until it is set back to null.
using PowerClock = std::function<std::int64_t()>;
void SetPowerClock(PowerClock clock);
std::int64_t PowerClockNow();

// The state as lines for people ("mains power  on", "battery 1  present, 80% ...").
std::vector<std::wstring> DescribePowerState();

}  // namespace notebook

}  // namespace platform
