// Loading modules by name: LoadLibraryW, GetProcAddress, FreeLibrary, GetModuleHandleW and
// GetModuleFileNameW.
//
// A module is found in one of three ways. The layer's own system modules ("powrprof.dll",
// "shlwapi.dll", "dwmapi.dll", see module_table.h) are tables of the layer's functions. Other
// modules (the plugin library, the tray application's resource library, the program itself) are
// host libraries: the machine's module locations map a Windows module name to the host file that
// is loaded with dlopen and to the Windows path on the drive that GetModuleFileNameW answers. A
// name that maps nowhere is looked for as a file on the machine's drive.
//
// Names are compared without regard to case; a name without an extension gets ".dll" (a trailing
// "." means "no extension"), and a folder in front of a name is allowed.
//
// Two machine settings make modules look missing, read at every call so that tests can change them:
//   "withheld_modules"    names separated by commas, semicolons or blanks: "dwmapi.dll, shlwapi"
//   "withheld_functions"  entries "module!function" or "module!#ordinal":
//                         "powrprof.dll!PowerGetActiveScheme, shlwapi!#270"
// LoadLibraryW and GetModuleHandleW fail for a withheld module, GetProcAddress for a withheld
// function, with the errors Windows gives for a module or function that is not there.
#pragma once

#include <cstdint>

#include "platform/base.h"

namespace platform {

// The error LoadLibraryW gives for a file that exists but is no loadable library.
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// An export by ordinal is named by a number below 0x10000 in place of the name pointer.
inline LPCSTR MAKEINTRESOURCEA(WORD ordinal) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal));
}

// Loads a module, or adds a reference to it when it is loaded already. Null with
// ERROR_MOD_NOT_FOUND when the module is missing or withheld, ERROR_BAD_EXE_FORMAT when its file
// cannot be loaded, ERROR_INVALID_PARAMETER for a null name.
HMODULE LoadLibraryW(LPCWSTR fileName);

// Drops one reference; the module is unloaded with its last reference. Modules that the process
// loaded by other means (a library the program links, the program itself) stay. FALSE with
// ERROR_MOD_NOT_FOUND for a handle that names no module.
BOOL FreeLibrary(HMODULE module);

// The handle of a module that is loaded in the process, without adding a reference; null names
// the program itself. A host library counts as loaded when the process has it, however it came
// there. Null with ERROR_MOD_NOT_FOUND otherwise.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The Windows path of a module (null: the program itself, whose path is the module location whose
// host file is the running executable). Answers the characters stored without the NUL. A buffer
// that is too small receives as much as fits, NUL-terminated, and the answer is size with
// ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown handle or a program that
// has no recorded location.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// An exported function by name (case-sensitive) or by ordinal (MAKEINTRESOURCEA). Null with
// ERROR_PROC_NOT_FOUND when the module has no such export or it is withheld, ERROR_MOD_NOT_FOUND
// for a handle that names no module. Host libraries have no ordinals.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

}  // namespace platform
