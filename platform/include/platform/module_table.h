// What the module functions of modules.h can find: the layer's own system modules and the
// machine's module locations.
//
// A system module is a table of the layer's own functions under the module's Windows name
// ("powrprof.dll"). The layer registers its system modules itself: the module area's own the
// first time any module function runs, another area's (powrprof.dll) through RegisterSystemModule
// when the layer's library is loaded. Programs and tests may register modules of their own.
//
// A module location maps a Windows module name to a host file, recorded in machine.db by the
// installer: "C:\Program Files\Tavrin\Pavlib\PavlibDLL.DLL" is the host's libWattplug.so, and
// "C:\Program Files\Tavrin\Pavra\Pavra.exe" is the tray application's executable, which is how a
// program learns its own Windows path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base.h"
#include "platform/machine.h"

namespace platform {

// One export of a system module: by name, by ordinal (name empty), or both. It is there on
// machines of the given Windows version and later.
struct SystemExport {
    std::string name;
    WORD ordinal = 0;
    FARPROC address = nullptr;
    WindowsVersion since = WindowsVersion::Xp;
};

// For instance {L"powrprof.dll", WindowsVersion::Xp, {ExportByName("ReadPwrScheme",
// &ReadPwrScheme), ExportByName("PowerGetActiveScheme", &PowerGetActiveScheme,
// WindowsVersion::Vista)}}.
struct SystemModule {
    std::wstring name;  // the file name as Windows spells it: "powrprof.dll"
    WindowsVersion since = WindowsVersion::Xp;
    std::vector<SystemExport> exports;
};

// Any function as an export address.
template <class Function>
FARPROC AsFarProc(Function* function) {
    return reinterpret_cast<FARPROC>(function);
}

template <class Function>
SystemExport ExportByName(std::string name, Function* function,
                          WindowsVersion since = WindowsVersion::Xp) {
    return SystemExport{std::move(name), 0, AsFarProc(function), since};
}

template <class Function>
SystemExport ExportByOrdinal(WORD ordinal, Function* function,
                             WindowsVersion since = WindowsVersion::Xp) {
    return SystemExport{std::string(), ordinal, AsFarProc(function), since};
}

// Adds a system module, or replaces the one of that name for later loads (handles already given
// out keep the table they were loaded with).
void RegisterSystemModule(SystemModule module);

struct ModuleLocation {
    std::wstring name;         // "PavlibDLL.DLL": the last component of the Windows path
    std::wstring windowsPath;  // "C:\Program Files\Tavrin\Pavlib\PavlibDLL.DLL"
    std::filesystem::path hostFile;
};

// Records (or replaces) the location of the module named by the last component of windowsPath on
// the current machine. False with a reason when there is no machine, the path is not a path on
// the drive, or the name is one of the layer's system modules.
[[nodiscard]] bool RegisterModuleLocation(const std::wstring& windowsPath,
                                          const std::filesystem::path& hostFile,
                                          std::string* error = nullptr);

// The recorded location of a module name (compared without regard to case, ".dll" added as the
// loader adds it), or none.
[[nodiscard]] std::optional<ModuleLocation> FindModuleLocation(const std::wstring& name);

}  // namespace platform
