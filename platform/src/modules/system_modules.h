// The layer's own system modules: the table behind RegisterSystemModule and the one list of the
// modules that the layer provides.
#pragma once

#include <memory>
#include <string>

#include "platform/module_table.h"

namespace platform::detail {

// The system module of that file name (any case), or null. The first lookup registers the
// layer's modules.
std::shared_ptr<const SystemModule> FindSystemModule(const std::wstring& base);

// Adds a module to the table without registering the layer's modules first; for the list below.
void AddSystemModule(SystemModule module);

// Registers the module area's own system modules. Another area registers its module through
// RegisterSystemModule when the layer's library is loaded (power/powrprof_module.cpp).
void RegisterLayerModules();

SystemModule ShlwapiModule();  // shlwapi.cpp
SystemModule DwmapiModule();   // dwmapi.cpp

}  // namespace platform::detail
