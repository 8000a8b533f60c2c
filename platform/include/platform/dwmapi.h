// Desktop composition, from "dwmapi.dll", which Vista and later have and XP does not: on an XP
// machine LoadLibraryW(L"dwmapi.dll") fails as it does there.
//
// Whether composition is on is the machine setting "dwm_composition" ("1" or "0"; on by default).
#pragma once

#include "platform/base.h"

namespace platform {

constexpr UINT DWM_EC_DISABLECOMPOSITION = 0;
constexpr UINT DWM_EC_ENABLECOMPOSITION = 1;

// S_OK; E_INVALIDARG for any other action; E_FAIL without a machine.
HRESULT DwmEnableComposition(UINT compositionAction);
// S_OK with *enabled TRUE or FALSE; E_INVALIDARG for a null pointer; E_FAIL without a machine.
HRESULT DwmIsCompositionEnabled(BOOL* enabled);

}  // namespace platform
