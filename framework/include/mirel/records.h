// The parameter and result records of the power requests, as they cross the framework.
//
// Both ends (the client libraries and the plugin) read and write these byte for byte: every number
// is a 32-bit little-endian integer and every text a fixed-size narrow field in the ANSI code page,
// NUL-terminated within the field. The layouts are checked at compile time below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the records are copied as they lie in memory, which needs a little-endian host");

// Index of a scheme item in the AC and DC arrays of PM_Power_Scheme_Data_ALL.
enum PM_SCHEME_ITEM {
    PM_ITEM_CPU_SPEED = 0,
    PM_ITEM_BACKLIGHT_LEVEL,
    PM_ITEM_LAN_SPEED,
    PM_ITEM_GLIMR,
    PM_ITEM_MONITOR_OFF_TIMEOUT,
    PM_ITEM_STANDBY_TIMEOUT,
    PM_ITEM_WIFI,
    PM_ITEM_LAN_STATUS,
    PM_ITEM_3G,
    PM_ITEM_COUNT
};

// A whole scheme (QUERY_SCHEME_ALL, ADD_SCHEME_ALL, EDIT_SCHEME_ALL).
struct PM_Power_Scheme_Data_ALL {
    char name[32];
    char desc[512];
    std::int32_t id;  // in ADD_SCHEME_ALL: the scheme the new one is copied from
    std::int32_t AC[PM_ITEM_COUNT];
    std::int32_t DC[PM_ITEM_COUNT];
    std::int32_t IfDefault;
    std::int32_t IconNum;
    std::int32_t IfShow;
};

// One scheme variable (QUERY_SCHEME, EDIT_SCHEME, GET_SCHEME_VAR_COUNT, GET_SCHEME_VAR_OPT_VALUE).
struct PM_Variable_Data {
    std::int32_t schemeID;
    std::int32_t ifAC;
    char valName[32];
    std::int32_t val;  // the new value, or the option index in GET_SCHEME_VAR_OPT_VALUE
};

// Name and description of a scheme (ADD_SCHEME, GET_SCHEME_NAME).
struct PM_Scheme_Name_Data {
    char name[32];
    char desc[512];
    std::int32_t copyFrom;
    std::int32_t reserved;
};

// Access to one INI key (GET_INT_FROM_CONFIG, GET_STR_FROM_CONFIG, PUT_INT_INTO_CONFIG,
// PUT_STR_INTO_CONFIG). kind 0 is a file of the installation folder, 1 a file of the service
// host's own configuration folder.
struct PM_Config_Data {
    std::int32_t kind;
    char file[256];
    char section[256];
    char key[256];
    char string[256];
    std::int32_t defaultValue;
    std::int32_t value;
};

// The tray application's automatic start (AUTORUN_PAVRA).
struct PM_AutoRun_Data {
    std::int32_t bAutoRun;
    char path[260];
};

// The power state (GET_POWER_INFO): state 1 mains, 2 battery, 4 charging, -1 unknown.
struct PM_Power_Info_Data {
    std::int32_t state;
    std::int32_t percent;
    std::int32_t seconds;
};

// One battery (GET_BATTERY_INFO). Bytes that carry no field are 0.
struct PM_Battery_Info_Data {
    std::int32_t state;
    std::int32_t percent;
    std::int32_t seconds;
    std::uint32_t DesignedCapacity;
    std::uint32_t FullChargedCapacity;
    std::uint8_t reserved1[3];
    char Chemistry[4];  // no terminator
    std::uint8_t reserved2;
    std::uint32_t ecWord[3];
};

static_assert(sizeof(PM_Power_Scheme_Data_ALL) == 632);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, desc) == 32);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, id) == 544);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, AC) == 548);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, AC) + 4 * PM_ITEM_LAN_STATUS == 576);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, AC) + 4 * PM_ITEM_3G == 580);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, DC) == 584);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, DC) + 4 * PM_ITEM_GLIMR == 596);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, DC) + 4 * PM_ITEM_3G == 616);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, IfDefault) == 620);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, IconNum) == 624);
static_assert(offsetof(PM_Power_Scheme_Data_ALL, IfShow) == 628);

static_assert(sizeof(PM_Variable_Data) == 44);
static_assert(offsetof(PM_Variable_Data, ifAC) == 4);
static_assert(offsetof(PM_Variable_Data, valName) == 8);
static_assert(offsetof(PM_Variable_Data, val) == 40);

static_assert(sizeof(PM_Scheme_Name_Data) == 552);
static_assert(offsetof(PM_Scheme_Name_Data, desc) == 32);
static_assert(offsetof(PM_Scheme_Name_Data, copyFrom) == 544);
static_assert(offsetof(PM_Scheme_Name_Data, reserved) == 548);

static_assert(sizeof(PM_Config_Data) == 1036);
static_assert(offsetof(PM_Config_Data, file) == 4);
static_assert(offsetof(PM_Config_Data, section) == 260);
static_assert(offsetof(PM_Config_Data, key) == 516);
static_assert(offsetof(PM_Config_Data, string) == 772);
static_assert(offsetof(PM_Config_Data, defaultValue) == 1028);
static_assert(offsetof(PM_Config_Data, value) == 1032);

static_assert(sizeof(PM_AutoRun_Data) == 264);
static_assert(offsetof(PM_AutoRun_Data, path) == 4);

static_assert(sizeof(PM_Power_Info_Data) == 12);
static_assert(offsetof(PM_Power_Info_Data, percent) == 4);
static_assert(offsetof(PM_Power_Info_Data, seconds) == 8);

static_assert(sizeof(PM_Battery_Info_Data) == 40);
static_assert(offsetof(PM_Battery_Info_Data, DesignedCapacity) == 12);
static_assert(offsetof(PM_Battery_Info_Data, FullChargedCapacity) == 16);
static_assert(offsetof(PM_Battery_Info_Data, Chemistry) == 23);
static_assert(offsetof(PM_Battery_Info_Data, ecWord) == 28);
