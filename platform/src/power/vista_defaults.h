// Windows Vista's and 7's own power schemes.
#pragma once

#include "platform/base.h"

namespace platform::detail {

// Creates the subgroups, settings and schemes that are missing, and makes Balanced active when no
// scheme is.
DWORD InstallVistaDefaultSchemes();
bool HasVistaDefaultSchemes();

}  // namespace platform::detail
