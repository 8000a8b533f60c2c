// The process token and its privileges.
//
// A process's token belongs to its account: the service account and administrators hold the
// backup, restore, debug and other administrative privileges, limited accounts only the few that
// Windows gives every user (change notify, shutdown, undock, time zone, working set). A privilege
// that is held starts disabled, except the ones Windows enables from the start (change notify for
// everyone, impersonation and global objects for administrators, a few more for the service), and
// is enabled with AdjustTokenPrivileges. The enabled set is state of the whole process, kept per
// account, and lasts until it is changed again.
#pragma once

#include "platform/base.h"

namespace platform {

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

// The records keep Windows' layout, so buffer sizes computed for Windows fit here.
static_assert(sizeof(LUID_AND_ATTRIBUTES) == 12);
static_assert(sizeof(TOKEN_PRIVILEGES) == 16);

constexpr DWORD SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x00000001;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;
constexpr DWORD SE_PRIVILEGE_USED_FOR_ACCESS = 0x80000000;

constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_IMPERSONATE = 0x0004;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_QUERY_SOURCE = 0x0010;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_ADJUST_GROUPS = 0x0040;
constexpr DWORD TOKEN_ADJUST_DEFAULT = 0x0080;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;

inline constexpr wchar_t SE_BACKUP_NAME[] = L"SeBackupPrivilege";
inline constexpr wchar_t SE_RESTORE_NAME[] = L"SeRestorePrivilege";
inline constexpr wchar_t SE_SHUTDOWN_NAME[] = L"SeShutdownPrivilege";
inline constexpr wchar_t SE_DEBUG_NAME[] = L"SeDebugPrivilege";
inline constexpr wchar_t SE_CHANGE_NOTIFY_NAME[] = L"SeChangeNotifyPrivilege";

// Only the current process's token can be opened (GetCurrentProcess()); the handle is closed with
// CloseHandle. Another process handle fails with ERROR_INVALID_HANDLE.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);

// systemName null, empty or this machine's name. An unknown privilege name fails with
// ERROR_NO_SUCH_PRIVILEGE; names compare without regard to case.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);

// Needs TOKEN_ADJUST_PRIVILEGES (and TOKEN_QUERY for previousState). Returns TRUE when the call
// was valid; GetLastError() is then ERROR_SUCCESS when every privilege was changed, or
// ERROR_NOT_ALL_ASSIGNED when the account does not hold some of them (those stay as they were).
// previousState, when given, receives the earlier state of the privileges that changed;
// bufferLength is its size in bytes (ERROR_INSUFFICIENT_BUFFER, nothing changed, when too small).
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                           PDWORD returnLength);

}  // namespace platform
