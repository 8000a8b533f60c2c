// The registry, with Windows' shape and semantics, kept in machine.db.
//
// Roots: HKEY_LOCAL_MACHINE; HKEY_USERS, which shows only the hives that are loaded (".DEFAULT",
// "S-1-5-18", each logged-on account's SID and "<SID>_Classes", and hives loaded with RegLoadKeyW);
// HKEY_CURRENT_USER, the process account's hive. Names are case-insensitive; subkeys enumerate in
// Windows' order (by upper-cased name). String data is stored and sized in UTF-16 as Windows does:
// a 40-character REG_SZ written with its terminator is 82 bytes, and is read back as wchar_t text.
// Only administrator and service accounts may write under HKEY_LOCAL_MACHINE.
#pragma once

#include "platform/base.h"

namespace platform {

using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

struct SECURITY_ATTRIBUTES;
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass,
                        DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security,
                        PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);

// data null with size given asks for the size; a buffer too small answers ERROR_MORE_DATA with the
// size needed. String values read back NUL-terminated when the buffer has room for it.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size);
// size is in bytes as the caller gives it; for string types it counts UTF-16 units of 2 bytes, as
// the caller computed them for Windows ((length + 1) × 2 for a terminated string).
LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName);
// Fails with ERROR_ACCESS_DENIED on a key that has subkeys, as on Windows XP.
LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, LPDWORD nameLength, LPDWORD reserved,
                      wchar_t* keyClass, LPDWORD classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryInfoKeyW(HKEY key, wchar_t* keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptor, FILETIME* lastWriteTime);

// Loads the hive file (a Windows path) under HKEY_USERS\subKey; needs SeRestorePrivilege and
// SeBackupPrivilege enabled in the process token (ERROR_PRIVILEGE_NOT_HELD otherwise). A hive that
// is loaded already, and a name in use, fail with ERROR_SHARING_VIOLATION.
LSTATUS RegLoadKeyW(HKEY key, const wchar_t* subKey, const wchar_t* file);
LSTATUS RegUnLoadKeyW(HKEY key, const wchar_t* subKey);

}  // namespace platform
