// The account a process runs as.
//
// A user's process runs as the account that the machine maps to its Linux uid. Service programs
// (the service host, the scheme service) run as the service account SYSTEM; they say so at start-up
// with RunAsServiceAccount, which only the machine's service uid may do. The layer's access checks
// (writes under HKEY_LOCAL_MACHINE, opening protected kernel objects, privileges) use this
// identity.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class AccountKind { Administrator, Limited, Service };

struct Account {
    std::wstring sid;     // "S-1-5-21-…-1003", "S-1-5-18"
    std::wstring name;    // "anna"
    std::wstring domain;  // the machine name for local accounts, "NT AUTHORITY" for SYSTEM
    AccountKind kind = AccountKind::Limited;
    std::optional<unsigned> uid;  // the Linux uid mapped to it
    std::wstring profile;         // profile folder, a Windows path
    bool loggedOn = false;
};

inline constexpr wchar_t kServiceSid[] = L"S-1-5-18";

// The account this process runs as, or none when its uid maps to no account.
[[nodiscard]] std::optional<Account> ProcessAccount();

// Makes this process run as the service account. False (and nothing changes) unless the process's
// uid is the machine's service uid.
[[nodiscard]] bool RunAsServiceAccount();

// Makes this process run as the named account (tests and tools that act for a user). Same rule as
// RunAsServiceAccount. False when the account does not exist.
[[nodiscard]] bool RunAsAccount(const std::wstring& name);

// The machine's accounts, read from machine.db.
[[nodiscard]] std::optional<Account> FindAccountBySid(const std::wstring& sid);
[[nodiscard]] std::optional<Account> FindAccountByName(
    const std::wstring& name);  // bare or "DOMAIN\name"
[[nodiscard]] std::optional<Account> FindAccountByUid(unsigned uid);
// Every account: the service account first, then in the order they were added.
std::vector<Account> AllAccounts();

// Whether the process account may change machine-wide state (administrators and the service).
[[nodiscard]] bool ProcessIsPrivileged();

}  // namespace platform
