// Windows XP's six default power policies, as a fresh installation on a notebook has them.

#include "xp_defaults.h"

#include "platform/power.h"
#include "xp_registry.h"

namespace platform::detail {

namespace {

// One default policy, in the terms the Power Options dialog shows: seconds until each thing
// happens (0: never), and the processor throttling on each power source.
struct DefaultPolicy {
    // The name and description become the Name and Description text values of the user's policy
    // key.
    const wchar_t* name;
    const wchar_t* description;
    ULONG monitorAc, monitorDc;
    ULONG diskAc, diskDc;
    ULONG standbyAc, standbyDc;
    ULONG hibernateAc, hibernateDc;  // from the start of inactivity, not from standby
    // Each throttle value goes both to the user policy's ThrottlePolicy and to the processor
    // policy's DynamicThrottle for the same power source.
    UCHAR throttleAc, throttleDc;
};

// A policy's index here is its id and the number in its registry key names, so the order matters:
// id 1, Portable/Laptop, is the one InstallXpUserDefaults makes current, and LastID is written as
// 5, the last index.
const DefaultPolicy kPolicies[] = {
    {L"Home/Office Desk", L"For computers that stay plugged in at a desk.", 1200, 300, 0, 600, 0,
     300, 0, 0, PO_THROTTLE_NONE, PO_THROTTLE_ADAPTIVE},
    {L"Portable/Laptop", L"For portable computers that run on batteries.", 900, 300, 1800, 300,
     1200, 300, 10800, 7200, PO_THROTTLE_ADAPTIVE, PO_THROTTLE_ADAPTIVE},
    {L"Presentation", L"Keeps the display on for presentations.", 0, 0, 0, 300, 0, 900, 0, 0,
     PO_THROTTLE_ADAPTIVE, PO_THROTTLE_DEGRADE},
    {L"Always On", L"Keeps the computer running at all times.", 1200, 900, 0, 1800, 0, 0, 0, 0,
     PO_THROTTLE_NONE, PO_THROTTLE_NONE},
    {L"Minimal Power Management", L"Turns off only the display and the hard disks.", 900, 300, 0,
     900, 0, 0, 0, 0, PO_THROTTLE_ADAPTIVE, PO_THROTTLE_ADAPTIVE},
    {L"Max Battery", L"Saves as much battery power as possible.", 900, 60, 0, 180, 1200, 120, 0,
     2700, PO_THROTTLE_ADAPTIVE, PO_THROTTLE_DEGRADE},
};

// Windows keeps standby and hibernation in one idle action: standby after the idle time-out and
// hibernation DozeS4Timeout later, or hibernation alone after the idle time-out.
void SetIdle(ULONG standby, ULONG hibernate, POWER_ACTION_POLICY* action, ULONG* idleTimeout,
             ULONG* dozeS4) {
    *action = {PowerActionNone, 0, 0};
    *idleTimeout = 0;
    *dozeS4 = 0;
    // Standby takes the single idle action whenever it is set. Example: Portable/Laptop on AC has
    // standby 1200 and hibernate 10800, which gives sleep after 1200 seconds and a DozeS4 time-out
    // of 9600.
    if (standby != 0) {
        action->Action = PowerActionSleep;
        *idleTimeout = standby;
        // A hibernate time not past the standby time is dropped: Home/Office on DC, with standby
        // 300 and hibernate 0, gets sleep at 300 and no doze.
        if (hibernate > standby)
            *dozeS4 = hibernate - standby;
    } else if (hibernate != 0) {
        // With no standby, hibernation takes the idle slot itself; for example, standby 0 and
        // hibernate 3600 gives hibernation after 3600 seconds with no doze.
        action->Action = PowerActionHibernate;
        *idleTimeout = hibernate;
    }
}

// Builds both halves of one policy from a table row. Only the idle actions, display and disk
// time-outs and throttles come from the row; everything else is the same for every policy. The
// halves are written apart, mach under HKEY_LOCAL_MACHINE and user under the user's hive.
POWER_POLICY PolicyOf(const DefaultPolicy& d) {
    POWER_POLICY p{};
    USER_POWER_POLICY& u = p.user;
    MACHINE_POWER_POLICY& m = p.mach;
    u.Revision = 1;
    m.Revision = 1;
    // The machine half's DozeS4 time-outs are filled in by the same call as the user half's idle
    // action, because both come from one standby and hibernate pair.
    SetIdle(d.standbyAc, d.hibernateAc, &u.IdleAc, &u.IdleTimeoutAc, &m.DozeS4TimeoutAc);
    SetIdle(d.standbyDc, d.hibernateDc, &u.IdleDc, &u.IdleTimeoutDc, &m.DozeS4TimeoutDc);
    u.IdleSensitivityAc = 90;
    u.IdleSensitivityDc = 90;
    u.ThrottlePolicyAc = d.throttleAc;
    u.ThrottlePolicyDc = d.throttleDc;
    u.MaxSleepAc = PowerSystemSleeping3;
    u.MaxSleepDc = PowerSystemSleeping3;
    u.VideoTimeoutAc = d.monitorAc;
    u.VideoTimeoutDc = d.monitorDc;
    u.SpindownTimeoutAc = d.diskAc;
    u.SpindownTimeoutDc = d.diskDc;
    u.OptimizeForPowerAc = FALSE;
    u.OptimizeForPowerDc = TRUE;
    u.FanThrottleToleranceAc = 100;
    u.FanThrottleToleranceDc = 80;
    u.ForcedThrottleAc = 100;
    u.ForcedThrottleDc = 100;
    m.MinSleepAc = PowerSystemSleeping1;
    m.MinSleepDc = PowerSystemSleeping1;
    m.ReducedLatencySleepAc = PowerSystemSleeping1;
    m.ReducedLatencySleepDc = PowerSystemSleeping1;
    m.OverThrottledAc = {PowerActionNone, 0, 0};
    m.OverThrottledDc = {PowerActionNone, 0, 0};
    return p;
}

// Each power source gets this same three-state table; only DynamicThrottle differs between AC and
// DC.
PROCESSOR_POWER_POLICY ProcessorPolicyOf(UCHAR throttle) {
    PROCESSOR_POWER_POLICY p{};
    p.Revision = 1;
    p.DynamicThrottle = throttle;
    p.PolicyCount = 3;
    // C1 promotes to C2, C2 promotes to C3 and demotes to C1, C3 demotes to C2.
    p.Policy[0] = {0, 0, 100, 0, 0, {}, 0, 1, 0};
    p.Policy[1] = {800, 100, 800, 0, 0, {}, 1, 1, 0};
    p.Policy[2] = {800, 800, 0, 0, 0, {}, 1, 0, 0};
    return p;
}

MACHINE_PROCESSOR_POWER_POLICY MachineProcessorPolicyOf(const DefaultPolicy& d) {
    MACHINE_PROCESSOR_POWER_POLICY p{};
    p.Revision = 1;
    p.ProcessorPolicyAc = ProcessorPolicyOf(d.throttleAc);
    p.ProcessorPolicyDc = ProcessorPolicyOf(d.throttleDc);
    return p;
}

// Every button and lid action built here may query applications and show UI.
POWER_ACTION_POLICY Action(POWER_ACTION action) {
    return {action, POWER_ACTION_QUERY_ALLOWED | POWER_ACTION_UI_ALLOWED, 0};
}

}  // namespace

UINT DefaultPolicyCount() {
    return static_cast<UINT>(std::size(kPolicies));
}

// Ids past the table, 6 and up, give null.
const wchar_t* DefaultPolicyName(UINT id) {
    return id < DefaultPolicyCount() ? kPolicies[id].name : nullptr;
}

// One value serves both roots: the machine installer stores only mach, and the user installer
// stores only user.
GLOBAL_POWER_POLICY DefaultGlobalPolicy() {
    GLOBAL_POWER_POLICY g{};
    GLOBAL_USER_POWER_POLICY& u = g.user;
    u.Revision = 1;
    u.PowerButtonAc = Action(PowerActionShutdownOff);
    u.PowerButtonDc = Action(PowerActionShutdownOff);
    u.SleepButtonAc = Action(PowerActionSleep);
    u.SleepButtonDc = Action(PowerActionSleep);
    u.LidCloseAc = Action(PowerActionSleep);
    u.LidCloseDc = Action(PowerActionSleep);
    // A critical battery at level 3 hibernates, overriding applications and notifying with text;
    // the low level at 10 only notifies.
    u.DischargePolicy[DISCHARGE_POLICY_CRITICAL] = {
        TRUE,
        {},
        3,
        {PowerActionHibernate, POWER_ACTION_OVERRIDE_APPS, POWER_LEVEL_USER_NOTIFY_TEXT},
        PowerSystemSleeping1};
    u.DischargePolicy[DISCHARGE_POLICY_LOW] = {
        TRUE, {}, 10, {PowerActionNone, 0, POWER_LEVEL_USER_NOTIFY_TEXT}, PowerSystemSleeping1};
    u.GlobalFlags = EnableSysTrayBatteryMeter | EnablePasswordLogon | EnableVideoDimDisplay;
    g.mach = {1, PowerSystemWorking, PowerSystemWorking, 25};
    return g;
}

DWORD InstallXpMachineDefaults() {
    GLOBAL_POWER_POLICY global = DefaultGlobalPolicy();
    DWORD status = ERROR_SUCCESS;
    // The first failed write turns every later call into a no-op, so the function returns that
    // first error. A value already present is left as it is and counts as success.
    auto write = [&](const std::wstring& key, const void* data, DWORD size) {
        if (status != ERROR_SUCCESS || PolicyValueExists(HKEY_LOCAL_MACHINE, key, kPoliciesValue)) {
            return;
        }
        status = WritePolicyBinary(HKEY_LOCAL_MACHINE, key, kPoliciesValue, data, size);
    };
    write(kMachineGlobalPolicy, &global.mach, sizeof global.mach);
    for (UINT id = 0; id < DefaultPolicyCount(); ++id) {
        POWER_POLICY policy = PolicyOf(kPolicies[id]);
        MACHINE_PROCESSOR_POWER_POLICY processor = MachineProcessorPolicyOf(kPolicies[id]);
        write(PolicyKey(kMachinePowerPolicies, id), &policy.mach, sizeof policy.mach);
        write(PolicyKey(kMachineProcessorPolicies, id), &processor, sizeof processor);
    }
    // LastID, written here as "5", is also kept as it is when already present.
    if (status == ERROR_SUCCESS &&
        !PolicyValueExists(HKEY_LOCAL_MACHINE, kMachinePowerCfg, L"LastID")) {
        status = WritePolicyString(HKEY_LOCAL_MACHINE, kMachinePowerCfg, L"LastID",
                                   std::to_wstring(DefaultPolicyCount() - 1));
    }
    return status;
}

// True only when the global value and both values of each of the six ids exist; their contents and
// LastID are not checked.
bool HasXpMachineDefaults() {
    if (!PolicyValueExists(HKEY_LOCAL_MACHINE, kMachineGlobalPolicy, kPoliciesValue))
        return false;
    for (UINT id = 0; id < DefaultPolicyCount(); ++id) {
        if (!PolicyValueExists(HKEY_LOCAL_MACHINE, PolicyKey(kMachinePowerPolicies, id),
                               kPoliciesValue) ||
            !PolicyValueExists(HKEY_LOCAL_MACHINE, PolicyKey(kMachineProcessorPolicies, id),
                               kPoliciesValue)) {
            return false;
        }
    }
    return true;
}

DWORD InstallXpUserDefaults(HKEY userRoot) {
    DWORD status = ERROR_SUCCESS;
    // A notebook starts on the policy made for it.
    if (!PolicyValueExists(userRoot, kUserPowerCfg, L"CurrentPowerPolicy")) {
        // "1" is the id of Portable/Laptop in kPolicies.
        status = WritePolicyString(userRoot, kUserPowerCfg, L"CurrentPowerPolicy", L"1");
    }
    GLOBAL_POWER_POLICY global = DefaultGlobalPolicy();
    if (status == ERROR_SUCCESS &&
        !PolicyValueExists(userRoot, kUserGlobalPolicy, kPoliciesValue)) {
        status = WritePolicyBinary(userRoot, kUserGlobalPolicy, kPoliciesValue, &global.user,
                                   sizeof global.user);
    }
    // A key that is already present skips the whole policy, whatever values it holds. The loop
    // ends at the first failed write and returns its status.
    for (UINT id = 0; id < DefaultPolicyCount() && status == ERROR_SUCCESS; ++id) {
        std::wstring key = PolicyKey(kUserPowerPolicies, id);
        if (PolicyKeyExists(userRoot, key))
            continue;
        POWER_POLICY policy = PolicyOf(kPolicies[id]);
        status = WritePolicyString(userRoot, key, L"Name", kPolicies[id].name);
        if (status == ERROR_SUCCESS) {
            status = WritePolicyString(userRoot, key, L"Description", kPolicies[id].description);
        }
        if (status == ERROR_SUCCESS) {
            status =
                WritePolicyBinary(userRoot, key, kPoliciesValue, &policy.user, sizeof policy.user);
        }
    }
    return status;
}

}  // namespace platform::detail
