// The battery class driver: one battery device per battery in the notebook, found as a device
// interface of GUID_DEVICE_BATTERY (SetupDiGetClassDevsW with DIGCF_PRESENT |
// DIGCF_DEVICEINTERFACE, then SetupDiEnumDeviceInterfaces and SetupDiGetDeviceInterfaceDetailW),
// opened with CreateFileW on the interface's path and asked with DeviceIoControl.
//
// A battery device belongs to its bay: its interface is listed while the bay holds a battery,
// and a handle stays open when the battery is taken out. Every battery put in gets a new tag;
// IOCTL_BATTERY_QUERY_TAG gives the tag of the battery now in the bay, and the other requests
// name the tag they mean, so a request for a battery that was taken out (even if it was put back)
// fails with ERROR_FILE_NOT_FOUND. The answers come from the notebook's battery model
// (power_status.h) at the moment of the request, so they agree with GetSystemPowerStatus and
// CallNtPowerInformation, which add the batteries up.
//
// Texts (device name, manufacturer, serial number, unique id) are NUL-terminated wchar_t strings
// of this host: an output buffer of n bytes receives at most n / sizeof(wchar_t) characters with
// the NUL; one that is too small fails with ERROR_INSUFFICIENT_BUFFER and receives nothing.
#pragma once

#include "platform/base.h"
#include "platform/device_io.h"
#include "platform/guid.h"

namespace platform {

// The device interface class of batteries.
inline constexpr GUID GUID_DEVICE_BATTERY{
    0x72631E54, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};

constexpr DWORD FILE_DEVICE_BATTERY = 0x29;

// Input: the time to wait for a battery, in ms (ULONG). Output: the tag (ULONG).
constexpr DWORD IOCTL_BATTERY_QUERY_TAG =
    CTL_CODE(FILE_DEVICE_BATTERY, 0x10, METHOD_BUFFERED, FILE_READ_ACCESS);
// Input: BATTERY_QUERY_INFORMATION. Output: what the level names.
constexpr DWORD IOCTL_BATTERY_QUERY_INFORMATION =
    CTL_CODE(FILE_DEVICE_BATTERY, 0x11, METHOD_BUFFERED, FILE_READ_ACCESS);
// Input: BATTERY_WAIT_STATUS. Output: BATTERY_STATUS.
constexpr DWORD IOCTL_BATTERY_QUERY_STATUS =
    CTL_CODE(FILE_DEVICE_BATTERY, 0x13, METHOD_BUFFERED, FILE_READ_ACCESS);

constexpr ULONG BATTERY_TAG_INVALID = 0;
constexpr ULONG BATTERY_UNKNOWN_CAPACITY = 0xFFFFFFFF;
constexpr ULONG BATTERY_UNKNOWN_VOLTAGE = 0xFFFFFFFF;
constexpr LONG BATTERY_UNKNOWN_RATE = static_cast<LONG>(0x80000000);
constexpr ULONG BATTERY_UNKNOWN_TIME = 0xFFFFFFFF;

enum BATTERY_QUERY_INFORMATION_LEVEL : std::int32_t {
    BatteryInformation = 0,
    BatteryGranularityInformation = 1,
    BatteryTemperature = 2,  // ULONG, tenths of a kelvin
    BatteryEstimatedTime = 3,
    BatteryDeviceName = 4,
    BatteryManufactureDate = 5,
    BatteryManufactureName = 6,
    BatteryUniqueID = 7,
    BatterySerialNumber = 8,
};

struct BATTERY_QUERY_INFORMATION {
    ULONG BatteryTag;
    BATTERY_QUERY_INFORMATION_LEVEL InformationLevel;
    LONG AtRate;
};
using PBATTERY_QUERY_INFORMATION = BATTERY_QUERY_INFORMATION*;
static_assert(sizeof(BATTERY_QUERY_INFORMATION) == 12);

// BATTERY_INFORMATION::Capabilities.
constexpr ULONG BATTERY_SYSTEM_BATTERY = 0x80000000;
constexpr ULONG BATTERY_CAPACITY_RELATIVE = 0x40000000;
constexpr ULONG BATTERY_IS_SHORT_TERM = 0x20000000;

// Capacities in mWh.
struct BATTERY_INFORMATION {
    ULONG Capabilities;
    UCHAR Technology;  // 0 primary, 1 rechargeable
    UCHAR Reserved[3];
    UCHAR Chemistry[4];  // "LION", no terminator
    ULONG DesignedCapacity;
    ULONG FullChargedCapacity;
    ULONG DefaultAlert1;
    ULONG DefaultAlert2;
    ULONG CriticalBias;
    ULONG CycleCount;
};
using PBATTERY_INFORMATION = BATTERY_INFORMATION*;
static_assert(sizeof(BATTERY_INFORMATION) == 36);
static_assert(offsetof(BATTERY_INFORMATION, Chemistry) == 8);
static_assert(offsetof(BATTERY_INFORMATION, DesignedCapacity) == 12);

struct BATTERY_MANUFACTURE_DATE {
    UCHAR Day;
    UCHAR Month;
    USHORT Year;
};
using PBATTERY_MANUFACTURE_DATE = BATTERY_MANUFACTURE_DATE*;
static_assert(sizeof(BATTERY_MANUFACTURE_DATE) == 4);

// BATTERY_STATUS::PowerState and BATTERY_WAIT_STATUS::PowerState.
constexpr ULONG BATTERY_POWER_ON_LINE = 0x1;
constexpr ULONG BATTERY_DISCHARGING = 0x2;
constexpr ULONG BATTERY_CHARGING = 0x4;
constexpr ULONG BATTERY_CRITICAL = 0x8;

// What the status request waits for. The driver answers at once, whatever the conditions: the
// status of a battery here changes only when someone changes the notebook.
struct BATTERY_WAIT_STATUS {
    ULONG BatteryTag;
    ULONG Timeout;
    ULONG PowerState;
    ULONG LowCapacity;
    ULONG HighCapacity;
};
using PBATTERY_WAIT_STATUS = BATTERY_WAIT_STATUS*;
static_assert(sizeof(BATTERY_WAIT_STATUS) == 20);

// Capacity in mWh, Voltage in mV, Rate in mW: positive while charging, negative while
// discharging.
struct BATTERY_STATUS {
    ULONG PowerState;
    ULONG Capacity;
    ULONG Voltage;
    LONG Rate;
};
using PBATTERY_STATUS = BATTERY_STATUS*;
static_assert(sizeof(BATTERY_STATUS) == 16);

}  // namespace platform
