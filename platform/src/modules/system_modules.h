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

// The one place that registers every system module of the layer. An area that provides a system
// module declares its table here and adds it to RegisterLayerModules in system_modules.cpp.
void RegisterLayerModules();

SystemModule ShlwapiModule();   // shlwapi.cpp
SystemModule DwmapiModule();    // dwmapi.cpp
SystemModule PowrprofModule();  // power/powrprof_module.cpp

}  // namespace platform::detail
