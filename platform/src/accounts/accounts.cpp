/*
 * Answers Windows account calls from the machine's account records: looking up an account's SID
 * and domain by name, converting SIDs to and from text, and naming the process's account. Failures
 * set the thread's last error and return FALSE, and calls that fill caller buffers report the size
 * needed when a buffer is missing or short, so the caller can retry.
 */
#include "platform/accounts.h"

#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace platform {

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Whether a system name given to the look-ups is this computer.
bool IsLocalSystem(LPCWSTR systemName) {
    // A null or empty name means this computer; \\PC and PC both match a computer named pc, and
    // with no machine no name is local.
    if (!systemName || !*systemName)
        return true;
    std::wstring_view name = systemName;
    if (name.starts_with(L"\\\\"))
        name.remove_prefix(2);
    Machine* machine = Machine::Current();
    return machine && EqualsNoCase(name, machine->Setting("name"));
}

wchar_t* LocalCopy(const std::wstring& text) {
    auto* out = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(wchar_t)));
    if (out)
        std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

}  // namespace

BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidBytes,
                        LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use) {
    if (!accountName || !sidBytes || !domainChars)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!IsLocalSystem(systemName))
        return Fail(RPC_S_SERVER_UNAVAILABLE);
    auto account = FindAccountByName(accountName);
    if (!account)
        return Fail(ERROR_NONE_MAPPED);
    auto binary = SidFromString(account->sid);
    if (!binary)
        return Fail(ERROR_NONE_MAPPED);

    auto sidNeeded = static_cast<DWORD>(binary->size());
    auto domainNeeded = static_cast<DWORD>(account->domain.size() + 1);
    // Both sizes are reported when either buffer is missing or short, so one retry can size both.
    if (!sid || *sidBytes < sidNeeded || !domain || *domainChars < domainNeeded) {
        *sidBytes = sidNeeded;
        *domainChars = domainNeeded;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // On success the domain count leaves out the terminator: for domain PC, 3 is asked for and 2
    // returned.
    std::memcpy(sid, binary->data(), binary->size());
    std::wmemcpy(domain, account->domain.c_str(), domainNeeded);
    *sidBytes = sidNeeded;
    *domainChars = domainNeeded - 1;
    if (use)
        *use = account->kind == AccountKind::Service ? SidTypeWellKnownGroup : SidTypeUser;
    return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
    if (!text)
        return Fail(ERROR_INVALID_PARAMETER);
    auto string = SidToString(sid);
    if (!string)
        return Fail(ERROR_INVALID_SID);
    *text = LocalCopy(*string);
    // The text comes from LocalAlloc, so the caller frees it with LocalFree.
    return *text ? TRUE : FALSE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
    if (!text || !sid)
        return Fail(ERROR_INVALID_PARAMETER);
    auto binary = SidFromString(text);
    if (!binary)
        return Fail(ERROR_INVALID_SID);
    *sid = LocalAlloc(LMEM_FIXED, binary->size());
    if (!*sid)
        return FALSE;
    std::memcpy(*sid, binary->data(), binary->size());
    return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    auto account = ProcessAccount();
    if (!account)
        return Fail(ERROR_NONE_MAPPED);
    // Counts the terminator both on success and when asking for more: Bob needs 4.
    auto needed = static_cast<DWORD>(account->name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::wmemcpy(buffer, account->name.c_str(), needed);
    *size = needed;
    return TRUE;
}

}  // namespace platform
