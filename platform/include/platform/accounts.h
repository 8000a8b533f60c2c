// Accounts and security identifiers: name and SID look-ups, the SID text forms, the process's user
// name, and the machine administration that tools and tests use (adding accounts, logon, logoff).
//
// Local accounts live in the machine's domain, named like the computer, with SIDs
// "S-1-5-21-<machine>-<RID>" (RIDs from 1003 up); the service account is NT AUTHORITY\SYSTEM
// (S-1-5-18). Account names compare without regard to case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/sid.h"
#include "platform/system.h"

namespace platform {

enum SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel,
};
using PSID_NAME_USE = SID_NAME_USE*;

constexpr DWORD ERROR_NO_SUCH_LOGON_SESSION = 1312;
constexpr DWORD ERROR_INVALID_ACCOUNT_NAME = 1315;
constexpr DWORD ERROR_USER_EXISTS = 1316;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

// Looks an account up on this machine (systemName null, empty, or the computer's own name, with or
// without a leading "\\"; any other system is unreachable: RPC_S_SERVER_UNAVAILABLE). The name is
// bare ("anna") or qualified ("PAVREL-NB\anna", "NT AUTHORITY\SYSTEM"), case-insensitive.
// sidBytes and domainChars give the capacities (bytes; characters with the NUL). When either is too
// small (or its buffer null) the call fails with ERROR_INSUFFICIENT_BUFFER and both receive what is
// needed, the domain with its NUL. On success sidBytes receives the SID's length and domainChars
// the domain's length without the NUL. An unknown name fails with ERROR_NONE_MAPPED.
BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidBytes,
                        LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use);

// The "S-1-…" text of a binary SID, allocated with LocalAlloc; the caller frees it with LocalFree.
// A malformed SID fails with ERROR_INVALID_SID.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
// The binary SID of "S-1-…" text, allocated with LocalAlloc (freed with LocalFree). Text that is
// not a SID fails with ERROR_INVALID_SID.
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);

// The name of the account the process runs as. size: capacity in characters; it receives the
// characters stored with the NUL, or the capacity needed (ERROR_INSUFFICIENT_BUFFER). A process
// that runs as no account fails with ERROR_NONE_MAPPED.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

// Managing the machine: what an administrator does with the system's own tools, and what the system
// does at logon and logoff. The calls need an administrator or the service account as the process
// account (ERROR_ACCESS_DENIED otherwise); they return ERROR_SUCCESS or a Windows error and, when
// why is given, a sentence that says what went wrong.
namespace machine_admin {

// Checks options for a new machine: the code page must be one the conversions support, the name a
// computer name of 1 to 15 letters, digits or '-' (not only digits).
[[nodiscard]] bool CheckMachineOptions(const MachineOptions& options, std::string* why);

// Adds a local account (kind Administrator or Limited) with its profile folder, its hives and its
// ProfileList entry; uid maps a Linux user to it. The account is logged off. Errors:
// ERROR_INVALID_ACCOUNT_NAME, ERROR_USER_EXISTS, ERROR_ALREADY_EXISTS (uid mapped or profile folder
// present), ERROR_INVALID_PARAMETER (kind Service).
[[nodiscard]] DWORD AddAccount(const std::wstring& name, AccountKind kind,
                               std::optional<unsigned> uid, std::string* why = nullptr,
                               Account* created = nullptr);

// Logs a user on: the account's hive appears under HKEY_USERS\<SID> and its classes hive under
// HKEY_USERS\<SID>_Classes. ERROR_NO_SUCH_USER, ERROR_ALREADY_EXISTS when logged on already,
// ERROR_SHARING_VIOLATION when a program has loaded the user's hive.
[[nodiscard]] DWORD Logon(const std::wstring& name, std::string* why = nullptr);

// Logs a user off: both hives leave HKEY_USERS, their contents stay in the files.
// ERROR_NO_SUCH_USER, ERROR_NO_SUCH_LOGON_SESSION when not logged on, ERROR_ACCESS_DENIED for the
// service account.
[[nodiscard]] DWORD Logoff(const std::wstring& name, std::string* why = nullptr);

// Every account of the machine, the service account first, then in the order they were added.
std::vector<Account> ListAccounts();

// "S-1-5-21-a-b-c", the machine's own SID chosen when the machine was made; empty without one.
std::wstring MachineSid();

}  // namespace machine_admin

}  // namespace platform
