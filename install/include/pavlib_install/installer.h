// The installer: puts a fresh installation of Pavlib and Pavra on the current machine, as the
// product's setup program does on Windows, together with the graphics driver's COM server that the
// notebook ships with.
//
//   C:\Program Files\Tavrin\Pavlib\   the install folder: "PavlibCfg.ini", the power-setting file
//                                     "PowerSetting.ini", the effects file "PavraEffects.ini", and
//                                     the plugin library "PavlibDLL.DLL"
//   C:\Program Files\Tavrin\Pavra\    the tray application "Pavra.exe" and its resource library
//                                     "PavraResource.dll"
//   HKEY_LOCAL_MACHINE "Software\Tavrin\Pavlib"  CfgPath = the install folder, with its final "\"
//   HKEY_LOCAL_MACHINE "Software\Tavrin\Pavra"   the key the tray application's flags live under
//   C:\WINDOWS\system32\Kovexext.dll             the graphics driver's COM server, registered as
//                                                 the class "Kovexext.PanoxExternal" under
//                                                 HKEY_CLASSES_ROOT
//
// The files are written in the machine's ANSI code page with Windows line ends. The programs are
// the host's builds, recorded as module locations, so that a program learns its own Windows path
// and the loader finds the libraries by name. Windows' own default power schemes are created when
// the machine lacks them.
//
// Installing again repairs: whatever differs from a fresh installation is put back, and on an
// intact installation nothing changes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pavlib_install {

inline constexpr wchar_t kInstallFolder[] = L"C:\\Program Files\\Tavrin\\Pavlib\\";
inline constexpr wchar_t kTrayFolder[] = L"C:\\Program Files\\Tavrin\\Pavra\\";
inline constexpr wchar_t kPavlibKey[] = L"Software\\Tavrin\\Pavlib";
inline constexpr wchar_t kPavraKey[] = L"Software\\Tavrin\\Pavra";
inline constexpr wchar_t kMainConfigFile[] = L"PavlibCfg.ini";

// The host files behind the installed programs.
struct HostPrograms {
    std::filesystem::path plugin;     // "PavlibDLL.DLL": the plugin library libWattplug.so
    std::filesystem::path tray;       // "Pavra.exe": the tray application
    std::filesystem::path resources;  // "PavraResource.dll": the resource library
    // "Kovexext.dll": the graphics driver's COM server; empty for a notebook without that driver,
    // which leaves the server unregistered.
    std::filesystem::path graphicsServer;
    // "PavraRTL.exe": the tray application's right-to-left edition; empty leaves it unrecorded.
    std::filesystem::path trayRtl;
};

// The programs of this build (where the build puts them, whether or not they are built yet).
HostPrograms BuiltPrograms();

// Installs onto the current machine; the process must run as an administrator or the service.
// changes receives one line for each thing that was changed ("wrote C:\...\PavlibCfg.ini"), and
// is empty when the machine held the installation already. False with a reason on failure.
[[nodiscard]] bool Install(const HostPrograms& programs, std::vector<std::string>* changes,
                           std::string* why);

// The names of the files that go into the install folder.
std::vector<std::wstring> InstalledFileNames();

}  // namespace pavlib_install
