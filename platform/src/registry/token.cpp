/*
 * Gives the process token the Windows privilege calls: a table says which accounts hold each
 * privilege and which start enabled, and the enabled set of each (machine, account SID) lives in
 * one process-wide map guarded by a mutex. OpenProcessToken makes a handle that captures the
 * current identity and the requested access. AdjustTokenPrivileges changes that identity's entry
 * in the map, and ProcessPrivilegeEnabled reads it. Every token handle opened for the same account
 * on the same machine shares one enabled set, so a change made through one is seen through all of
 * them.
 */
#include "platform/token.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handle_table.h"
#include "platform/handles.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "token_state.h"

namespace platform {

namespace {

// Who holds a privilege, and who has it enabled from the start.
enum Holder : unsigned {
    // Each account kind has one bit; kEveryone is all three bits (7) and kAdminAndService is the
    // administrator and service bits (6), so a privilege is held by a kind when its column ANDed
    // with that kind's bit is non-zero.
    kLimited = 1,
    kAdmin = 2,
    kService = 4,
    kEveryone = 7,
    kAdminAndService = 6
};

struct Privilege {
    const wchar_t* name;
    DWORD luid;
    unsigned holders;
    unsigned enabledByDefault;
};

// The LUIDs are Windows' well-known privilege values; the holders follow a workstation's default
// user rights.
constexpr Privilege kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2, kService, 0},
    {L"SeAssignPrimaryTokenPrivilege", 3, kService, 0},
    {L"SeLockMemoryPrivilege", 4, kService, kService},
    {L"SeIncreaseQuotaPrivilege", 5, kAdminAndService, 0},
    {L"SeMachineAccountPrivilege", 6, 0, 0},
    {L"SeTcbPrivilege", 7, kService, kService},
    {L"SeSecurityPrivilege", 8, kAdminAndService, 0},
    {L"SeTakeOwnershipPrivilege", 9, kAdminAndService, 0},
    {L"SeLoadDriverPrivilege", 10, kAdminAndService, 0},
    {L"SeSystemProfilePrivilege", 11, kAdminAndService, 0},
    {L"SeSystemtimePrivilege", 12, kAdminAndService, 0},
    {L"SeProfileSingleProcessPrivilege", 13, kAdminAndService, kService},
    {L"SeIncreaseBasePriorityPrivilege", 14, kAdminAndService, kService},
    {L"SeCreatePagefilePrivilege", 15, kAdminAndService, kService},
    {L"SeCreatePermanentPrivilege", 16, kService, kService},
    {L"SeBackupPrivilege", detail::kSeBackupPrivilege, kAdminAndService, 0},
    {L"SeRestorePrivilege", detail::kSeRestorePrivilege, kAdminAndService, 0},
    {L"SeShutdownPrivilege", 19, kEveryone, 0},
    {L"SeDebugPrivilege", 20, kAdminAndService, kService},
    {L"SeAuditPrivilege", 21, kService, kService},
    {L"SeSystemEnvironmentPrivilege", 22, kAdminAndService, 0},
    {L"SeChangeNotifyPrivilege", 23, kEveryone, kEveryone},
    {L"SeRemoteShutdownPrivilege", 24, kAdmin, 0},
    {L"SeUndockPrivilege", 25, kEveryone, 0},
    {L"SeSyncAgentPrivilege", 26, 0, 0},
    {L"SeEnableDelegationPrivilege", 27, 0, 0},
    {L"SeManageVolumePrivilege", 28, kAdminAndService, 0},
    {L"SeImpersonatePrivilege", 29, kAdminAndService, kAdminAndService},
    {L"SeCreateGlobalPrivilege", 30, kAdminAndService, kAdminAndService},
    {L"SeTrustedCredManAccessPrivilege", 31, 0, 0},
    {L"SeRelabelPrivilege", 32, 0, 0},
    {L"SeIncreaseWorkingSetPrivilege", 33, kEveryone, 0},
    {L"SeTimeZonePrivilege", 34, kEveryone, 0},
    {L"SeCreateSymbolicLinkPrivilege", 35, kAdminAndService, 0},
};

using Mask = std::uint64_t;

// The mask has 64 bits, so luid must stay below 64; callers that take a LUID from outside check
// this first, and the table's own values stop at 35.
constexpr Mask Bit(DWORD luid) {
    return Mask{1} << luid;
}

// Any kind not listed here gets the limited account's bit.
unsigned HolderOf(AccountKind kind) {
    switch (kind) {
        case AccountKind::Administrator:
            return kAdmin;
        case AccountKind::Service:
            return kService;
        case AccountKind::Limited:
        default:
            return kLimited;
    }
}

// The privileges whose column (holders or enabledByDefault) names holder.
Mask MaskOf(unsigned Privilege::*column, unsigned holder) {
    // The column is picked by member pointer, so one loop serves both columns. For example, with
    // holder kAdmin (2), SeShutdownPrivilege (kEveryone) is selected and SeCreateTokenPrivilege
    // (kService) is not. A holder of 0 selects nothing.
    Mask mask = 0;
    for (const auto& p : kPrivileges) {
        if (p.*column & holder)
            mask |= Bit(p.luid);
    }
    return mask;
}

Mask HeldMask(unsigned holder) {
    return MaskOf(&Privilege::holders, holder);
}

Mask DefaultMask(unsigned holder) {
    return MaskOf(&Privilege::enabledByDefault, holder);
}

// A token is the view of one account's privileges in this process; holder is 0 for a process
// that runs as no account, which then holds nothing.
struct TokenIdentity {
    const Machine* machine = nullptr;
    std::wstring sid;
    unsigned holder = 0;
};

// With no process account, sid stays empty and holder stays 0, so the identity holds no
// privileges.
TokenIdentity CurrentIdentity() {
    TokenIdentity id;
    id.machine = Machine::Current();
    if (auto account = ProcessAccount()) {
        id.sid = account->sid;
        id.holder = HolderOf(account->kind);
    }
    return id;
}

// The enabled privileges of each account this process has run as, per machine.
struct EnabledStates {
    std::mutex mutex;
    std::map<std::pair<const Machine*, std::wstring>, Mask> enabled;

    // Only the first sight of an identity inserts its default-enabled mask; later calls return the
    // stored mask untouched. Callers must hold mutex.
    Mask& For(const TokenIdentity& id) {
        return enabled.try_emplace({id.machine, id.sid}, DefaultMask(id.holder)).first->second;
    }
};

// The states are allocated once and never destroyed, so they stay usable for calls made while
// static objects are being destroyed at exit.
EnabledStates& States() {
    static EnabledStates* states = new EnabledStates;
    return *states;
}

class TokenObject final : public detail::KernelObject {
  public:
    // The access is kept exactly as OpenProcessToken was asked for it; AdjustTokenPrivileges
    // checks its bits.
    TokenObject(TokenIdentity identity, DWORD access)
        : m_identity(std::move(identity)), m_access(access) {}
    detail::ObjectKind Kind() const override { return detail::ObjectKind::Token; }
    const TokenIdentity& Identity() const { return m_identity; }
    DWORD Access() const { return m_access; }

  private:
    TokenIdentity m_identity;
    DWORD m_access;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The enabled bit comes from the current mask and the by-default bit from the holder's table
// column. AdjustTokenPrivileges calls this before it applies a change, so the result describes the
// previous state.
DWORD Attributes(DWORD luid, Mask enabled, unsigned holder) {
    DWORD attributes = (enabled & Bit(luid)) ? SE_PRIVILEGE_ENABLED : 0;
    if (DefaultMask(holder) & Bit(luid))
        attributes |= SE_PRIVILEGE_ENABLED_BY_DEFAULT;
    return attributes;
}

}  // namespace

namespace detail {

bool ProcessPrivilegeEnabled(DWORD privilege) {
    // This keeps Bit within the 64-bit mask.
    if (privilege >= 64)
        return false;
    TokenIdentity id = CurrentIdentity();
    // A privilege the account does not hold is reported disabled without locking or touching the
    // shared map.
    if (!(HeldMask(id.holder) & Bit(privilege)))
        return false;
    auto& states = States();
    std::lock_guard lock(states.mutex);
    return (states.For(id) & Bit(privilege)) != 0;
}

}  // namespace detail

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
    if (!token)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only the current-process pseudo handle is accepted.
    if (process != GetCurrentProcess())
        return Fail(ERROR_INVALID_HANDLE);
    *token = detail::InsertHandle(std::make_shared<TokenObject>(CurrentIdentity(), desiredAccess));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
    if (!name || !luid)
        return Fail(ERROR_INVALID_PARAMETER);
    // Leading backslashes are dropped, so both "\\NAME" and "NAME" match the machine's name
    // setting, which is compared without regard to case. Having no current machine fails the same
    // way as a name that does not match.
    if (systemName && *systemName) {
        std::wstring_view system(systemName);
        while (!system.empty() && system.front() == L'\\')
            system.remove_prefix(1);
        Machine* machine = Machine::Current();
        if (!machine || !EqualsNoCase(system, machine->Setting("name"))) {
            // Another machine cannot be reached, as when its RPC server is unavailable.
            constexpr DWORD kRpcServerUnavailable = 1722;
            return Fail(kRpcServerUnavailable);
        }
    }
    // Privilege names are matched without regard to case, and only the LowPart of the LUID is ever
    // non-zero.
    for (const auto& p : kPrivileges) {
        if (EqualsNoCase(p.name, name)) {
            luid->LowPart = p.luid;
            luid->HighPart = 0;
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                           PDWORD returnLength) {
    auto object = detail::LookupHandleAs<TokenObject>(token, detail::ObjectKind::Token);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    if (!(object->Access() & TOKEN_ADJUST_PRIVILEGES))
        return Fail(ERROR_ACCESS_DENIED);
    // Reporting the previous state also needs query access.
    if (previousState && !(object->Access() & TOKEN_QUERY))
        return Fail(ERROR_ACCESS_DENIED);
    if (!disableAllPrivileges && !newState)
        return Fail(ERROR_INVALID_PARAMETER);

    // Copied first: previousState may be the same buffer as newState.
    std::vector<LUID_AND_ATTRIBUTES> requested;
    if (!disableAllPrivileges) {
        const LUID_AND_ATTRIBUTES* entries = newState->Privileges;
        requested.assign(entries, entries + newState->PrivilegeCount);
    }

    const TokenIdentity& id = object->Identity();
    Mask held = HeldMask(id.holder);
    auto& states = States();
    std::lock_guard lock(states.mutex);
    Mask& enabled = states.For(id);
    // Changes go into next, and enabled is assigned only at the end, so a call that fails on a
    // short buffer leaves the enabled set as it was.
    Mask next = enabled;
    bool notAll = false;
    std::vector<LUID_AND_ATTRIBUTES> changed;
    // Setting a privilege that is already in the asked state records nothing, so changed lists
    // only real transitions, each with its attributes from before the change. A LUID repeated in
    // the request sees the earlier entry's effect, so enabling and then disabling it records two
    // entries.
    auto set = [&](DWORD luid, bool on) {
        if (((next & Bit(luid)) != 0) == on)
            return;
        changed.push_back({{luid, 0}, Attributes(luid, next, id.holder)});
        next = on ? (next | Bit(luid)) : (next & ~Bit(luid));
    };
    if (disableAllPrivileges) {
        // The whole table is walked, not only held privileges; privileges that are not enabled are
        // no-ops.
        for (const auto& p : kPrivileges)
            set(p.luid, false);
    } else {
        for (const auto& entry : requested) {
            // A LUID that is not held is skipped and the call still succeeds, with
            // ERROR_NOT_ALL_ASSIGNED. For example, a limited account (holder 1) asking for
            // SeDebugPrivilege, whose holders are 6, gets 6 & 1 = 0. Only SE_PRIVILEGE_ENABLED is
            // read from the attributes; any other attribute value disables.
            if (entry.Luid.HighPart != 0 || entry.Luid.LowPart >= 64 ||
                !(held & Bit(entry.Luid.LowPart))) {
                notAll = true;
                continue;
            }
            set(entry.Luid.LowPart, (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }

    if (previousState) {
        // The size is the TOKEN_PRIVILEGES header plus one LUID_AND_ATTRIBUTES entry per change.
        // It is reported through returnLength even when the buffer turns out to be too small.
        DWORD needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                          changed.size() * sizeof(LUID_AND_ATTRIBUTES));
        if (returnLength)
            *returnLength = needed;
        if (bufferLength < needed)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        previousState->PrivilegeCount = static_cast<DWORD>(changed.size());
        LUID_AND_ATTRIBUTES* out = previousState->Privileges;
        for (std::size_t i = 0; i < changed.size(); ++i)
            out[i] = changed[i];
    }
    enabled = next;
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

}  // namespace platform
