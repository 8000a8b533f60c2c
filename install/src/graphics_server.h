// The graphics driver's COM server as an installation puts it on the machine.
#pragma once

#include <string>
#include <vector>

namespace pavlib_install::detail {

// Where the server lives: "Kovexext.dll" in the machine's system folder.
std::wstring GraphicsServerPath();

// Registers the server at windowsPath under HKEY_CLASSES_ROOT: the ProgID
// "Kovexext.PanoxExternal" with its CLSID, and the CLSID with its InprocServer32 (windowsPath,
// ThreadingModel "Both") and ProgID. Writes only what differs; each change is one line in
// *changes. False with the reason in *why.
bool RegisterGraphicsServer(const std::wstring& windowsPath, std::vector<std::string>* changes,
                            std::string* why);

}  // namespace pavlib_install::detail
