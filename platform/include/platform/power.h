// Windows power management as PowrProf offers it: the legacy power policies of Windows XP and the
// GUID power schemes of Windows Vista and 7.
//
// XP keeps its policies in the registry, as Windows does, so that programs that read the keys
// directly see what these functions wrote:
//   HKEY_CURRENT_USER "Control Panel\PowerCfg"
//       CurrentPowerPolicy (REG_SZ, the active policy number)
//       PowerPolicies\<n>: Name, Description (REG_SZ), Policies (REG_BINARY, USER_POWER_POLICY)
//       GlobalPowerPolicy: Policies (REG_BINARY, GLOBAL_USER_POWER_POLICY)
//   HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Controls Folder\PowerCfg"
//       LastID (REG_SZ)
//       PowerPolicies\<n>: Policies (REG_BINARY, MACHINE_POWER_POLICY)
//       ProcessorPolicies\<n>: Policies (REG_BINARY, MACHINE_PROCESSOR_POWER_POLICY)
//       GlobalPowerPolicy: Policies (REG_BINARY, GLOBAL_MACHINE_POWER_POLICY)
// The user parts live in each user's own hive, so every user has his own copies and his own active
// policy; the machine parts are shared and only administrators and the service may write them.
//
// Vista's schemes, their settings and the AC and DC value index of each live in machine.db.
//
// The records keep Windows' published layouts byte for byte (the registry holds them as they are);
// the sizes and offsets are checked below.
#pragma once

#include <cstddef>

#include "platform/base.h"
#include "platform/guid.h"

namespace platform {

using PUINT = UINT*;
using LPARAM = LONG_PTR;

// --- power states and actions -------------------------------------------------------------------

enum SYSTEM_POWER_STATE : std::int32_t {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7,
};

enum POWER_ACTION : std::int32_t {
    PowerActionNone = 0,
    PowerActionReserved = 1,
    PowerActionSleep = 2,
    PowerActionHibernate = 3,
    PowerActionShutdown = 4,
    PowerActionShutdownReset = 5,
    PowerActionShutdownOff = 6,
    PowerActionWarmEject = 7,
};

// POWER_ACTION_POLICY.Flags
constexpr ULONG POWER_ACTION_QUERY_ALLOWED = 0x00000001;
constexpr ULONG POWER_ACTION_UI_ALLOWED = 0x00000002;
constexpr ULONG POWER_ACTION_OVERRIDE_APPS = 0x00000004;
constexpr ULONG POWER_ACTION_LIGHTEST_FIRST = 0x10000000;
constexpr ULONG POWER_ACTION_LOCK_CONSOLE = 0x20000000;
constexpr ULONG POWER_ACTION_DISABLE_WAKES = 0x40000000;
constexpr ULONG POWER_ACTION_CRITICAL = 0x80000000;

// POWER_ACTION_POLICY.EventCode
constexpr ULONG POWER_LEVEL_USER_NOTIFY_TEXT = 0x00000001;
constexpr ULONG POWER_LEVEL_USER_NOTIFY_SOUND = 0x00000002;
constexpr ULONG POWER_LEVEL_USER_NOTIFY_EXEC = 0x00000004;
constexpr ULONG POWER_USER_NOTIFY_BUTTON = 0x00000008;
constexpr ULONG POWER_USER_NOTIFY_SHUTDOWN = 0x00000010;
constexpr ULONG POWER_FORCE_TRIGGER_RESET = 0x80000000;

// Processor throttling policies (USER_POWER_POLICY.ThrottlePolicyAc/Dc,
// PROCESSOR_POWER_POLICY.DynamicThrottle).
constexpr UCHAR PO_THROTTLE_NONE = 0;
constexpr UCHAR PO_THROTTLE_CONSTANT = 1;
constexpr UCHAR PO_THROTTLE_DEGRADE = 2;
constexpr UCHAR PO_THROTTLE_ADAPTIVE = 3;
constexpr UCHAR PO_THROTTLE_MAXIMUM = 4;

// GLOBAL_USER_POWER_POLICY.GlobalFlags
constexpr ULONG EnableSysTrayBatteryMeter = 0x01;
constexpr ULONG EnableMultiBatteryDisplay = 0x02;
constexpr ULONG EnablePasswordLogon = 0x04;
constexpr ULONG EnableWakeOnRing = 0x08;
constexpr ULONG EnableVideoDimDisplay = 0x10;

// Indexes of GLOBAL_USER_POWER_POLICY.DischargePolicy.
constexpr int NUM_DISCHARGE_POLICIES = 4;
constexpr int DISCHARGE_POLICY_CRITICAL = 0;
constexpr int DISCHARGE_POLICY_LOW = 1;

// --- the policy records -------------------------------------------------------------------------

struct POWER_ACTION_POLICY {
    POWER_ACTION Action;
    ULONG Flags;
    ULONG EventCode;
};
using PPOWER_ACTION_POLICY = POWER_ACTION_POLICY*;

// One battery discharge alarm: when the charge falls to BatteryLevel percent, take PowerPolicy.
struct SYSTEM_POWER_LEVEL {
    BOOLEAN Enable;
    UCHAR Spare[3];
    ULONG BatteryLevel;
    POWER_ACTION_POLICY PowerPolicy;
    SYSTEM_POWER_STATE MinSystemState;
};

// The per-user part of a power policy (80 bytes in the registry).
struct USER_POWER_POLICY {
    ULONG Revision;
    POWER_ACTION_POLICY IdleAc;
    POWER_ACTION_POLICY IdleDc;
    ULONG IdleTimeoutAc;
    ULONG IdleTimeoutDc;
    UCHAR IdleSensitivityAc;
    UCHAR IdleSensitivityDc;
    UCHAR ThrottlePolicyAc;
    UCHAR ThrottlePolicyDc;
    SYSTEM_POWER_STATE MaxSleepAc;
    SYSTEM_POWER_STATE MaxSleepDc;
    ULONG Reserved[2];
    ULONG VideoTimeoutAc;
    ULONG VideoTimeoutDc;
    ULONG SpindownTimeoutAc;
    ULONG SpindownTimeoutDc;
    BOOLEAN OptimizeForPowerAc;
    BOOLEAN OptimizeForPowerDc;
    UCHAR FanThrottleToleranceAc;
    UCHAR FanThrottleToleranceDc;
    UCHAR ForcedThrottleAc;
    UCHAR ForcedThrottleDc;
};
using PUSER_POWER_POLICY = USER_POWER_POLICY*;

// The machine-wide part of a power policy (64 bytes in the registry).
struct MACHINE_POWER_POLICY {
    ULONG Revision;
    SYSTEM_POWER_STATE MinSleepAc;
    SYSTEM_POWER_STATE MinSleepDc;
    SYSTEM_POWER_STATE ReducedLatencySleepAc;
    SYSTEM_POWER_STATE ReducedLatencySleepDc;
    ULONG DozeTimeoutAc;
    ULONG DozeTimeoutDc;
    ULONG DozeS4TimeoutAc;
    ULONG DozeS4TimeoutDc;
    UCHAR MinThrottleAc;
    UCHAR MinThrottleDc;
    UCHAR pad1[2];
    POWER_ACTION_POLICY OverThrottledAc;
    POWER_ACTION_POLICY OverThrottledDc;
};
using PMACHINE_POWER_POLICY = MACHINE_POWER_POLICY*;

struct POWER_POLICY {
    USER_POWER_POLICY user;
    MACHINE_POWER_POLICY mach;
};
using PPOWER_POLICY = POWER_POLICY*;

// The per-user part of the global policy: buttons, lid and battery alarms (176 bytes).
struct GLOBAL_USER_POWER_POLICY {
    ULONG Revision;
    POWER_ACTION_POLICY PowerButtonAc;
    POWER_ACTION_POLICY PowerButtonDc;
    POWER_ACTION_POLICY SleepButtonAc;
    POWER_ACTION_POLICY SleepButtonDc;
    POWER_ACTION_POLICY LidCloseAc;
    POWER_ACTION_POLICY LidCloseDc;
    SYSTEM_POWER_LEVEL DischargePolicy[NUM_DISCHARGE_POLICIES];
    ULONG GlobalFlags;
};
using PGLOBAL_USER_POWER_POLICY = GLOBAL_USER_POWER_POLICY*;

// The machine-wide part of the global policy (16 bytes).
struct GLOBAL_MACHINE_POWER_POLICY {
    ULONG Revision;
    SYSTEM_POWER_STATE LidOpenWakeAc;
    SYSTEM_POWER_STATE LidOpenWakeDc;
    ULONG BroadcastCapacityResolution;
};
using PGLOBAL_MACHINE_POWER_POLICY = GLOBAL_MACHINE_POWER_POLICY*;

struct GLOBAL_POWER_POLICY {
    GLOBAL_USER_POWER_POLICY user;
    GLOBAL_MACHINE_POWER_POLICY mach;
};
using PGLOBAL_POWER_POLICY = GLOBAL_POWER_POLICY*;

// One processor idle-state (C-state) policy.
struct PROCESSOR_POWER_POLICY_INFO {
    ULONG TimeCheck;
    ULONG DemoteLimit;
    ULONG PromoteLimit;
    UCHAR DemotePercent;
    UCHAR PromotePercent;
    UCHAR Spare[2];
    ULONG AllowDemotion : 1;
    ULONG AllowPromotion : 1;
    ULONG Reserved : 30;
};

struct PROCESSOR_POWER_POLICY {
    ULONG Revision;
    UCHAR DynamicThrottle;
    UCHAR Spare[3];
    ULONG DisableCStates : 1;
    ULONG Reserved : 31;
    ULONG PolicyCount;
    PROCESSOR_POWER_POLICY_INFO Policy[3];
};
using PPROCESSOR_POWER_POLICY = PROCESSOR_POWER_POLICY*;

struct MACHINE_PROCESSOR_POWER_POLICY {
    ULONG Revision;
    PROCESSOR_POWER_POLICY ProcessorPolicyAc;
    PROCESSOR_POWER_POLICY ProcessorPolicyDc;
};
using PMACHINE_PROCESSOR_POWER_POLICY = MACHINE_PROCESSOR_POWER_POLICY*;

static_assert(sizeof(POWER_ACTION_POLICY) == 12);
static_assert(sizeof(SYSTEM_POWER_LEVEL) == 24);
static_assert(sizeof(USER_POWER_POLICY) == 80);
static_assert(offsetof(USER_POWER_POLICY, IdleAc) == 4);
static_assert(offsetof(USER_POWER_POLICY, IdleDc) == 16);
static_assert(offsetof(USER_POWER_POLICY, IdleTimeoutAc) == 28);
static_assert(offsetof(USER_POWER_POLICY, IdleSensitivityAc) == 36);
static_assert(offsetof(USER_POWER_POLICY, ThrottlePolicyAc) == 38);
static_assert(offsetof(USER_POWER_POLICY, MaxSleepAc) == 40);
static_assert(offsetof(USER_POWER_POLICY, VideoTimeoutAc) == 56);
static_assert(offsetof(USER_POWER_POLICY, SpindownTimeoutAc) == 64);
static_assert(offsetof(USER_POWER_POLICY, OptimizeForPowerAc) == 72);
static_assert(offsetof(USER_POWER_POLICY, ForcedThrottleAc) == 76);
static_assert(offsetof(USER_POWER_POLICY, ForcedThrottleDc) == 77);
static_assert(sizeof(MACHINE_POWER_POLICY) == 64);
static_assert(offsetof(MACHINE_POWER_POLICY, DozeTimeoutAc) == 20);
static_assert(offsetof(MACHINE_POWER_POLICY, DozeS4TimeoutAc) == 28);
static_assert(offsetof(MACHINE_POWER_POLICY, DozeS4TimeoutDc) == 32);
static_assert(offsetof(MACHINE_POWER_POLICY, MinThrottleAc) == 36);
static_assert(offsetof(MACHINE_POWER_POLICY, OverThrottledAc) == 40);
static_assert(offsetof(MACHINE_POWER_POLICY, OverThrottledDc) == 52);
static_assert(sizeof(POWER_POLICY) == 144);
static_assert(offsetof(POWER_POLICY, mach) == 80);
static_assert(sizeof(GLOBAL_USER_POWER_POLICY) == 176);
static_assert(offsetof(GLOBAL_USER_POWER_POLICY, LidCloseAc) == 52);
static_assert(offsetof(GLOBAL_USER_POWER_POLICY, DischargePolicy) == 76);
static_assert(offsetof(GLOBAL_USER_POWER_POLICY, GlobalFlags) == 172);
static_assert(sizeof(GLOBAL_MACHINE_POWER_POLICY) == 16);
static_assert(sizeof(GLOBAL_POWER_POLICY) == 192);
static_assert(offsetof(GLOBAL_POWER_POLICY, mach) == 176);
static_assert(sizeof(PROCESSOR_POWER_POLICY_INFO) == 20);
static_assert(sizeof(PROCESSOR_POWER_POLICY) == 76);
static_assert(offsetof(PROCESSOR_POWER_POLICY, DynamicThrottle) == 4);
static_assert(offsetof(PROCESSOR_POWER_POLICY, PolicyCount) == 12);
static_assert(offsetof(PROCESSOR_POWER_POLICY, Policy) == 16);
static_assert(sizeof(MACHINE_PROCESSOR_POWER_POLICY) == 156);
static_assert(offsetof(MACHINE_PROCESSOR_POWER_POLICY, ProcessorPolicyAc) == 4);
static_assert(offsetof(MACHINE_PROCESSOR_POWER_POLICY, ProcessorPolicyDc) == 80);

// --- Windows XP: legacy power policies ----------------------------------------------------------

// The enumeration callback: the policy's number, its name and description with their sizes in
// bytes as the registry holds them (UTF-16 with the terminator: (length + 1) × 2), the policy, and
// the caller's value. It answers non-zero to go on.
using PWRSCHEMESENUMPROC = BOOLEAN (*)(UINT index, DWORD nameBytes, LPWSTR name, DWORD descBytes,
                                       LPWSTR description, PPOWER_POLICY policy, LPARAM lParam);

// The caller's active policy number (CurrentPowerPolicy). FALSE with ERROR_FILE_NOT_FOUND when the
// caller's hive has none, ERROR_INVALID_DATA when it is not a number.
BOOLEAN GetActivePwrScheme(PUINT id);

// Makes policy id the caller's active policy. A global policy or a policy given with it is stored
// as well (the global policy as the caller's and the machine's, the policy as policy id). FALSE
// with ERROR_FILE_NOT_FOUND when policy id does not exist; writing a machine part needs an
// administrator or the service (ERROR_ACCESS_DENIED).
BOOLEAN SetActivePwrScheme(UINT id, PGLOBAL_POWER_POLICY globalPolicy, PPOWER_POLICY policy);

// Policy id: the user part from the caller's hive, the machine part from the machine. FALSE with
// ERROR_FILE_NOT_FOUND when either is missing, ERROR_INVALID_DATA when one has the wrong size.
BOOLEAN ReadPwrScheme(UINT id, PPOWER_POLICY policy);

// Writes policy *id: creates it when it does not exist, replaces it otherwise. A null name or
// description keeps the one stored (a new policy gets an empty text). The machine part needs an
// administrator or the service (ERROR_ACCESS_DENIED, and nothing is written).
BOOLEAN WritePwrScheme(PUINT id, LPCWSTR name, LPCWSTR description, PPOWER_POLICY policy);

// The processor policy of policy id (machine-wide). FALSE with ERROR_FILE_NOT_FOUND when missing.
BOOLEAN ReadProcessorPwrScheme(UINT id, PMACHINE_PROCESSOR_POWER_POLICY policy);
BOOLEAN WriteProcessorPwrScheme(UINT id, PMACHINE_PROCESSOR_POWER_POLICY policy);

// Deletes policy id: the caller's user part and the machine's parts. FALSE with
// ERROR_FILE_NOT_FOUND when it does not exist, ERROR_ACCESS_DENIED when it is the caller's active
// policy or the caller may not change the machine.
BOOLEAN DeletePwrScheme(UINT id);

// Calls callback for every policy that the caller's hive lists and whose parts can be read, in the
// registry's order of the policy keys, until it answers FALSE. TRUE when the enumeration ran (also
// when the callback stopped it); FALSE with ERROR_INVALID_PARAMETER without a callback,
// ERROR_FILE_NOT_FOUND when the caller has no policies.
BOOLEAN EnumPwrSchemes(PWRSCHEMESENUMPROC callback, LPARAM lParam);

// Whether the machine can hibernate and hibernation is switched on.
BOOLEAN IsPwrHibernateAllowed();

// The global policy: the user part from the caller's hive, the machine part from the machine.
BOOLEAN ReadGlobalPwrPolicy(PGLOBAL_POWER_POLICY policy);
// Writes both parts, the machine part first: a caller that may not change the machine gets
// ERROR_ACCESS_DENIED and nothing is written.
BOOLEAN WriteGlobalPwrPolicy(PGLOBAL_POWER_POLICY policy);

// --- Windows Vista: GUID power schemes ----------------------------------------------------------

// What PowerEnumerate lists.
enum POWER_DATA_ACCESSOR : std::int32_t {
    ACCESS_SCHEME = 16,
    ACCESS_SUBGROUP = 17,
    ACCESS_INDIVIDUAL_SETTING = 18,
};

// Windows' own schemes.
inline constexpr GUID GUID_MAX_POWER_SAVINGS{// "Power saver"
                                             0xA1841308,
                                             0x3541,
                                             0x4FAB,
                                             {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
inline constexpr GUID GUID_MIN_POWER_SAVINGS{// "High performance"
                                             0x8C5E7FDA,
                                             0xE8BF,
                                             0x4A96,
                                             {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
inline constexpr GUID GUID_TYPICAL_POWER_SAVINGS{// "Balanced"
                                                 0x381B4222,
                                                 0xF694,
                                                 0x41F0,
                                                 {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};

// Subgroups and the settings of this machine.
inline constexpr GUID NO_SUBGROUP_GUID{
    0xFEA3413E, 0x7E05, 0x4911, {0x9A, 0x71, 0x70, 0x03, 0x31, 0xF1, 0xC2, 0x94}};
inline constexpr GUID GUID_VIDEO_SUBGROUP{
    0x7516B95F, 0xF776, 0x4464, {0x8C, 0x53, 0x06, 0x16, 0x7F, 0x40, 0xCC, 0x99}};
inline constexpr GUID GUID_VIDEO_POWERDOWN_TIMEOUT{
    0x3C0BC021, 0xC8A8, 0x4E07, {0xA9, 0x73, 0x6B, 0x14, 0xCB, 0xCB, 0x2B, 0x7E}};
inline constexpr GUID GUID_DEVICE_POWER_POLICY_VIDEO_BRIGHTNESS{
    0xADED5E82, 0xB909, 0x4619, {0x99, 0x49, 0xF5, 0xD7, 0x1D, 0xAC, 0x0B, 0xCB}};
inline constexpr GUID GUID_DISK_SUBGROUP{
    0x0012EE47, 0x9041, 0x4B5D, {0x9B, 0x77, 0x53, 0x5F, 0xBA, 0x8B, 0x14, 0x42}};
inline constexpr GUID GUID_DISK_POWERDOWN_TIMEOUT{
    0x6738E2C4, 0xE8A5, 0x4A42, {0xB1, 0x6A, 0xE0, 0x40, 0xE7, 0x69, 0x75, 0x6E}};
inline constexpr GUID GUID_SLEEP_SUBGROUP{
    0x238C9FA8, 0x0AAD, 0x41ED, {0x83, 0xF4, 0x97, 0xBE, 0x24, 0x2C, 0x8F, 0x20}};
inline constexpr GUID GUID_STANDBY_TIMEOUT{
    0x29F6C1DB, 0x86DA, 0x48C5, {0x9F, 0xDB, 0xF2, 0xB6, 0x7B, 0x1F, 0x44, 0xDA}};
inline constexpr GUID GUID_HIBERNATE_TIMEOUT{
    0x9D7815A6, 0x7EE4, 0x497E, {0x88, 0x88, 0x51, 0x5A, 0x05, 0xF0, 0x23, 0x64}};
inline constexpr GUID GUID_PROCESSOR_SETTINGS_SUBGROUP{
    0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00}};
inline constexpr GUID GUID_PROCESSOR_THROTTLE_MINIMUM{
    0x893DEE8E, 0x2BEF, 0x41E0, {0x89, 0xC6, 0xB5, 0x5D, 0x09, 0x29, 0x96, 0x4C}};
inline constexpr GUID GUID_PROCESSOR_THROTTLE_MAXIMUM{
    0xBC5038F7, 0x23E0, 0x4960, {0x96, 0xDA, 0x33, 0xAB, 0xAF, 0x59, 0x35, 0xEC}};
inline constexpr GUID GUID_PROCESSOR_IDLESTATE_POLICY{
    0x68F262A7, 0xF621, 0x4069, {0xB9, 0xA5, 0x48, 0x74, 0x16, 0x9B, 0xE2, 0x3C}};
inline constexpr GUID GUID_PROCESSOR_PERFSTATE_POLICY{
    0xBBDC3814, 0x18E9, 0x4463, {0x8A, 0x55, 0xD1, 0x97, 0x32, 0x7C, 0x45, 0xC0}};

// Every Vista function takes a root power key that must be null (ERROR_INVALID_PARAMETER
// otherwise), and answers ERROR_SUCCESS or a Windows error: ERROR_FILE_NOT_FOUND for a scheme,
// subgroup or setting that does not exist, ERROR_INVALID_PARAMETER for a missing argument.
//
// Text buffers hold wchar_t text and their sizes are host bytes (sizeof(wchar_t) per character,
// the terminator included), so that a buffer sized with sizeof, or allocated with the size a query
// answered, always holds what is copied into it.

// The index-th scheme (ACCESS_SCHEME), subgroup of a scheme (ACCESS_SUBGROUP) or setting of a
// subgroup (ACCESS_INDIVIDUAL_SETTING), in GUID order, as a GUID into buffer. ERROR_NO_MORE_ITEMS
// past the last; ERROR_MORE_DATA with the size needed in *bufferSize for a null or small buffer.
DWORD PowerEnumerate(HKEY root, const GUID* scheme, const GUID* subgroup,
                     POWER_DATA_ACCESSOR access, ULONG index, UCHAR* buffer, DWORD* bufferSize);

// The active scheme, in a GUID allocated with LocalAlloc that the caller frees with LocalFree.
DWORD PowerGetActiveScheme(HKEY root, GUID** active);
DWORD PowerSetActiveScheme(HKEY root, const GUID* scheme);

// A scheme's value index of one setting for mains power (AC) or battery power (DC). A write outside
// the setting's range fails with ERROR_INVALID_PARAMETER.
DWORD PowerReadACValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, LPDWORD value);
DWORD PowerReadDCValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, LPDWORD value);
DWORD PowerWriteACValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, DWORD value);
DWORD PowerWriteDCValueIndex(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, DWORD value);

// The name or description of a setting (setting given), of a subgroup (subgroup given, setting
// null) or of a scheme (both null). A scheme given with a subgroup or setting must exist. Without a
// buffer, or with one that is too small, the answer is ERROR_MORE_DATA with the size needed in
// *bufferSize; on success *bufferSize is the size copied.
DWORD PowerReadFriendlyName(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, UCHAR* buffer, LPDWORD bufferSize);
DWORD PowerReadDescription(HKEY root, const GUID* scheme, const GUID* subgroup, const GUID* setting,
                           UCHAR* buffer, LPDWORD bufferSize);
// The text is buffer up to its terminator or bufferSize bytes.
DWORD PowerWriteFriendlyName(HKEY root, const GUID* scheme, const GUID* subgroup,
                             const GUID* setting, const UCHAR* buffer, DWORD bufferSize);
DWORD PowerWriteDescription(HKEY root, const GUID* scheme, const GUID* subgroup,
                            const GUID* setting, const UCHAR* buffer, DWORD bufferSize);

// Copies a scheme with its name, description and values. When *destination is null the new scheme
// gets a fresh GUID, allocated with LocalAlloc into *destination; otherwise it gets the GUID given
// (ERROR_ALREADY_EXISTS when that scheme exists).
DWORD PowerDuplicateScheme(HKEY root, const GUID* source, GUID** destination);

// Deletes a scheme and its values. The active scheme cannot be deleted (ERROR_ACCESS_DENIED).
DWORD PowerDeleteScheme(HKEY root, const GUID* scheme);

// The smallest and largest value index a setting takes.
DWORD PowerReadValueMin(HKEY root, const GUID* subgroup, const GUID* setting, LPDWORD value);
DWORD PowerReadValueMax(HKEY root, const GUID* subgroup, const GUID* setting, LPDWORD value);

}  // namespace platform
