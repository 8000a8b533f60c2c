/*
 * Carries out the installation as a chain of steps that Install runs in a fixed order: the two
 * folders, the shipped INI files, the HKEY_LOCAL_MACHINE keys, the module locations of the
 * programs, the graphics server, Windows' default power schemes and, on Vista and later, the
 * service account's scheme store. Each step compares what the machine holds with what it should
 * hold and acts only on a difference, so a second run reports no changes. The steps share a Steps
 * object that collects change lines and the failure reason, and the && chain stops at the first
 * step that returns false.
 */
#include "pavlib_install/installer.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "graphics_server.h"
#include "installed_files.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/module_table.h"
#include "platform/paths.h"
#include "platform/power_defaults.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace pavlib_install {

namespace {

using namespace platform;

// One step of the installation: false with the reason in *why when it failed.
class Steps {
  public:
    // Either pointer may be null: a caller that wants no change list, no reason, or neither still
    // gets the boolean result.
    Steps(std::vector<std::string>* changes, std::string* why) : m_changes(changes), m_why(why) {}

    // Returns false so that a step can write "return steps.Failed(...)" and end with its reason in
    // one statement.
    bool Failed(const std::string& reason) {
        if (m_why)
            *m_why = reason;
        return false;
    }
    void Changed(const std::string& what) {
        if (m_changes)
            m_changes->push_back(what);
    }

  private:
    // Borrowed from Install's caller, which must keep the vector alive while the installation
    // runs.
    std::vector<std::string>* m_changes;
    std::string* m_why;
};

std::string Text(const std::wstring& text) {
    return ToUtf8(text);
}

// A shipped file as Windows keeps it: ANSI code page, "\r\n" line ends.
std::string WindowsText(std::string_view shipped) {
    // Reserves an extra sixteenth of the size for the inserted carriage returns, enough when lines
    // average 16 bytes or more.
    std::string crlf;
    crlf.reserve(shipped.size() + shipped.size() / 16);
    // Puts a '\r' before each '\n', so "a\nb" becomes "a\r\nb". This relies on the shipped text
    // having bare "\n" line ends.
    for (char c : shipped) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Converts UTF-8 to UTF-16 and then to the machine's ANSI code page, so the bytes match what
    // the system's profile functions read.
    return WideToAnsi(FromUtf8(crlf));
}

bool SameContents(const std::filesystem::path& file, const std::string& bytes) {
    // A file that cannot be opened, including a missing one, counts as different and is written.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // Compares whole files byte for byte. Equal bytes skip the write, which leaves the file's
    // modification time unchanged on a repeat installation.
    std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return existing == bytes;
}

// Writes beside the file and renames over it, so that a reader sees the old file or the new one.
bool WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::path temporary = file;
    temporary += ".installing";
    {
        // Writes to a separate file, so a failed write never truncates the installed file itself.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // flush pushes the bytes out before the stream is checked, so a write error shows up here
        // rather than being lost when the stream closes.
        if (!out)
            return false;
    }
    std::error_code ec;
    // The rename replaces an existing target in one step.
    std::filesystem::rename(temporary, file, ec);
    if (ec)
        std::filesystem::remove(temporary, ec);
    return !ec;
}

bool InstallFolder(const std::wstring& folder, Steps& steps) {
    DWORD error = 0;
    // ToHostPath maps the Windows path onto the machine's drive; no result means the folder lies
    // outside it.
    auto host = ToHostPath(folder, &error);
    if (!host)
        return steps.Failed("the folder " + Text(folder) + " is no path on the drive");
    std::error_code ec;
    // An existing folder is left alone and reported as nothing.
    if (std::filesystem::is_directory(*host, ec))
        return true;
    // create_directories also creates the parent "Tavrin" folder when it is missing.
    std::filesystem::create_directories(*host, ec);
    if (ec)
        return steps.Failed("cannot create " + Text(folder) + ": " + ec.message());
    steps.Changed("created " + Text(folder));
    return true;
}

bool InstallFiles(Steps& steps) {
    // Every shipped file goes into kInstallFolder under its shipped name; the first file that
    // cannot be mapped or written ends the step.
    for (const auto& file : detail::ShippedFiles()) {
        std::wstring path = std::wstring(kInstallFolder) + file.name;
        auto host = ToHostPath(path);
        if (!host)
            return steps.Failed("the file " + Text(path) + " is no path on the drive");
        // Converts the shipped text before comparing, so a file in a previous Windows form counts
        // as equal and is not rewritten.
        std::string bytes = WindowsText(file.text);
        if (SameContents(*host, bytes))
            continue;
        if (!WriteWhole(*host, bytes))
            return steps.Failed("cannot write " + Text(path));
        steps.Changed("wrote " + Text(path));
    }
    return true;
}

std::string KeyName(const wchar_t* key) {
    return "HKEY_LOCAL_MACHINE\\" + Text(key);
}

// Creates the key or opens the existing one. The caller receives it in *opened and must close it;
// only a newly created key adds a change line.
bool InstallKey(const wchar_t* key, Steps& steps, HKEY* opened) {
    DWORD disposition = 0;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, opened, &disposition);
    if (status != ERROR_SUCCESS) {
        return steps.Failed("cannot create " + KeyName(key) + " (error " + std::to_string(status) +
                            ")");
    }
    if (disposition == REG_CREATED_NEW_KEY)
        steps.Changed("created " + KeyName(key));
    return true;
}

// The REG_SZ value, or none when it is missing or of another type.
std::optional<std::wstring> StringValue(HKEY key, const wchar_t* name) {
    // The extra element stays zero and ends a value stored without its terminator, since size
    // allows only MAX_PATH characters.
    wchar_t text[MAX_PATH + 1] = L"";
    DWORD type = REG_NONE;
    // The registry counts two bytes per character.
    DWORD size = MAX_PATH * 2;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::nullopt;
    }
    return std::wstring(text);
}

bool InstallKeys(Steps& steps) {
    HKEY pavlib = nullptr;
    if (!InstallKey(kPavlibKey, steps, &pavlib))
        return false;
    std::wstring folder = kInstallFolder;
    bool ok = true;
    // A missing value, one of another type, or one without the final backslash fails the
    // comparison and is rewritten.
    if (StringValue(pavlib, L"CfgPath") != folder) {
        // The byte count includes the terminator: the 31 characters of kInstallFolder give (31 +
        // 1) * 2 = 64 bytes.
        auto bytes = static_cast<DWORD>((folder.size() + 1) * 2);
        LSTATUS status = RegSetValueExW(pavlib, L"CfgPath", 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(folder.c_str()), bytes);
        ok = status == ERROR_SUCCESS;
        if (ok) {
            steps.Changed("set CfgPath of " + KeyName(kPavlibKey));
        } else {
            steps.Failed("cannot set CfgPath (error " + std::to_string(status) + ")");
        }
    }
    // The key is closed on both paths before a failure is returned.
    RegCloseKey(pavlib);
    if (!ok)
        return false;
    HKEY pavra = nullptr;
    // The Pavra key is only created here; its flags are not written by the installer.
    if (!InstallKey(kPavraKey, steps, &pavra))
        return false;
    RegCloseKey(pavra);
    return true;
}

// Makes paths comparable by resolving them against the current directory and folding "." and "..":
// "/opt/x/../y" becomes "/opt/y". If absolute fails, the path as given is normalized.
std::filesystem::path Normal(const std::filesystem::path& file) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).lexically_normal();
}

bool InstallProgram(const std::wstring& windowsPath, const std::filesystem::path& host,
                    Steps& steps) {
    // The file name after the last backslash is the lookup key; a path with no backslash is used
    // whole, because npos + 1 wraps to 0.
    std::wstring name = windowsPath.substr(windowsPath.rfind(L'\\') + 1);
    auto recorded = FindModuleLocation(name);
    // An existing record is kept only if both paths match: the Windows path ignoring case and the
    // host path after normalizing. Otherwise it is recorded again.
    if (recorded && EqualsNoCase(recorded->windowsPath, windowsPath) &&
        Normal(recorded->hostFile) == Normal(host)) {
        return true;
    }
    std::string error;
    if (!RegisterModuleLocation(windowsPath, host, &error))
        return steps.Failed(error);
    steps.Changed("recorded " + Text(windowsPath) + " as " + host.string());
    return true;
}

bool InstallPrograms(const HostPrograms& programs, Steps& steps) {
    // Records the programs in this order and stops at the first failure; an empty trayRtl skips
    // only the right-to-left edition.
    return InstallProgram(std::wstring(kInstallFolder) + L"PavlibDLL.DLL", programs.plugin,
                          steps) &&
           InstallProgram(std::wstring(kTrayFolder) + L"Pavra.exe", programs.tray, steps) &&
           (programs.trayRtl.empty() ||
            InstallProgram(std::wstring(kTrayFolder) + L"PavraRTL.exe", programs.trayRtl, steps)) &&
           InstallProgram(std::wstring(kTrayFolder) + L"PavraResource.dll", programs.resources,
                          steps);
}

bool InstallGraphicsServer(const HostPrograms& programs, std::vector<std::string>* changes,
                           Steps& steps) {
    // An empty graphicsServer path skips both the module record and the COM registration.
    if (programs.graphicsServer.empty())
        return true;
    std::wstring windowsPath = detail::GraphicsServerPath();
    // The module location is recorded before the registration, so InprocServer32 names a path the
    // loader can resolve.
    if (!InstallProgram(windowsPath, programs.graphicsServer, steps))
        return false;
    std::string why;
    // changes is passed straight through because RegisterGraphicsServer adds its own lines; its
    // reason goes through a local string so that Steps can report it.
    if (!detail::RegisterGraphicsServer(windowsPath, changes, &why))
        return steps.Failed(why);
    return true;
}

bool InstallPowerSchemes(Steps& steps) {
    // Only a machine without the defaults gets them created, so an existing set of schemes is
    // never touched.
    if (HasDefaultPowerSchemes())
        return true;
    DWORD status = InstallDefaultPowerSchemes();
    if (status != ERROR_SUCCESS) {
        return steps.Failed("cannot create Windows' default power schemes (error " +
                            std::to_string(status) + ")");
    }
    steps.Changed("created Windows' default power schemes");
    return true;
}

// On Vista the engine maps scheme indexes to Windows' scheme GUIDs through the service host's
// scheme store, and only ever appends to it: without a first SchemeMaxIndex it could never hand out
// a slot. The installation seeds the store once; an existing store is left as it is.
bool InstallSchemeStore(Steps& steps) {
    // The low byte of GetVersion is the major Windows version: 5 on XP skips the step, 6 on Vista
    // runs it.
    if (GetVersion() % 256 < 6)
        return true;
    HKEY folders = nullptr;
    // S-1-5-18 is the LocalSystem account, whose hive holds the service's shell folders.
    if (RegOpenKeyExW(HKEY_USERS,
                      L"S-1-5-18\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
                      L"Folders",
                      0, KEY_QUERY_VALUE, &folders) != ERROR_SUCCESS) {
        return steps.Failed("cannot open the service account's shell folders");
    }
    auto localAppData = StringValue(folders, L"Local AppData");
    RegCloseKey(folders);
    if (!localAppData)
        return steps.Failed("the service account has no Local AppData folder");
    std::wstring folder = *localAppData;
    // Adds a separator only when one is missing, so "C:\x" and "C:\x\" both lead to
    // "C:\x\Tavrin\Pavlib\Cfg".
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    folder += L"Tavrin\\Pavlib\\Cfg";
    std::wstring store = folder + L"\\PowerSchemes.ini";
    wchar_t current[32] = L"";
    // An empty default means a missing key; any value already there, even "0", counts as a store
    // in use and is kept.
    GetPrivateProfileStringW(L"Schemes", L"SchemeMaxIndex", L"", current, 32, store.c_str());
    if (current[0] != L'\0')
        return true;
    // SHCreateDirectoryExW creates the whole chain of folders; ERROR_ALREADY_EXISTS means the
    // folder is there already.
    int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS)
        return steps.Failed("cannot create " + Text(folder));
    if (!WritePrivateProfileStringW(L"Schemes", L"SchemeMaxIndex", L"0", store.c_str()))
        return steps.Failed("cannot write " + Text(store));
    steps.Changed("seeded " + Text(store));
    return true;
}

}  // namespace

HostPrograms BuiltPrograms() {
    // The build supplies the five paths in the order of HostPrograms' fields: plugin, tray,
    // resources, graphics server, right-to-left tray.
    return {PAVLIB_PLUGIN_FILE, PAVRA_FILE, PAVRA_RESOURCE_FILE, KOVEXEXT_FILE, PAVRA_RTL_FILE};
}

// The machine must exist first, then the privilege check runs. After that the steps follow in
// order: folders before the files written into them, and module records before the COM
// registration that names one of them.
bool Install(const HostPrograms& programs, std::vector<std::string>* changes, std::string* why) {
    Steps steps(changes, why);
    if (!Machine::Current())
        return steps.Failed("no machine");
    // Checked first, so that a refused installation leaves no file behind.
    if (!ProcessIsPrivileged()) {
        return steps.Failed("installing needs an administrator or the service account");
    }
    return InstallFolder(kInstallFolder, steps) && InstallFolder(kTrayFolder, steps) &&
           InstallFiles(steps) && InstallKeys(steps) && InstallPrograms(programs, steps) &&
           InstallGraphicsServer(programs, changes, steps) && InstallPowerSchemes(steps) &&
           InstallSchemeStore(steps);
}

// The names follow the order of the shipped files; the tests build install-folder paths from them.
std::vector<std::wstring> InstalledFileNames() {
    std::vector<std::wstring> names;
    for (const auto& file : detail::ShippedFiles())
        names.emplace_back(file.name);
    return names;
}

}  // namespace pavlib_install
