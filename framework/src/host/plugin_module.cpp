/*
 * Loads a plugin library with dlopen and resolves its five MX_ entry points with dlsym. It wraps
 * them in a PluginModule that calls MX_Uninitialize only after a successful MX_Initialize, and
 * that unloads the library when destroyed. PluginCandidates lists, in order, the paths tried for a
 * configured name.
 */
#include "plugin_module.h"

#include <dlfcn.h>

#include <cstring>

namespace mirel::host {

namespace {

// A text that a plugin returns, bounded so that a missing terminator cannot run away.
std::string BoundedText(const char* text) {
    if (!text)
        return {};
    // strnlen stops at 256 bytes, so a longer text is cut to its first 256.
    return std::string(text, ::strnlen(text, 256));
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::filesystem::path& path,
                                                 std::string* error) {
    // RTLD_LOCAL keeps one plugin's symbols away from the next; the platform is a shared library,
    // so the plugin shares the host's (its identity, handles and last error).
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error)
            *error = ::dlerror();
        return nullptr;
    }
    // The module owns the handle from here on. An early return below therefore closes the library
    // through the destructor, and since m_initialized is still false, MX_Uninitialize is not
    // called.
    std::unique_ptr<PluginModule> module(new PluginModule);
    module->m_path = path;
    module->m_library = library;
    auto getModuleId = reinterpret_cast<MX_GetModuleIdProc>(::dlsym(library, "MX_GetModuleId"));
    auto getDescription =
        reinterpret_cast<MX_GetDescriptionProc>(::dlsym(library, "MX_GetDescription"));
    module->m_initialize = reinterpret_cast<MX_InitializeProc>(::dlsym(library, "MX_Initialize"));
    module->m_uninitialize =
        reinterpret_cast<MX_UninitializeProc>(::dlsym(library, "MX_Uninitialize"));
    module->m_handleRequest =
        reinterpret_cast<MX_HandleRequestProc>(::dlsym(library, "MX_HandleRequest"));
    if (!getModuleId || !getDescription || !module->m_initialize || !module->m_uninitialize ||
        !module->m_handleRequest) {
        if (error)
            *error = path.string() + " is not a plugin: an MX_ entry point is missing";
        return nullptr;
    }
    // The two text entry points are called only once, at load; later reads use these copies.
    module->m_moduleId = BoundedText(getModuleId());
    module->m_description = BoundedText(getDescription());
    return module;
}

PluginModule::~PluginModule() {
    Uninitialize();
    if (m_library)
        ::dlclose(m_library);
}

bool PluginModule::Initialize(MirelHost* host, int* status) {
    int rc = m_initialize(host);
    if (status)
        *status = rc;
    m_initialized = rc == 0;
    return m_initialized;
}

void PluginModule::Uninitialize() {
    // The flag is cleared before the call, so the destructor that runs after an explicit
    // Uninitialize does not call it a second time.
    if (!m_initialized)
        return;
    m_initialized = false;
    m_uninitialize();
}

std::vector<std::filesystem::path> PluginCandidates(const std::string& name,
                                                    const std::filesystem::path& configFolder,
                                                    const std::filesystem::path& hostFolder) {
    if (name.find('/') != std::string::npos) {
        std::filesystem::path path(name);
        // For example, plugins/libA.so with configuration folder /etc/m becomes
        // /etc/m/plugins/libA.so; an absolute path stays as given.
        return {path.is_absolute() ? path : configFolder / path};
    }
    std::string file = "lib" + name + ".so";
    // The last candidate has no folder, so dlopen's own search path decides it; for the name
    // Wattplug, the first candidate is <host folder>/libWattplug.so.
    return {hostFolder / file, hostFolder / ".." / "plugins" / file,
            hostFolder / ".." / "lib" / file, std::filesystem::path(file)};
}

}  // namespace mirel::host
