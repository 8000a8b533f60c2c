/*
 * Finds the key HKEY_CLASSES_ROOT maps to by walking SOFTWARE, then Classes, down from the machine
 * hive's root.
 */
#include "classes_root.h"

#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform::detail {

DWORD ResolveClassesRoot(Database& db, Machine* machine, KeyRef* ref) {
    static const std::vector<std::wstring> kPath = {L"SOFTWARE", L"Classes"};
    KeyRef machineRoot;
    machineRoot.machine = machine;
    machineRoot.hive = kMachineHive;
    machineRoot.id = kMachineRoot;
    std::size_t consumed = 0;
    *ref = machineRoot;
    WalkKeys(db, ref, kPath, &consumed);
    // Only a walk that consumed both names succeeds; any shorter walk reports
    // ERROR_FILE_NOT_FOUND.
    return consumed == kPath.size() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace platform::detail
