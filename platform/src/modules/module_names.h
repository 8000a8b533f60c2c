// Module names as the loader reads them, and the machine settings that withhold modules and
// functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base.h"
#include "platform/machine.h"

namespace platform::detail {

struct ModuleName {
    // The file name with the extension the loader adds: "dwmapi" gives "dwmapi.dll", "tool."
    // gives "tool", "PavlibDLL.DLL" stays.
    std::wstring base;
    // The normalised Windows path when a folder was given ("C:\Tavrin\x.dll"), else none.
    std::optional<std::wstring> path;
};

// None for an empty name, a name that ends in a separator, or a path that is no path on the drive.
std::optional<ModuleName> ParseModuleName(std::wstring_view text);

// The version the current machine runs; XP when there is no machine.
WindowsVersion CurrentWindowsVersion();
bool IsAtLeast(WindowsVersion have, WindowsVersion need);

// Whether the machine's "withheld_modules" setting names the module (base name, any case).
bool IsModuleWithheld(Machine& machine, const std::wstring& base);

// Whether the machine's "withheld_functions" setting names this export of the module; procName is
// a name or, below 0x10000, an ordinal.
bool IsFunctionWithheld(Machine& machine, const std::wstring& base, LPCSTR procName);

// An ordinal passed in place of a name.
inline bool IsOrdinal(LPCSTR procName) {
    return reinterpret_cast<std::uintptr_t>(procName) < 0x10000;
}
inline WORD OrdinalOf(LPCSTR procName) {
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(procName));
}

}  // namespace platform::detail
