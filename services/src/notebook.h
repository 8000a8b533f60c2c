// Putting a scheme's values onto the notebook.
#pragma once

#include <string>

#include "platform/base.h"

namespace schemesvc {

// Sets the notebook's hardware to scheme `schemeId` for the present power source, reading the
// scheme from the scheme store in `configFolder` (the caller's host configuration folder). The
// hardware agents that carry the values to the devices do not exist yet, so for now it changes
// nothing and answers S_OK.
platform::HRESULT ApplySchemeToNotebook(int schemeId, const std::wstring& configFolder);

}  // namespace schemesvc
