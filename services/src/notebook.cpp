#include "notebook.h"

namespace schemesvc {

platform::HRESULT ApplySchemeToNotebook(int /*schemeId*/, const std::wstring& /*configFolder*/) {
    return platform::S_OK;
}

}  // namespace schemesvc
