// The plugin entry points of Wattplug, called by the service framework's host, and the names of
// the events the plugin sends through the host's callback.
#pragma once

#include "mirel/plugin.h"

extern "C" {

// "Tavrin Power Manager"; every event carries this string as its module id.
const char* MX_GetModuleId(void);
// "Tavrin Power Management Library"
const char* MX_GetDescription(void);
// Stores the host record, creates the apply event and starts the notify thread: 0, or 6.
int MX_Initialize(MirelHost* pHost);
// Stops the notify thread and closes its handles: 0.
int MX_Uninitialize(void);
// Dispatches one request: its status.
int MX_HandleRequest(MirelRequest* pRequest);

}  // extern "C"

// Events, each sent with one 32-bit integer.
#define PM_EVENT_LCD_BRIGHTNESS_CHANGED "LCD_BRIGHTNESS_CHANGED"
#define PM_EVENT_WLAN_CHANGED "WLAN_CHANGED"
#define PM_EVENT_LAN_CHANGED "LAN_CHANGED"
#define PM_EVENT_3G_CHANGED "3G_CHANGED"
#define PM_EVENT_CPU_SPEED_CHANGED "CPU_SPEED_CHANGED"
#define PM_EVENT_SCHEME_APPLIED "SCHEME_APPLIED"
