// The resource library as the tray application loads it: a module location on a machine of the
// test, LoadLibraryW, and the library made the current resource module.
#pragma once

#include <memory>
#include <string>

#include "platform/module_table.h"
#include "platform/modules.h"
#include "platform/ui/resources.h"
#include "temp_machine.h"

namespace pavra_resource_test {

class ResourceLibrary {
  public:
    static ResourceLibrary& Get() {
        static ResourceLibrary library;
        return library;
    }
    platform::HMODULE Module() const { return m_module; }
    const std::string& Error() const { return m_error; }

  private:
    ResourceLibrary() : m_machine(std::make_unique<platform::testing::TempMachine>()) {
        const std::wstring path = L"C:\\Program Files\\Tavrin\\Pavra\\PavraResource.dll";
        if (!platform::RegisterModuleLocation(path, PAVRA_RESOURCE_LIBRARY, &m_error)) {
            return;
        }
        m_module = platform::LoadLibraryW(L"PavraResource.dll");
        if (m_module == nullptr) {
            m_error = "LoadLibraryW failed with " + std::to_string(platform::GetLastError());
            return;
        }
        platform::AfxSetResourceHandle(m_module);
    }

    std::unique_ptr<platform::testing::TempMachine> m_machine;
    platform::HMODULE m_module = nullptr;
    std::string m_error;
};

}  // namespace pavra_resource_test
