// The handler table that DispatchRequest routes through, and the plugin's handlers in it. The
// handlers are defined in plugins/src/handlers; the table knows only their declarations here, so
// the dispatcher does not depend on the handlers' own headers.
#pragma once

#include "mirel/plugin.h"

class CPluginHelper;

// The request handlers that DispatchRequest routes to, each with its own order of arguments. A null
// entry is a request without a handler: it answers MIREL_REQUEST_UNKNOWN.
typedef int (*PFN_PROCESS_PWR_SCHEME)(CPluginHelper* pHelper, MirelRequest* pRequest, int nCode);
typedef int (*PFN_PROCESS_DEVICE)(MirelRequest* pRequest, CPluginHelper* pHelper, int nCode);
typedef int (*PFN_PROCESS_CONFIG)(int nCode, MirelRequest* pRequest);
typedef int (*PFN_PROCESS_PAVRA)(MirelRequest* pRequest, int nCode);

struct REQUEST_HANDLERS {
    PFN_PROCESS_PWR_SCHEME pfnProcessPwrSchemeFunc;
    PFN_PROCESS_DEVICE pfnProcessDeviceRequest;
    PFN_PROCESS_CONFIG pfnProcessConfigRequest;
    PFN_PROCESS_PAVRA pfnProcessPavraRequest;
};

// The handlers the plugin has.
extern const REQUEST_HANDLERS g_DefaultRequestHandlers;

// The handlers DispatchRequest uses now.
const REQUEST_HANDLERS& CurrentRequestHandlers();

// Replaces the handlers DispatchRequest uses (tests put recording handlers here) and returns the
// previous ones. Not meant to race with requests.
REQUEST_HANDLERS SetRequestHandlers(const REQUEST_HANDLERS& handlers);

// Scheme, processor-speed and user requests: the caller is resolved through the user table first,
// and every request of a caller that cannot be resolved fails.
int ProcessPwrSchemeFunc(CPluginHelper* pHelper, MirelRequest* pRequest, int nCode);

// The notebook's own hardware and its batteries: backlight, wired network, wireless and 3G radios,
// the wired speed, the adapters' enabled state, the battery count and information and the power
// state, for every caller alike. A successful switch is reported through the host's events.
int ProcessDeviceRequest(MirelRequest* pRequest, CPluginHelper* pHelper, int nCode);

// Single keys of INI files in the install folder (kind 0) or the host configuration folder
// (kind 1), for every caller alike.
int ProcessConfigRequest(int nCode, MirelRequest* pRequest);

// Switches the tray application's automatic start at logon on or off.
int ProcessPavraRequest(MirelRequest* pRequest, int nCode);
