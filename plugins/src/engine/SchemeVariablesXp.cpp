// CSchemeEx: the scheme variables that Windows XP keeps in a power policy, and the rules that move
// the idle action when a standby or hibernate time changes.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/power.h"

namespace {

// Both policy records of a scheme.
struct XP_SCHEME_POLICIES {
    // Read together by ReadXpPolicies and written back whole by SetXpPolicyVariable, so a change
    // to one power source leaves the other source's values as they were read.
    platform::POWER_POLICY power;
    platform::MACHINE_PROCESSOR_POWER_POLICY processor;
};

// Reads both records of scheme nIndex: 1, or 0 after the log line naming the one that failed.
int ReadXpPolicies(int nIndex, XP_SCHEME_POLICIES& policies) {
    // Zeroed first, so a failed read leaves no fields from an earlier use of the caller's
    // variable.
    policies = {};
    if (!platform::ReadPwrScheme(static_cast<platform::UINT>(nIndex), &policies.power)) {
        CPavlibBase::DBGOUT(L"CSchemeEx::GetPwrVariable: Can't read pwr scheme: %ld", nIndex);
        return 0;
    }
    // The processor record is read only after the power record succeeded; a failure of either read
    // fails the whole call.
    if (!platform::ReadProcessorPwrScheme(static_cast<platform::UINT>(nIndex),
                                          &policies.processor)) {
        CPavlibBase::DBGOUT(L"CSchemeEx::GetPwrVariable: Can't read cpu scheme: %ld", nIndex);
        return 0;
    }
    return 1;
}

// The fields of one power source.
struct XP_SOURCE_FIELDS {
    // Each member refers into one XP_SCHEME_POLICIES, so this must not outlive it, and assignments
    // through it change the records that are later written back.
    platform::POWER_ACTION_POLICY& idle;
    platform::ULONG& ulIdleTimeout;
    platform::ULONG& ulDozeS4Timeout;
    platform::ULONG& ulVideoTimeout;
    platform::ULONG& ulSpindownTimeout;
    platform::UCHAR& ucThrottlePolicy;
    platform::UCHAR& ucForcedThrottle;
    platform::UCHAR& ucDynamicThrottle;
};

// Any nonzero bAC picks the Ac members. The doze timeout comes from the machine part, the dynamic
// throttle from the processor record, and the rest from the user part.
XP_SOURCE_FIELDS SourceFields(XP_SCHEME_POLICIES& policies, int bAC) {
    platform::USER_POWER_POLICY& user = policies.power.user;
    platform::MACHINE_POWER_POLICY& mach = policies.power.mach;
    if (bAC)
        return {user.IdleAc,
                user.IdleTimeoutAc,
                mach.DozeS4TimeoutAc,
                user.VideoTimeoutAc,
                user.SpindownTimeoutAc,
                user.ThrottlePolicyAc,
                user.ForcedThrottleAc,
                policies.processor.ProcessorPolicyAc.DynamicThrottle};
    return {user.IdleDc,
            user.IdleTimeoutDc,
            mach.DozeS4TimeoutDc,
            user.VideoTimeoutDc,
            user.SpindownTimeoutDc,
            user.ThrottlePolicyDc,
            user.ForcedThrottleDc,
            policies.processor.ProcessorPolicyDc.DynamicThrottle};
}

// A processor speed of 100 percent: no forced throttling.
const platform::UCHAR FULL_SPEED = 100;

// The idle action of a standby time and a further time to hibernation (0 for none): standby when
// there is one, and hibernation after it; without standby, hibernation alone; else nothing.
void SetIdleAction(long long llStandby, long long llToHibernate,
                   platform::POWER_ACTION_POLICY& idle, platform::ULONG& ulIdleTimeout,
                   platform::ULONG& ulDozeS4Timeout) {
    // Worked: standby 600 and to-hibernate 1200 give sleep with idle 600 and doze 1200, so
    // hibernation comes at 1800. Standby 0 and to-hibernate 1800 give hibernate with idle 1800 and
    // doze 0. Both 0 give no action and both timeouts 0.
    long long llIdle = llStandby;
    long long llDozeS4 = llToHibernate;
    idle.Action = platform::PowerActionNone;
    if (llStandby != 0) {
        idle.Action = platform::PowerActionSleep;
    } else if (llToHibernate != 0) {
        idle.Action = platform::PowerActionHibernate;
        llIdle = llToHibernate;
        llDozeS4 = 0;
    }
    ulIdleTimeout = static_cast<platform::ULONG>(llIdle);
    ulDozeS4Timeout = static_cast<platform::ULONG>(llDozeS4);
}

}  // namespace

int CSchemeEx::GetXpPolicyVariable(int nIndex, int bAC, int nVar) {
    XP_SCHEME_POLICIES policies;
    // The records are read afresh on each call, so the answer is what the stored scheme holds.
    if (!ReadXpPolicies(nIndex, policies))
        return -1;
    XP_SOURCE_FIELDS fields = SourceFields(policies, bAC);
    switch (nVar) {
        case VAR_MONITOROFFTIMEOUT:
            return static_cast<int>(fields.ulVideoTimeout);
        case VAR_DISKOFFTIMEOUT:
            return static_cast<int>(fields.ulSpindownTimeout);
        case VAR_STANDBYTIMEOUT:
            // The idle timeout is a standby time only while the idle action is sleep; with
            // hibernation or no action, standby reads as 0.
            if (fields.idle.Action == platform::PowerActionSleep) {
                int nValue = static_cast<int>(fields.ulIdleTimeout);
                if (bAC)
                    DBGOUT(L"pwrPolicy.user.IdleAc.Action==PowerActionSleep, iRetVar=%d\n", nValue);
                return nValue;
            }
            if (bAC)
                DBGOUT(L"pwrPolicy.user.IdleAc.Action!=PowerActionSleep\n");
            return 0;
        case VAR_HIBERNATETIMEOUT:
            return GetHibernateTimeOutFromUserPowerPolicy(bAC != 0, policies.power);
        case VAR_CPUADAPTIVE:
            return fields.ucThrottlePolicy;
        case VAR_CPUSPEED:
            // Adaptive throttling reads as speed 0.
            if (fields.ucThrottlePolicy != 0 && fields.ucDynamicThrottle != 0)
                return 0;
            // A fixed speed; it is 100 after CpuAdaptive or CpuSpeed 0 was set through
            // SetXpPolicyVariable.
            return fields.ucForcedThrottle;
        default:
            // CpuSpeedMin and CpuSpeedMax have no place in an XP policy.
            return -1;
    }
}

// Returns 1 on success and -1 when a read, the validation or a write fails. Returns -2 when a
// standby or hibernate time breaks the order rules below; in that case nothing is written.
int CSchemeEx::SetXpPolicyVariable(int nIndex, int bAC, int nVar, const wchar_t* szName,
                                   int nValue) {
    // A read-modify-write of records that every request shares.
    CEngineLock lock;
    XP_SCHEME_POLICIES policies;
    if (!ReadXpPolicies(nIndex, policies))
        return -1;
    // Validation runs after the read, so an unreadable scheme fails with -1 whatever the value.
    if (!ValidateData(szName, nValue)) {
        DBGOUT(L"ValidateData error");
        return -1;
    }
    XP_SOURCE_FIELDS fields = SourceFields(policies, bAC);
    switch (nVar) {
        case VAR_MONITOROFFTIMEOUT:
            fields.ulVideoTimeout = static_cast<platform::ULONG>(nValue);
            break;
        case VAR_DISKOFFTIMEOUT:
            fields.ulSpindownTimeout = static_cast<platform::ULONG>(nValue);
            break;
        case VAR_STANDBYTIMEOUT:
            // Besides the standby time, this may move hibernation and change the idle action.
            if (ApplyStandbyRule(bAC, nValue, fields.idle, fields.ulIdleTimeout,
                                 fields.ulDozeS4Timeout) != 0)
                return -2;
            break;
        case VAR_HIBERNATETIMEOUT:
            if (ApplyHibernateRule(bAC, nValue, fields.idle, fields.ulIdleTimeout,
                                   fields.ulDozeS4Timeout) != 0)
                return -2;
            break;
        case VAR_CPUADAPTIVE:
            // Switching adaptive on or off also resets the forced throttle to full speed, so any
            // fixed speed set earlier is dropped.
            fields.ucDynamicThrottle = static_cast<platform::UCHAR>(nValue);
            fields.ucThrottlePolicy = static_cast<platform::UCHAR>(nValue);
            fields.ucForcedThrottle = FULL_SPEED;
            break;
        case VAR_CPUSPEED:
            if (nValue == 0) {
                fields.ucDynamicThrottle = platform::PO_THROTTLE_ADAPTIVE;
                fields.ucThrottlePolicy = platform::PO_THROTTLE_ADAPTIVE;
                fields.ucForcedThrottle = FULL_SPEED;
            } else {
                fields.ucThrottlePolicy = platform::PO_THROTTLE_NONE;
                fields.ucDynamicThrottle = platform::PO_THROTTLE_NONE;
                fields.ucForcedThrottle = static_cast<platform::UCHAR>(nValue);
            }
            break;
        default:
            // CpuSpeedMin and CpuSpeedMax: the policies are written back unchanged.
            break;
    }
    // The processor record is written before the power record. If the second write fails, the
    // first stays written and the call returns -1.
    if (!platform::WriteProcessorPwrScheme(static_cast<platform::UINT>(nIndex),
                                           &policies.processor)) {
        DBGOUT(L"::WriteProcessorPwrScheme error");
        return -1;
    }
    platform::UINT uIndex = static_cast<platform::UINT>(nIndex);
    if (!platform::WritePwrScheme(&uIndex, nullptr, nullptr, &policies.power)) {
        DBGOUT(L"::WritePwrScheme error");
        return -1;
    }
    return 1;
}

int CSchemeEx::ApplyStandbyRule(int bAC, int nStandby, platform::POWER_ACTION_POLICY& idle,
                                platform::ULONG& ulIdleTimeout, platform::ULONG& ulDozeS4Timeout) {
    // The values are widened to long long, so sums and differences of ULONG timeouts and the int
    // argument cannot wrap before their signs are checked.
    long long llStandby = nStandby;
    long long llIdle = ulIdleTimeout;
    long long llDozeS4 = ulDozeS4Timeout;
    // The moment of hibernation, counted from the start of idling.
    long long llHibernate = llDozeS4 != 0 ? llIdle + llDozeS4 : 0;
    long long llNewHibernate = llHibernate;
    long long k = llDozeS4;
    // Only a standby at or past the current hibernation moment moves that moment; otherwise k
    // keeps the old doze and hibernation stays where it was.
    if (llHibernate != 0 && llStandby >= llHibernate) {
        // The new standby would reach hibernation: hibernation moves to the next option.
        llNewHibernate = GetHiberTimeFromStandbyTime(nStandby);
        if (idle.Action != platform::PowerActionHibernate) {
            k = llNewHibernate - llIdle;
            // On AC, hibernation must come strictly after the old idle time; on DC it may equal
            // it. A new hibernation time of 0 drops hibernation instead of failing.
            if (bAC ? k <= 0 : k < 0) {
                if (llNewHibernate != 0)
                    return -2;
                k = 0;
            }
            llDozeS4 = k;
            // With an old idle time of 0, k is cleared, so no hibernation follows the new standby.
            if (llIdle == 0 && k != 0)
                llDozeS4 = k = 0;
        }
    }
    // A kept or moved hibernation is passed as its distance past the new standby, so counted from
    // the start of idling it still falls at llNewHibernate.
    SetIdleAction(llStandby, k != 0 ? llNewHibernate - llStandby : 0, idle, ulIdleTimeout,
                  ulDozeS4Timeout);
    return 0;
}

int CSchemeEx::ApplyHibernateRule(int bAC, int nHibernate, platform::POWER_ACTION_POLICY& idle,
                                  platform::ULONG& ulIdleTimeout,
                                  platform::ULONG& ulDozeS4Timeout) {
    // When hibernation is the idle action on its own, its time is the idle timeout itself and no
    // standby is involved.
    if (idle.Action == platform::PowerActionHibernate) {
        ulIdleTimeout = static_cast<platform::ULONG>(nHibernate);
        return 0;
    }
    long long llIdle = ulIdleTimeout;
    // nHibernate counts from the start of idling, so the doze is its distance past the current
    // idle time. With idle 600, a value of 1800 gives doze 1200, while 300 is rejected with -2.
    long long k = static_cast<long long>(nHibernate) - llIdle;
    // On AC, equal times are rejected; on DC they drop hibernation. A value of 0 drops hibernation
    // on both.
    if (bAC ? k <= 0 : k < 0) {
        if (nHibernate != 0)
            return -2;
        k = 0;
    }
    // With an idle time of 0, this makes hibernation the idle action at nHibernate; otherwise
    // sleep stays at the idle time with hibernation after it.
    SetIdleAction(llIdle, k, idle, ulIdleTimeout, ulDozeS4Timeout);
    return 0;
}
