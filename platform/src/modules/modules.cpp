#include "platform/modules.h"

#include <dlfcn.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "module_locations.h"
#include "module_names.h"
#include "platform/debug.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "system_modules.h"

namespace platform {

namespace {

// The program itself has the handle that Windows gives an executable loaded at its preferred base.
// Other modules get handles from kFirstModule on; a module keeps its handle for the life of the
// process, so that it is the same after it was freed and loaded again.
constexpr std::uintptr_t kMainModule = 0x00400000;
constexpr std::uintptr_t kFirstModule = 0x10000000;
constexpr std::uintptr_t kModuleStride = 0x10000;

struct LoadedModule {
    std::wstring name;         // "PavlibDLL.DLL"
    std::wstring windowsPath;  // what GetModuleFileNameW answers
    std::shared_ptr<const SystemModule> system;
    std::filesystem::path hostFile;
    void* library = nullptr;  // our own dlopen reference while refs > 0
    // References from LoadLibraryW. A host library with none is one that the process loaded by
    // other means; it is valid while the process has it and the machine is the one it was found on.
    unsigned refs = 0;
    unsigned generation = 0;  // of the machine it was found on
};

struct Loader {
    std::mutex mutex;
    std::map<std::uintptr_t, LoadedModule> modules;
    std::map<std::wstring, std::uintptr_t> handles;  // by upper-cased Windows path
    std::uintptr_t next = kFirstModule;
};

Loader& TheLoader() {
    // Never destroyed: static destructors of other libraries may still free modules.
    static auto* loader = new Loader;
    return *loader;
}

HMODULE ToHandle(std::uintptr_t value) {
    return reinterpret_cast<HMODULE>(value);
}
std::uintptr_t FromHandle(HMODULE module) {
    return reinterpret_cast<std::uintptr_t>(module);
}

template <class T>
T Fail(DWORD error, T result = T{}) {
    SetLastError(error);
    return result;
}

// Whether the process has a host library loaded, however it came there.
bool IsPresent(const std::filesystem::path& hostFile) {
    void* probe = ::dlopen(hostFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (probe)
        ::dlclose(probe);
    return probe != nullptr;
}

unsigned CurrentGeneration() {
    Machine* machine = Machine::Current();
    return machine ? machine->Generation() : 0;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM | CSIDL_FLAG_DONT_VERIFY, nullptr,
                                SHGFP_TYPE_CURRENT, folder))) {
        return L"C:\\WINDOWS\\system32";
    }
    return folder;
}

// Called with the loader's lock held.
std::uintptr_t HandleFor(Loader& loader, const std::wstring& windowsPath) {
    auto [it, added] = loader.handles.try_emplace(Upcase(windowsPath), loader.next);
    if (added)
        loader.next += kModuleStride;
    return it->second;
}

// Whether a module of the table is still there; one that the process loaded by other means and
// has since unloaded is dropped. Called with the loader's lock held.
bool IsValid(Loader& loader, std::map<std::uintptr_t, LoadedModule>::iterator it) {
    const LoadedModule& m = it->second;
    if (m.refs > 0)
        return true;
    if (!m.system && m.generation == CurrentGeneration() && IsPresent(m.hostFile))
        return true;
    loader.modules.erase(it);
    return false;
}

bool Matches(const LoadedModule& m, const detail::ModuleName& name) {
    // The layer's system modules have no files: any folder in front of their name finds them.
    if (!name.path || m.system)
        return EqualsNoCase(m.name, name.base);
    return EqualsNoCase(m.windowsPath, *name.path);
}

// A module of the table that the name finds, or 0. Called with the loader's lock held.
std::uintptr_t FindLoaded(Loader& loader, const detail::ModuleName& name) {
    for (auto it = loader.modules.begin(); it != loader.modules.end(); ++it) {
        if (Matches(it->second, name)) {
            std::uintptr_t handle = it->first;
            return IsValid(loader, it) ? handle : 0;
        }
    }
    return 0;
}

HMODULE AddSystemReference(std::shared_ptr<const SystemModule> system) {
    auto& loader = TheLoader();
    const unsigned generation = CurrentGeneration();
    {
        // A system module that is loaded already on this machine is only counted again.
        std::lock_guard lock(loader.mutex);
        for (auto& [handle, m] : loader.modules) {
            if (m.refs > 0 && m.system == system && m.generation == generation) {
                ++m.refs;
                return ToHandle(handle);
            }
        }
    }
    std::wstring windowsPath = SystemFolder() + L"\\" + system->name;
    std::lock_guard lock(loader.mutex);
    std::uintptr_t handle = HandleFor(loader, windowsPath);
    auto& m = loader.modules[handle];
    if (m.refs == 0)
        m = LoadedModule{system->name, windowsPath, std::move(system), {}, nullptr, 0, generation};
    ++m.refs;
    return ToHandle(handle);
}

// Where a host library is: its recorded location, or a file of that name on the drive (at the
// path given, or for a bare name in the program's own folder).
std::optional<ModuleLocation> ResolveHostModule(const detail::ModuleName& name) {
    auto location = FindModuleLocation(name.base);
    if (location && (!name.path || EqualsNoCase(*name.path, location->windowsPath))) {
        std::error_code ec;
        if (std::filesystem::exists(location->hostFile, ec))
            return location;
        return std::nullopt;
    }
    std::wstring windowsPath;
    if (name.path) {
        windowsPath = *name.path;
    } else {
        auto program = detail::FindMainModuleLocation();
        if (!program)
            return std::nullopt;
        windowsPath =
            program->windowsPath.substr(0, program->windowsPath.rfind(L'\\') + 1) + name.base;
    }
    auto host = ToHostPath(windowsPath);
    std::error_code ec;
    if (!host || !std::filesystem::is_regular_file(*host, ec))
        return std::nullopt;
    return ModuleLocation{name.base, windowsPath, *host};
}

HMODULE AddHostReference(const ModuleLocation& location) {
    auto& loader = TheLoader();
    {
        std::lock_guard lock(loader.mutex);
        std::uintptr_t handle = HandleFor(loader, location.windowsPath);
        auto it = loader.modules.find(handle);
        if (it != loader.modules.end() && it->second.refs > 0) {
            ++it->second.refs;
            return ToHandle(handle);
        }
    }
    // The library's constructors may call back into the loader, so it is opened without the lock.
    void* library = ::dlopen(location.hostFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        OutputDebugStringW((L"LoadLibraryW: cannot load " + location.hostFile.wstring() + L" for " +
                            location.name + L": " + FromUtf8(why ? why : "") + L"\n")
                               .c_str());
        return Fail<HMODULE>(ERROR_BAD_EXE_FORMAT);
    }
    std::lock_guard lock(loader.mutex);
    std::uintptr_t handle = HandleFor(loader, location.windowsPath);
    auto& m = loader.modules[handle];
    if (m.refs > 0) {
        // Another thread loaded it meanwhile; its reference serves both.
        ++m.refs;
        ::dlclose(library);
    } else {
        m = LoadedModule{
            location.name, location.windowsPath, nullptr, location.hostFile, library, 1, 0};
    }
    return ToHandle(handle);
}

// The export of a system module that is there on this machine.
FARPROC FindExport(const SystemModule& system, LPCSTR procName) {
    WindowsVersion os = detail::CurrentWindowsVersion();
    for (const auto& e : system.exports) {
        bool same = detail::IsOrdinal(procName)
                        ? e.ordinal != 0 && e.ordinal == detail::OrdinalOf(procName)
                        : !e.name.empty() && e.name == procName;
        if (same && detail::IsAtLeast(os, e.since))
            return e.address;
    }
    return nullptr;
}

FARPROC FindHostExport(void* library, LPCSTR procName) {
    if (detail::IsOrdinal(procName))
        return nullptr;  // host libraries have no ordinals
    return reinterpret_cast<FARPROC>(::dlsym(library, procName));
}

DWORD CopyFileName(const std::wstring& path, LPWSTR fileName, DWORD size) {
    if (!fileName || size == 0)
        return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    if (path.size() < size) {
        std::wmemcpy(fileName, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::wmemcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = L'\0';
    return Fail<DWORD>(ERROR_INSUFFICIENT_BUFFER, size);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName)
        return Fail<HMODULE>(ERROR_INVALID_PARAMETER);
    Machine* machine = Machine::Current();
    auto name = detail::ParseModuleName(fileName);
    if (!machine || !name || detail::IsModuleWithheld(*machine, name->base)) {
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    }
    if (auto system = detail::FindSystemModule(name->base)) {
        if (!detail::IsAtLeast(detail::CurrentWindowsVersion(), system->since)) {
            return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
        }
        return AddSystemReference(std::move(system));
    }
    {
        auto& loader = TheLoader();
        std::lock_guard lock(loader.mutex);
        std::uintptr_t handle = FindLoaded(loader, *name);
        if (handle && loader.modules[handle].refs > 0) {
            ++loader.modules[handle].refs;
            return ToHandle(handle);
        }
    }
    auto location = ResolveHostModule(*name);
    if (!location)
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    if (detail::IsRunningExecutable(location->hostFile))
        return ToHandle(kMainModule);
    return AddHostReference(*location);
}

BOOL FreeLibrary(HMODULE module) {
    std::uintptr_t handle = FromHandle(module);
    if (handle == kMainModule)
        return TRUE;
    auto& loader = TheLoader();
    void* library = nullptr;
    std::filesystem::path hostFile;
    {
        std::lock_guard lock(loader.mutex);
        auto it = loader.modules.find(handle);
        if (it == loader.modules.end())
            return Fail<BOOL>(ERROR_MOD_NOT_FOUND, FALSE);
        LoadedModule& m = it->second;
        if (m.refs == 0 || --m.refs > 0)
            return TRUE;
        if (m.system) {
            loader.modules.erase(it);
            return TRUE;
        }
        library = std::exchange(m.library, nullptr);
        hostFile = m.hostFile;
        m.generation = CurrentGeneration();
    }
    // The library's destructors may call back into the loader.
    ::dlclose(library);
    std::lock_guard lock(loader.mutex);
    auto it = loader.modules.find(handle);
    if (it != loader.modules.end())
        IsValid(loader, it);
    return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName)
        return ToHandle(kMainModule);
    Machine* machine = Machine::Current();
    auto name = detail::ParseModuleName(moduleName);
    if (!machine || !name || detail::IsModuleWithheld(*machine, name->base)) {
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    }
    auto& loader = TheLoader();
    {
        std::lock_guard lock(loader.mutex);
        if (std::uintptr_t handle = FindLoaded(loader, *name))
            return ToHandle(handle);
    }
    // A system module is only there once it was loaded.
    if (detail::FindSystemModule(name->base))
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    auto location = ResolveHostModule(*name);
    if (!location)
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    if (detail::IsRunningExecutable(location->hostFile))
        return ToHandle(kMainModule);
    if (!IsPresent(location->hostFile))
        return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
    std::lock_guard lock(loader.mutex);
    std::uintptr_t handle = HandleFor(loader, location->windowsPath);
    auto& m = loader.modules[handle];
    if (m.refs == 0) {
        m = LoadedModule{
            location->name,       location->windowsPath, nullptr, location->hostFile, nullptr, 0,
            machine->Generation()};
    }
    return ToHandle(handle);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::uintptr_t handle = FromHandle(module);
    std::wstring path;
    if (!module || handle == kMainModule) {
        auto program = detail::FindMainModuleLocation();
        if (!program)
            return Fail<DWORD>(ERROR_MOD_NOT_FOUND);
        path = program->windowsPath;
    } else {
        auto& loader = TheLoader();
        std::lock_guard lock(loader.mutex);
        auto it = loader.modules.find(handle);
        if (it == loader.modules.end() || !IsValid(loader, it)) {
            return Fail<DWORD>(ERROR_MOD_NOT_FOUND);
        }
        path = it->second.windowsPath;
    }
    return CopyFileName(path, fileName, size);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    std::uintptr_t handle = FromHandle(module);
    Machine* machine = Machine::Current();
    if (!module || handle == kMainModule) {
        auto program = detail::FindMainModuleLocation();
        if (program && machine && detail::IsFunctionWithheld(*machine, program->name, procName)) {
            return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
        }
        void* self = ::dlopen(nullptr, RTLD_LAZY);
        FARPROC address = FindHostExport(self, procName);
        ::dlclose(self);
        return address ? address : Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
    }
    std::shared_ptr<const SystemModule> system;
    {
        auto& loader = TheLoader();
        std::lock_guard lock(loader.mutex);
        auto it = loader.modules.find(handle);
        if (it == loader.modules.end() || !IsValid(loader, it)) {
            return Fail<FARPROC>(ERROR_MOD_NOT_FOUND);
        }
        const LoadedModule& m = it->second;
        if (machine && detail::IsFunctionWithheld(*machine, m.name, procName)) {
            return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
        }
        if (!m.system) {
            // Looked up under the lock: another thread's FreeLibrary must not close it meanwhile.
            void* library =
                m.library ? m.library : ::dlopen(m.hostFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            FARPROC address = library ? FindHostExport(library, procName) : nullptr;
            if (library && library != m.library)
                ::dlclose(library);
            return address ? address : Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
        }
        system = m.system;
    }
    FARPROC address = FindExport(*system, procName);
    return address ? address : Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
}

}  // namespace platform
