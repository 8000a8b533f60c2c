// Whole physical states of the notebook for tests and demonstrations: each preset starts from the
// factory state (mains power, one full battery in bay 1, the other bays empty, full backlight,
// every radio fitted and on, no Bluetooth) and changes what its name says.
//
//   desktop        no batteries at all, on mains power
//   two-batteries  a second battery in bay 2 at 60 percent, running on battery power
//   charging       on mains power with the battery at 40 percent, so that it charges
//   no-modem       no 3G modem fitted (its device is off the bus)
//
// The device tree's presets (notebook::SwitchDevicePreset) are a separate matter: these change
// only the power source and the embedded controller.
#pragma once

#include <string>
#include <vector>

namespace platform::notebook {

std::vector<std::wstring> NotebookPresetNames();

// False with a reason for an unknown name or when the machine cannot be changed.
bool SwitchNotebookPreset(const std::wstring& name, std::string* why = nullptr);

}  // namespace platform::notebook
