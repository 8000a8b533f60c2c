/*
 * Fresh profiles get their power keys from the shared power defaults.
 */
#include "new_profile.h"
#include "platform/power_defaults.h"

namespace platform::detail {

DWORD PopulateNewProfilePower(const std::wstring& mountName) {
    return InstallNewProfilePowerDefaults(mountName);
}

}  // namespace platform::detail
