/*
 * Reads a device's problem number from the configuration manager.
 */
#include "device_problems.h"

#include "platform/cfgmgr.h"

namespace platform::testing {

long DeviceProblem(const wchar_t* instanceId) {
    DEVINST node = 0;
    ULONG status = 0;
    ULONG problem = 0;
    // Either call failing gives -1, not a problem number.
    if (CM_Locate_DevNodeW(&node, instanceId, 0) != CR_SUCCESS ||
        CM_Get_DevNode_Status(&status, &problem, node, 0) != CR_SUCCESS)
        return -1;
    return static_cast<long>(problem);
}

}  // namespace platform::testing
