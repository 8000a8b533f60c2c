#include "notebook.h"

#include "CpuAgent.h"
#include "EcAgent.h"
#include "LanAgent.h"
#include "LanSpeedCodes.h"
#include "SchemeEx.h"

namespace schemesvc {

namespace {

// The processor speed of a scheme that leaves the processor to the system's own throttling.
constexpr int kAdaptiveCpuSpeed = 0;
// What the firmware reports for a device that is not fitted.
constexpr int kNotFitted = 255;

// One step of the apply, noted for the service's output.
void Note(std::string* report, const std::string& text) {
    if (!report->empty())
        *report += ", ";
    *report += text;
}

// Switches a radio (or the wired network's power) to 0 or 1 when it is fitted and not there yet.
void SwitchRadio(const char* name, int value, int current, int (CEcAgent::*set)(int), CEcAgent& ec,
                 std::string* report) {
    if (value != 0 && value != 1) {
        Note(report, std::string(name) + " not in the scheme");
    } else if (current == kNotFitted || current < 0) {
        Note(report, std::string(name) + " not fitted");
    } else if (current != value && (ec.*set)(value) == -1) {
        Note(report, std::string(name) + " refused");
    } else {
        Note(report, std::string(name) + (value ? " on" : " off"));
    }
}

void ApplyController(int backlight, int wifi, int lan, int modem, std::string* report) {
    CEcAgent ec;
    if (ec.Setup() != 0) {
        Note(report, "no embedded controller");
        return;
    }
    if (backlight < 0 || ec.SetBacklightLevel(backlight) == -1)
        Note(report, "backlight not set");
    else
        Note(report, "backlight " + std::to_string(backlight));
    SwitchRadio("wireless", wifi, ec.GetWifiStatus(), &CEcAgent::SetWifiStatus, ec, report);
    SwitchRadio("wired", lan, ec.GetLANStatus(), &CEcAgent::SetLANStatus, ec, report);
    SwitchRadio("3g", modem, ec.Get3GStatus(), &CEcAgent::Set3GStatus, ec, report);
    ec.Cleanup();
}

// The wired adapter takes a new speed when its driver rereads its settings.
void ApplyLanSpeed(int code, std::string* report) {
    int speed = LanSpeedOfCode(code);
    if (speed < 0) {
        Note(report, "wired speed not in the scheme");
        return;
    }
    CLanAgent lan;
    lan.Initialize();
    if (lan.GetLanSpeed() == speed) {
        Note(report, "wired speed " + std::to_string(code));
    } else if (lan.SetLanSpeed(speed) == -1) {
        Note(report, "wired speed not set");
    } else {
        lan.ApplySettings();
        Note(report, "wired speed " + std::to_string(code));
    }
}

void ApplyCpuSpeed(int percent, std::string* report) {
    if (percent == kAdaptiveCpuSpeed) {
        Note(report, "processor adaptive");
        return;
    }
    CCpuAgent cpu;
    if (percent < 1 || percent > 100 || !cpu.Initialize() || cpu.SetEblLevel(percent) == -1)
        Note(report, "processor speed not set");
    else
        Note(report, "processor " + std::to_string(percent) + "%");
}

}  // namespace

platform::HRESULT ApplySchemeToNotebook(int schemeId, const std::wstring& /*configFolder*/,
                                        std::string* report) {
    CSchemeEx scheme;
    scheme.Initialize();
    const int bAC = scheme.GetIfAC();
    auto value = [&](const wchar_t* name) { return scheme.GetPwrVariable(schemeId, bAC, name); };
    ApplyController(value(L"BacklightLevel"), value(L"Wifi"), value(L"LANStatus"), value(L"3G"),
                    report);
    ApplyLanSpeed(value(L"LanSpeed"), report);
    ApplyCpuSpeed(value(L"CpuSpeed"), report);
    *report = std::string(bAC ? "mains power: " : "battery power: ") + *report;
    return platform::S_OK;
}

}  // namespace schemesvc
