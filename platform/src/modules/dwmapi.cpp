/*
 * Implements the two composition calls of dwmapi.dll over a machine setting and describes the
 * module to the loader. Enabling stores "1" or "0", and the query reads it back with 1 as the
 * default, so composition reads as enabled until a value is stored.
 */
#include "platform/dwmapi.h"

#include "platform/machine.h"
#include "system_modules.h"

namespace platform {

namespace {
constexpr char kCompositionSetting[] = "dwm_composition";
}

HRESULT DwmEnableComposition(UINT compositionAction) {
    // Other action values are rejected before the machine is touched, so they change no setting.
    if (compositionAction != DWM_EC_DISABLECOMPOSITION &&
        compositionAction != DWM_EC_ENABLECOMPOSITION) {
        return E_INVALIDARG;
    }
    Machine* machine = Machine::Current();
    if (!machine)
        return E_FAIL;
    if (!machine->SetSetting(kCompositionSetting,
                             compositionAction == DWM_EC_ENABLECOMPOSITION ? L"1" : L"0"))
        return E_FAIL;
    return S_OK;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
    if (!enabled)
        return E_INVALIDARG;
    Machine* machine = Machine::Current();
    if (!machine)
        return E_FAIL;
    *enabled = machine->SettingInt(kCompositionSetting, 1) != 0 ? TRUE : FALSE;
    return S_OK;
}

namespace detail {

SystemModule DwmapiModule() {
    return {L"dwmapi.dll",
            WindowsVersion::Vista,
            {ExportByName("DwmEnableComposition", &DwmEnableComposition),
             ExportByName("DwmIsCompositionEnabled", &DwmIsCompositionEnabled)}};
}

}  // namespace detail

}  // namespace platform
