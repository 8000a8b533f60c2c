// Putting a scheme's values onto the notebook.
#pragma once

#include <string>

#include "platform/base.h"

namespace schemesvc {

// Sets the notebook's hardware to scheme `schemeId`'s values for the present power source: the
// backlight, the wireless radio, the wired network's power, the 3G modem, the wired speed and the
// processor speed. The scheme is read with the plugin's own engine, which finds the scheme store
// in this service's own configuration folder: the host's, since both run as the service account.
// `configFolder`, the folder the caller named, is never read from, so that whoever can write the
// board cannot make the service read files of its choosing. A value the scheme does not have, or
// a device the notebook lacks, is left as it is and named in *report; the answer is S_OK.
platform::HRESULT ApplySchemeToNotebook(int schemeId, const std::wstring& configFolder,
                                        std::string* report);

}  // namespace schemesvc
