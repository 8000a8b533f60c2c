// The running system: its version, its computer name, its special folders, environment strings,
// and the local memory that some system functions hand out.
//
// Everything is answered from the current machine (its "os", "name" settings, its accounts) and the
// account the process runs as, never from the Linux host: a process sees the Windows it would see
// on the simulated notebook.
#pragma once

#include "platform/base.h"

namespace platform {

// --- version ----------------------------------------------------------------------------------

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

// Fills the record whose size the caller put in dwOSVersionInfoSize: sizeof(OSVERSIONINFOW) or
// sizeof(OSVERSIONINFOEXW) (pass the extended record through a cast, as on Windows). Any other
// size fails with ERROR_INSUFFICIENT_BUFFER; no machine fails with ERROR_NOT_READY.
BOOL GetVersionExW(OSVERSIONINFOW* info);
// Major version in the low byte, minor in the next, build number in the high word; 0 without a
// machine.
DWORD GetVersion();

// --- computer name ----------------------------------------------------------------------------

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

// size: capacity in characters on entry; the length without NUL on success, or the capacity needed
// with the NUL when it is too small (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);

// --- special folders --------------------------------------------------------------------------

constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// The path of a special folder into path (MAX_PATH characters). The per-user folders are those of
// the account the process runs as; token may be null or the process's own token. Results: S_OK;
// E_FAIL when the folder does not exist (and CSIDL_FLAG_CREATE did not ask to create it, or
// creating it failed) or the process runs as no account; E_INVALIDARG for a folder this system does
// not know, a bad flag or a null path. The owner window is not used.
HRESULT SHGetFolderPathW(void* owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

// --- environment strings ----------------------------------------------------------------------

// Replaces each %NAME% (case-insensitive) by the variable's value, as Windows gives them to the
// process: SystemDrive, SystemRoot, windir, ProgramFiles, CommonProgramFiles, ALLUSERSPROFILE,
// COMPUTERNAME, OS, ComSpec, and for the process account USERPROFILE, APPDATA, TEMP, TMP, USERNAME,
// USERDOMAIN, HOMEDRIVE, HOMEPATH (on Vista and 7 also LOCALAPPDATA, ProgramData, PUBLIC).
// An unknown %NAME% stays as written, and so does a lone "%". Returns the characters needed with
// the NUL; when that exceeds size nothing is expanded into dest (it is left an empty string).
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR dest, DWORD size);

// --- local memory -----------------------------------------------------------------------------

using HLOCAL = void*;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Fixed local memory (moveable memory is not offered: ERROR_INVALID_PARAMETER).
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees memory from LocalAlloc (or from a function that says it allocates with it); returns null.
HLOCAL LocalFree(HLOCAL memory);

}  // namespace platform
