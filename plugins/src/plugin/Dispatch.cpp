// Request names, their internal codes, and the routing of each request to its handler.

#include <cstring>

#include "PluginHelper.h"
#include "RequestHandlers.h"

namespace {

struct REQUEST_NAME {
    const char* szName;
    int nCode;
};

// Searched from the top by RequestNameToCode, so the first matching entry wins. "GET_CPU_SPEED" is
// not listed; DispatchRequest matches it before using the table.
const REQUEST_NAME s_RequestNames[] = {
    {"SET_CPU_SPEED", PM_SET_CPU_SPEED},
    {"GET_MAX_LCD_BRIGHTNESS", PM_GET_MAX_LCD_BRIGHTNESS},
    {"GET_LCD_BRIGHTNESS", PM_GET_LCD_BRIGHTNESS},
    {"SET_LCD_BRIGHTNESS", PM_SET_LCD_BRIGHTNESS},
    {"GET_LAN_STATUS", PM_GET_LAN_STATUS},
    {"SET_LAN_STATUS", PM_SET_LAN_STATUS},
    {"GET_LAN_ENABLED_STATUS", PM_GET_LAN_ENABLED_STATUS},
    {"GET_WIRELESS_STATUS", PM_GET_WIRELESS_STATUS},
    {"SET_WIRELESS_STATUS", PM_SET_WIRELESS_STATUS},
    {"GET_WIRELESS_ENABLED_STATUS", PM_GET_WIRELESS_ENABLED_STATUS},
    {"GET_LAN_SPEED", PM_GET_LAN_SPEED},
    {"SET_LAN_SPEED", PM_SET_LAN_SPEED},
    {"GET_3G_STATUS", PM_GET_3G_STATUS},
    {"SET_3G_STATUS", PM_SET_3G_STATUS},
    {"GET_GLIMR_LEVEL", PM_GET_GLIMR_LEVEL},
    {"SET_GLIMR_LEVEL", PM_SET_GLIMR_LEVEL},
    {"GET_BATTERY_INFO", PM_GET_BATTERY_INFO},
    {"ADD_SCHEME", PM_ADD_SCHEME},
    {"EDIT_SCHEME", PM_EDIT_SCHEME},
    {"DELETE_SCHEME", PM_DELETE_SCHEME},
    {"QUERY_SCHEME", PM_QUERY_SCHEME},
    {"GET_BATTERY_COUNT", PM_GET_BATTERY_COUNT},
    {"GET_SCHEME_NAME", PM_GET_SCHEME_NAME},
    {"GET_ACTIVE_SCHEME", PM_GET_ACTIVE_SCHEME},
    {"POST_DOWN_INTERFACE", PM_POST_DOWN_INTERFACE},
    {"GET_USERID", PM_GET_USERID},
    {"GET_POWER_INFO", PM_GET_POWER_INFO},
    {"GET_SCHEME_VAR_COUNT", PM_GET_SCHEME_VAR_COUNT},
    {"GET_SCHEME_VAR_OPT_VALUE", PM_GET_SCHEME_VAR_OPT_VALUE},
    {"INIT_CFG_FILE", PM_INIT_CFG_FILE},
    {"GET_INT_FROM_CONFIG", PM_GET_INT_FROM_CONFIG},
    {"GET_STR_FROM_CONFIG", PM_GET_STR_FROM_CONFIG},
    {"PUT_INT_INTO_CONFIG", PM_PUT_INT_INTO_CONFIG},
    {"PUT_STR_INTO_CONFIG", PM_PUT_STR_INTO_CONFIG},
    {"ADD_SCHEME_ALL", PM_ADD_SCHEME_ALL},
    {"QUERY_SCHEME_ALL", PM_QUERY_SCHEME_ALL},
    {"EDIT_SCHEME_ALL", PM_EDIT_SCHEME_ALL},
    {"APPLY_SCHEME", PM_APPLY_SCHEME},
    {"CLEAR_SCHEMES", PM_CLEAR_SCHEMES},
    {"AUTORUN_PAVRA", PM_AUTORUN_PAVRA},
};

// The request's name field is 32 bytes; the comparison never reads past it, so a name without a
// NUL simply matches nothing.
const size_t NAME_FIELD_SIZE = sizeof(MirelRequest::name);

// At most NAME_FIELD_SIZE characters are compared, so a name that agrees with a literal over the
// whole field counts as equal.
bool SameName(const char* szName, const char* szLiteral) {
    return std::strncmp(szName, szLiteral, NAME_FIELD_SIZE) == 0;
}

enum REQUEST_ROUTE { ROUTE_NONE, ROUTE_PWR_SCHEME, ROUTE_DEVICE, ROUTE_CONFIG, ROUTE_PAVRA };

// Sorts every code into the handler family that serves it. A code listed in no case, such as
// PM_POST_DOWN_INTERFACE, gives ROUTE_NONE.
REQUEST_ROUTE RouteOf(int nCode) {
    switch (nCode) {
        case PM_GET_MAX_LCD_BRIGHTNESS:
        case PM_GET_LCD_BRIGHTNESS:
        case PM_SET_LCD_BRIGHTNESS:
        case PM_GET_LAN_STATUS:
        case PM_SET_LAN_STATUS:
        case PM_GET_LAN_ENABLED_STATUS:
        case PM_GET_WIRELESS_STATUS:
        case PM_SET_WIRELESS_STATUS:
        case PM_GET_WIRELESS_ENABLED_STATUS:
        case PM_GET_LAN_SPEED:
        case PM_SET_LAN_SPEED:
        case PM_GET_3G_STATUS:
        case PM_SET_3G_STATUS:
        case PM_GET_GLIMR_LEVEL:
        case PM_SET_GLIMR_LEVEL:
        case PM_GET_BATTERY_INFO:
        case PM_GET_BATTERY_COUNT:
        case PM_GET_POWER_INFO:
            return ROUTE_DEVICE;
        case PM_GET_INT_FROM_CONFIG:
        case PM_GET_STR_FROM_CONFIG:
        case PM_PUT_INT_INTO_CONFIG:
        case PM_PUT_STR_INTO_CONFIG:
            return ROUTE_CONFIG;
        case PM_AUTORUN_PAVRA:
            return ROUTE_PAVRA;
        case PM_GET_CPU_SPEED:
        case PM_SET_CPU_SPEED:
        case PM_ADD_SCHEME:
        case PM_EDIT_SCHEME:
        case PM_DELETE_SCHEME:
        case PM_QUERY_SCHEME:
        case PM_GET_SCHEME_NAME:
        case PM_GET_ACTIVE_SCHEME:
        case PM_GET_USERID:
        case PM_GET_SCHEME_VAR_COUNT:
        case PM_GET_SCHEME_VAR_OPT_VALUE:
        case PM_INIT_CFG_FILE:
        case PM_ADD_SCHEME_ALL:
        case PM_QUERY_SCHEME_ALL:
        case PM_EDIT_SCHEME_ALL:
        case PM_APPLY_SCHEME:
        case PM_CLEAR_SCHEMES:
            return ROUTE_PWR_SCHEME;
        default:
            return ROUTE_NONE;  // POST_DOWN_INTERFACE has no handler
    }
}

}  // namespace

// *pnCode is written only on a match; on FALSE it keeps what the caller put there.
platform::BOOL RequestNameToCode(const char* szName, int* pnCode) {
    for (const REQUEST_NAME& entry : s_RequestNames) {
        if (SameName(szName, entry.szName)) {
            *pnCode = entry.nCode;
            return platform::TRUE;
        }
    }
    return platform::FALSE;
}

int DispatchRequest(CPluginHelper* pHelper, MirelRequest* pRequest) {
    int nCode = 0;
    // Matched separately because the name table has no entry for it.
    if (SameName(pRequest->name, "GET_CPU_SPEED"))
        nCode = PM_GET_CPU_SPEED;
    else if (!RequestNameToCode(pRequest->name, &nCode))
        return MIREL_REQUEST_UNKNOWN;

    // Any of the four handlers may be null; a null handler makes its requests answer
    // MIREL_REQUEST_UNKNOWN, just like an unknown name.
    const REQUEST_HANDLERS& handlers = CurrentRequestHandlers();
    // Each handler family takes its arguments in its own order, as the calls below show, so they
    // are not interchangeable.
    switch (RouteOf(nCode)) {
        case ROUTE_PWR_SCHEME:
            if (handlers.pfnProcessPwrSchemeFunc != nullptr)
                return handlers.pfnProcessPwrSchemeFunc(pHelper, pRequest, nCode);
            break;
        case ROUTE_DEVICE:
            if (handlers.pfnProcessDeviceRequest != nullptr)
                return handlers.pfnProcessDeviceRequest(pRequest, pHelper, nCode);
            break;
        case ROUTE_CONFIG:
            if (handlers.pfnProcessConfigRequest != nullptr)
                return handlers.pfnProcessConfigRequest(nCode, pRequest);
            break;
        case ROUTE_PAVRA:
            if (handlers.pfnProcessPavraRequest != nullptr)
                return handlers.pfnProcessPavraRequest(pRequest, nCode);
            break;
        case ROUTE_NONE:
            break;
    }
    // Reached for ROUTE_NONE and for a route whose handler is null.
    return MIREL_REQUEST_UNKNOWN;
}
