// The registry, with Windows' shape and semantics, kept in machine.db.
//
// Roots: HKEY_LOCAL_MACHINE; HKEY_USERS, which shows only the hives that are loaded (".DEFAULT",
// "S-1-5-18", each logged-on account's SID and "<SID>_Classes", and hives loaded with RegLoadKeyW);
// HKEY_CURRENT_USER, the hive mounted under the process account's SID (ERROR_FILE_NOT_FOUND when
// the process runs as no account or that hive is not loaded); HKEY_CLASSES_ROOT, the machine's
// classes, which are the key HKEY_LOCAL_MACHINE\SOFTWARE\Classes (what is written through one is
// read through the other, with the same rights; per-user classes are not merged in). The other
// predefined values are not served (ERROR_INVALID_HANDLE). The roots need no opening.
//
// Names are case-insensitive and keep the spelling they were created with. Subkeys enumerate in
// Windows' order (by upper-cased name), so index i stays the same key while nothing changes;
// values enumerate in the order they were created. A subkey path is split at "\"; a trailing or
// doubled separator is ignored.
//
// Access: a handle carries the rights it was opened with (a key opened with KEY_READ cannot set
// values: ERROR_ACCESS_DENIED). Only administrator and service accounts may create, set or delete
// anything under HKEY_LOCAL_MACHINE, and opening a key there with write rights fails for others
// with ERROR_ACCESS_DENIED. Under HKEY_USERS an account writes only its own hives (its SID and
// "<SID>_Classes"); it reads the others. A handle whose key was deleted, or whose hive was
// unloaded, fails with ERROR_KEY_DELETED.
//
// Sizes: value data sizes are Windows bytes. String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is
// stored as UTF-16, exactly as many bytes as given: a 40-character REG_SZ written with its
// terminator, (40 + 1) × 2 = 82 bytes, is 82 bytes, and RegQueryValueExW reports 82. The text
// crosses as wchar_t characters: RegSetValueExW reads (size + 1) / 2 of them, and a caller's
// capacity of c bytes receives at most c / 2 of them. A buffer of n wchar_t is therefore passed
// with the capacity n × 2; a larger capacity (sizeof of a wchar_t buffer is n × 4 here) is taken at
// its word and is only safe while the value fits the buffer. Other types are raw bytes.
//
// Each call is one short transaction on machine.db, so several processes may use the registry at
// once; handles are shared by the threads of a process.
#pragma once

#include "platform/base.h"

namespace platform {

using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));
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

// subKey null or empty opens a new handle to key itself. *result is null after a failure.
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, PHKEY result);
// Opens the key, creating it and any missing keys above it; subKey must not begin with "\"
// (ERROR_BAD_PATHNAME). Creating needs write access to the hive; opening an existing key with the
// rights asked for needs only those rights. Key classes, options and security are not kept.
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass,
                        DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security,
                        PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);

// data null with size given asks for the size; a buffer too small answers ERROR_MORE_DATA with the
// size needed and writes nothing. String values read back NUL-terminated when the buffer has room
// for it (the NUL is not counted in *size). A missing value is ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type,
                         LPBYTE data, LPDWORD size);
// size is in bytes as the caller gives it; for string types it counts UTF-16 units of 2 bytes, as
// the caller computed them for Windows ((length + 1) × 2 for a terminated string). An existing
// value keeps its name's spelling and its place in the enumeration.
LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName);
// Fails with ERROR_ACCESS_DENIED on a key that has subkeys, as on Windows XP, and on the root of a
// hive. An empty subKey deletes key itself.
LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* subKey);
// nameLength is the buffer's capacity in characters, NUL included, on entry and the name's length
// without the NUL on return; ERROR_MORE_DATA when the name does not fit, ERROR_NO_MORE_ITEMS past
// the last key. Keys have no class (an empty one is returned).
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, LPDWORD nameLength, LPDWORD reserved,
                      wchar_t* keyClass, LPDWORD classLength, FILETIME* lastWriteTime);
// valueNameLength as nameLength above; type, data and dataSize as in RegQueryValueExW.
LSTATUS RegEnumValueW(HKEY key, DWORD index, wchar_t* valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Lengths of names are in characters; maxValueLength is in Windows bytes.
LSTATUS RegQueryInfoKeyW(HKEY key, wchar_t* keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptor, FILETIME* lastWriteTime);

// Loads the hive file (a Windows path) under HKEY_USERS\subKey; needs SeRestorePrivilege and
// SeBackupPrivilege enabled in the process token (ERROR_PRIVILEGE_NOT_HELD otherwise). A hive that
// is loaded already (a logged-on user's NTUSER.DAT), and a name in use, fail with
// ERROR_SHARING_VIOLATION; a missing file with ERROR_FILE_NOT_FOUND, a file that is no hive with
// ERROR_BADDB. Only HKEY_USERS takes hives (ERROR_INVALID_PARAMETER for another key).
LSTATUS RegLoadKeyW(HKEY key, const wchar_t* subKey, const wchar_t* file);
// Unloads a hive loaded with RegLoadKeyW; its contents stay in its file. The same privileges are
// needed. The hives the system loaded (logged-on users, ".DEFAULT") stay: ERROR_ACCESS_DENIED.
LSTATUS RegUnLoadKeyW(HKEY key, const wchar_t* subKey);

}  // namespace platform
