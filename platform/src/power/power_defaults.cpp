#include "platform/power_defaults.h"

#include "platform/registry.h"
#include "power_store.h"
#include "vista_defaults.h"
#include "xp_defaults.h"

namespace platform {

DWORD InstallDefaultPowerSchemes() {
    if (detail::MachineRunsXp())
        return detail::InstallXpMachineDefaults();
    return detail::InstallVistaDefaultSchemes();
}

bool HasDefaultPowerSchemes() {
    if (detail::MachineRunsXp())
        return detail::HasXpMachineDefaults();
    return detail::HasVistaDefaultSchemes();
}

DWORD InstallDefaultUserPowerPolicies(HKEY userRoot) {
    return detail::InstallXpUserDefaults(userRoot);
}

DWORD InstallNewProfilePowerDefaults(const std::wstring& mountName) {
    DWORD status = ERROR_SUCCESS;
    // .DEFAULT is the first hive a machine gets, made while Windows installs itself, and that is
    // when Windows' own schemes come into being.
    if (mountName == L".DEFAULT")
        status = InstallDefaultPowerSchemes();
    if (status != ERROR_SUCCESS || !detail::MachineRunsXp())
        return status;
    HKEY root = nullptr;
    status =
        static_cast<DWORD>(RegOpenKeyExW(HKEY_USERS, mountName.c_str(), 0, KEY_ALL_ACCESS, &root));
    if (status != ERROR_SUCCESS)
        return status;
    status = InstallDefaultUserPowerPolicies(root);
    RegCloseKey(root);
    return status;
}

}  // namespace platform
