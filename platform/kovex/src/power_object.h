// The object behind the power interface.
#pragma once

#include "kovex/PanoxExternal.h"

namespace kovex::detail {

// A new object with one reference, asked for riid: what QueryInterface answers.
HRESULT CreatePowerObject(platform::REFIID riid, void** ppv);

}  // namespace kovex::detail
