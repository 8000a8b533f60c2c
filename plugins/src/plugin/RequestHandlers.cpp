// The handlers of the plugin's requests. Tests may replace them (SetRequestHandlers); a null entry
// makes DispatchRequest answer that entry's requests as requests without a handler.

#include "RequestHandlers.h"

namespace {

constexpr REQUEST_HANDLERS DefaultHandlers() {
    return REQUEST_HANDLERS{
        ProcessPwrSchemeFunc,  // scheme, processor-speed and user requests
        ProcessDeviceRequest,  // device, battery and power requests
        ProcessConfigRequest,  // configuration requests
        ProcessPavraRequest,   // the tray application's auto-start
    };
}

// Both tables are constant-initialised, so a library constructor that replaces the handlers never
// runs before this table has its defaults.
REQUEST_HANDLERS s_Handlers = DefaultHandlers();

}  // namespace

const REQUEST_HANDLERS g_DefaultRequestHandlers = DefaultHandlers();

REQUEST_HANDLERS SetRequestHandlers(const REQUEST_HANDLERS& handlers) {
    REQUEST_HANDLERS previous = s_Handlers;
    s_Handlers = handlers;
    return previous;
}

const REQUEST_HANDLERS& CurrentRequestHandlers() {
    return s_Handlers;
}
