/*
 * Answers a set of Windows version, computer-name, folder, environment and local-memory calls from
 * the current machine's settings. The machine's "os" setting picks a version, and the layout
 * helpers turn it into version numbers and folder paths, while the process account supplies the
 * per-user profile. SHGetFolderPathW builds on that layout through SpecialFolder, and
 * ExpandEnvironmentStringsW through EnvironmentOf and Expand. Without a current machine,
 * GetVersionExW and GetComputerNameW fail with ERROR_NOT_READY, GetVersion returns 0,
 * ExpandEnvironmentStringsW returns its text unchanged and folder lookups fall back to the XP
 * layout.
 */
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "windows_layout.h"

namespace platform {

namespace {

// Copies at most capacity - 1 characters and terminates the result, so a longer text is cut short
// instead of running past out; capacity must be at least one.
void CopyText(const std::wstring& text, wchar_t* out, std::size_t capacity) {
    std::size_t n = std::min(text.size(), capacity - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = L'\0';
}

// The Windows folder a CSIDL names, for the process account where it is a per-user folder; none
// for a folder this system does not know (*known false) or no account to answer for.
std::optional<std::wstring> SpecialFolder(int csidl, bool* known) {
    *known = true;
    WindowsVersion os = detail::MachineVersion();
    auto system = detail::SystemFoldersOf(os);
    switch (csidl) {
        case CSIDL_WINDOWS:
            return system.windows;
        case CSIDL_SYSTEM:
            return system.system;
        case CSIDL_PROGRAM_FILES:
            return system.programFiles;
        case CSIDL_LOCAL_APPDATA:
        case CSIDL_APPDATA: {
            // Per-user folders come from the process account's profile. An account without a
            // profile gives none while *known stays true, which SHGetFolderPathW turns into E_FAIL
            // instead of E_INVALIDARG.
            auto account = ProcessAccount();
            if (!account || account->profile.empty())
                return std::nullopt;
            auto folders = detail::ProfileFoldersOf(os, account->profile);
            return csidl == CSIDL_LOCAL_APPDATA ? folders.localAppData : folders.appData;
        }
        default:
            *known = false;
            return std::nullopt;
    }
}

using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

// The environment block Windows gives a process of the account on this machine.
Variables EnvironmentOf(Machine& machine, const std::optional<Account>& account) {
    // The version comes from the machine passed in rather than from Machine::Current, so the block
    // matches that machine.
    WindowsVersion os = detail::VersionFromSetting(machine.Setting("os"));
    auto system = detail::SystemFoldersOf(os);
    Variables vars = {
        {L"SystemDrive", L"C:"},
        {L"SystemRoot", system.windows},
        {L"windir", system.windows},
        {L"ProgramFiles", system.programFiles},
        {L"CommonProgramFiles", system.programFiles + L"\\Common Files"},
        {L"ALLUSERSPROFILE", system.allUsers},
        {L"COMPUTERNAME", machine.Setting("name")},
        {L"OS", L"Windows_NT"},
        {L"ComSpec", system.system + L"\\cmd.exe"},
    };
    // Vista and 7 add the variables for their shared data folder and public profile; XP has
    // neither.
    if (os != WindowsVersion::Xp) {
        vars.push_back({L"ProgramData", system.allUsers});
        vars.push_back({L"PUBLIC", system.profiles + L"\\Public"});
    }
    if (account && !account->profile.empty()) {
        auto folders = detail::ProfileFoldersOf(os, account->profile);
        bool service = account->kind == AccountKind::Service;
        // Service accounts get the system's temporary folder instead of one inside their profile.
        std::wstring temp = service ? system.temp : folders.temp;
        vars.push_back({L"USERPROFILE", folders.profile});
        vars.push_back({L"APPDATA", folders.appData});
        if (os != WindowsVersion::Xp)
            vars.push_back({L"LOCALAPPDATA", folders.localAppData});
        vars.push_back({L"TEMP", temp});
        vars.push_back({L"TMP", temp});
        vars.push_back({L"USERNAME", account->name});
        vars.push_back({L"USERDOMAIN", account->domain});
        vars.push_back({L"HOMEDRIVE", L"C:"});
        // Drops the drive letter and colon, so a profile of C:\Users\ann gives \Users\ann to go
        // with HOMEDRIVE C:.
        vars.push_back({L"HOMEPATH", folders.profile.substr(2)});
    }
    return vars;
}

// Names match without regard to case, so %windir% and %WINDIR% find the same entry; the first
// match in vector order wins.
const std::wstring* FindVariable(const Variables& vars, std::wstring_view name) {
    for (const auto& [key, value] : vars) {
        if (EqualsNoCase(key, name))
            return &value;
    }
    return nullptr;
}

// Replaces each %name% pair with the variable's value. A name that is not found, or the empty one
// in %%, is copied with its percent signs, and a lone % with no closing one is copied along with
// the rest of the text. For example, on XP "%SystemRoot%\x" gives "C:\WINDOWS\x".
std::wstring Expand(std::wstring_view source, const Variables& vars) {
    std::wstring out;
    std::size_t pos = 0;
    while (pos < source.size()) {
        std::size_t open = source.find(L'%', pos);
        if (open == std::wstring_view::npos) {
            out.append(source.substr(pos));
            break;
        }
        out.append(source.substr(pos, open - pos));
        std::size_t close = source.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            out.append(source.substr(open));
            break;
        }
        std::wstring_view name = source.substr(open + 1, close - open - 1);
        const std::wstring* value = name.empty() ? nullptr : FindVariable(vars, name);
        if (value) {
            out.append(*value);
        } else {
            out.append(source.substr(open, close - open + 1));
        }
        // Scanning resumes after the closing percent sign, so that sign is never reused to open
        // another name: "%a%b%" with no variable a stays "%a%b%".
        pos = close + 1;
    }
    return out;
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    // Only the two exact structure sizes are accepted. The extended fields below are written only
    // when the caller declared the larger one.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Machine* machine = Machine::Current();
    if (!machine) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    // Version numbers come from the layout table for the machine's "os" setting; an unknown
    // setting reports XP's 5.1.2600.
    auto facts = detail::VersionFactsOf(detail::VersionFromSetting(machine->Setting("os")));
    info->dwMajorVersion = facts.major;
    info->dwMinorVersion = facts.minor;
    info->dwBuildNumber = facts.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    CopyText(facts.servicePack, info->szCSDVersion, std::size(info->szCSDVersion));
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = static_cast<WORD>(facts.servicePackMajor);
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = VER_SUITE_SINGLEUSERTS;
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

DWORD GetVersion() {
    Machine* machine = Machine::Current();
    if (!machine)
        return 0;
    auto facts = detail::VersionFactsOf(detail::VersionFromSetting(machine->Setting("os")));
    // Puts major in the low byte, minor in the next byte and the build above them. XP's 5.1.2600
    // gives 5 | 1 << 8 | 2600 << 16, which is 0x0A280105.
    return facts.major | (facts.minor << 8) | (facts.build << 16);
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Machine* machine = Machine::Current();
    if (!machine) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    std::wstring name = machine->Setting("name");
    // A null buffer, or one too small for the name and its terminator, fails with *size set to the
    // room needed: a name "PC" needs 3.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    CopyText(name, buffer, *size);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

HRESULT SHGetFolderPathW(void* /*owner*/, int folder, HANDLE /*token*/, DWORD flags, LPWSTR path) {
    if (!path || (flags != SHGFP_TYPE_CURRENT && flags != SHGFP_TYPE_DEFAULT))
        return E_INVALIDARG;
    path[0] = L'\0';
    bool known = false;
    // The flag bits are masked off for the lookup and tested separately below.
    auto windowsPath = SpecialFolder(folder & ~CSIDL_FLAG_MASK, &known);
    if (!known)
        return E_INVALIDARG;
    // path is taken to hold MAX_PATH characters, so a folder that fills it with no room for the
    // terminator fails.
    if (!windowsPath || windowsPath->size() >= MAX_PATH)
        return E_FAIL;
    // Unless told not to verify, the folder must exist on the host as a directory. With
    // CSIDL_FLAG_CREATE it and its parents are created first, and either check failing gives
    // E_FAIL.
    if (!(folder & CSIDL_FLAG_DONT_VERIFY)) {
        auto host = ToHostPath(*windowsPath);
        std::error_code ec;
        bool exists = host && std::filesystem::is_directory(*host, ec);
        if (!exists && (folder & CSIDL_FLAG_CREATE)) {
            exists = detail::CreateWindowsFolder(*windowsPath);
        }
        if (!exists)
            return E_FAIL;
    }
    CopyText(*windowsPath, path, MAX_PATH);
    return S_OK;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR dest, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring expanded;
    if (Machine* machine = Machine::Current()) {
        expanded = Expand(source, EnvironmentOf(*machine, ProcessAccount()));
    } else {
        expanded = source;
    }
    // Returns the length the expansion needs with its terminator, even when dest is null or too
    // small. A dest that is too small is left holding an empty string.
    auto needed = static_cast<DWORD>(expanded.size() + 1);
    if (dest && size >= needed) {
        CopyText(expanded, dest, size);
    } else if (dest && size > 0) {
        dest[0] = L'\0';
    }
    return needed;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // Only LMEM_ZEROINIT is accepted, and a flags value of 0 passes too. The handle is the C heap
    // pointer itself, so it must be released through LocalFree, which hands it to free.
    if (flags & ~LMEM_ZEROINIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Windows hands out a usable block even for 0 bytes.
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    // Reports success by returning null.
    return nullptr;
}

}  // namespace platform
