// A device's state as the configuration manager reports it, for the tests that switch devices
// and check what became of them, whichever component's code switched them.
#pragma once

namespace platform::testing {

// The problem number of the present device with this instance id on the current machine (0 for
// a running device), or -1 when it has no present node or its state cannot be read.
[[nodiscard]] long DeviceProblem(const wchar_t* instanceId);

}  // namespace platform::testing
