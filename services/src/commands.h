// What the service does for each command.
#pragma once

#include <string>

#include "request.h"

namespace schemesvc {

// Carries out one request and answers it; `report` receives a line for the service's output.
// Command 3 (apply scheme) puts the scheme onto the notebook, records its id as
// CurrentPwrSchemeID (REG_DWORD) under HKEY_LOCAL_MACHINE "Software\Tavrin\Pavra", signals
// "ApplySchemeEvent" when someone has created it, and answers 0. Command 2 (device state change)
// changes the state of the device whose instance id is the payload to the action given as the
// value, and answers the change's HRESULT (0 = done). Unknown commands and negative scheme ids
// get a failure notice and change nothing.
Answer Execute(const Request& request, std::string* report);

}  // namespace schemesvc
