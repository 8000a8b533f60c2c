// One plugin library loaded by the host: its five entry points and its life from load to unload.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mirel/plugin.h"

namespace mirel::host {

class PluginModule {
  public:
    // Loads the library and resolves its entry points. Null, with the reason, when the library
    // cannot be loaded or lacks an entry point.
    static std::unique_ptr<PluginModule> Load(const std::filesystem::path& path,
                                              std::string* error);
    ~PluginModule();  // uninitialises (when initialised) and unloads
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    const std::string& ModuleId() const { return m_moduleId; }
    const std::string& Description() const { return m_description; }

    // MX_Initialize with the host record, which must outlive the module. False when the plugin
    // answered anything but 0.
    bool Initialize(MirelHost* host, int* status);
    // MX_Uninitialize, once, when Initialize succeeded.
    void Uninitialize();
    int HandleRequest(MirelRequest* request) const { return m_handleRequest(request); }

  private:
    PluginModule() = default;

    std::filesystem::path m_path;
    void* m_library = nullptr;
    std::string m_moduleId;
    std::string m_description;
    MX_InitializeProc m_initialize = nullptr;
    MX_UninitializeProc m_uninitialize = nullptr;
    MX_HandleRequestProc m_handleRequest = nullptr;
    bool m_initialized = false;
};

// Where a plugin named in the configuration is found. A name with a slash is a path (relative to
// the configuration file's folder); a bare name N is lib<N>.so beside the host, in ../plugins and
// ../lib from it, and last in the dynamic loader's own search path.
std::vector<std::filesystem::path> PluginCandidates(const std::string& name,
                                                    const std::filesystem::path& configFolder,
                                                    const std::filesystem::path& hostFolder);

}  // namespace mirel::host
