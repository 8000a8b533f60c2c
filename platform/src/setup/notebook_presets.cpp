/*
 * Puts the simulated notebook's power and embedded-controller devices into one of a few named
 * states. Every preset first restores the factory state and then applies its one difference, so
 * switching presets never builds on the previous one. Each step reports its failure through why,
 * and the first failing step ends the switch.
 */
#include "platform/notebook_presets.h"

#include <algorithm>

#include "platform/embedded_controller.h"
#include "platform/power_status.h"
#include "platform/text.h"

namespace platform::notebook {

namespace {

// The charge levels given to the second bay by "two-batteries" and to bay 1 by "charging".
constexpr unsigned kSecondBatteryPercent = 60;
constexpr unsigned kChargingPercent = 40;

// The percentage is set only for a bay that is present.
bool SetBay(int bay, bool present, unsigned percent, std::string* why) {
    BatteryChange change;
    change.present = present;
    if (present)
        change.percent = percent;
    return ChangeBattery(bay, change, why);
}

// Mains power, bay 1 full, the other bays empty, the controller's factory items.
bool Factory(std::string* why) {
    // The && chains stop at the first step that fails, which has already filled why.
    if (!SetAcOnline(true, why) || !SetBay(1, true, 100, why))
        return false;
    // Bays 2 through kBatterySlots are emptied, so a battery added by an earlier preset does not
    // stay behind.
    for (int bay = 2; bay <= kBatterySlots; ++bay) {
        if (!SetBay(bay, false, 0, why))
            return false;
    }
    return ChangeEcItem(kEcBacklight, {.fitted = true, .value = kEcBacklightMax}, why) &&
           ChangeEcItem(kEcWireless, {.fitted = true, .value = 1}, why) &&
           ChangeEcItem(kEcWired, {.fitted = true, .value = 1}, why) &&
           ChangeEcItem(kEcModem, {.fitted = true, .value = 1}, why) &&
           ChangeEcItem(kEcBluetooth, {.fitted = false, .value = 0}, why);
}

}  // namespace

std::vector<std::wstring> NotebookPresetNames() {
    return {L"desktop", L"two-batteries", L"charging", L"no-modem"};
}

bool SwitchNotebookPreset(const std::wstring& name, std::string* why) {
    auto names = NotebookPresetNames();
    // The name is checked before anything is changed, so an unknown name leaves the devices as
    // they were.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        if (why)
            *why = "no notebook preset is called \"" + ToUtf8(name) + "\"";
        return false;
    }
    if (!Factory(why))
        return false;
    if (name == L"desktop")
        return SetBay(1, false, 0, why);
    if (name == L"two-batteries")
        return SetBay(2, true, kSecondBatteryPercent, why) && SetAcOnline(false, why);
    if (name == L"charging")
        return SetBay(1, true, kChargingPercent, why);
    // "no-modem" is the only name left by this point.
    return ChangeEcItem(kEcModem, {.fitted = false}, why);
}

}  // namespace platform::notebook
