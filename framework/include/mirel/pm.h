// MirelPM: the power requests of the tray application, one function per request.
//
// Every function returns the request's status (0 = success, see mirel/plugin.h) or one of
// MirelCore's own results, except Mirel_SetActivePwrScheme (below). Every out-value is written
// before the function returns, also on failure: integers are -1 then, records are zero with -1 in
// their id, state, percent and seconds fields, and texts are empty. Texts are narrow (ANSI code
// page), NUL-terminated, and always come back terminated within the capacity given. A text that
// does not fit its field of the request record is not sent: MIREL_INVALID_ARGUMENT.
#pragma once

#include "mirel/core.h"
#include "mirel/records.h"

extern "C" {

// GET_ACTIVE_SCHEME: *id is the active scheme, negative on failure.
int Mirel_GetActivePwrScheme(int* id);
// APPLY_SCHEME: 0 when the scheme was made active; -1 when it was refused, with ERROR_ACCESS_DENIED
// as the thread's last error; -1 with another last error when the request could not be made.
int Mirel_SetActivePwrScheme(int id);
// QUERY_SCHEME
int Mirel_GetPwrVariable(int scheme, int ac, const char* name, int* value);
// QUERY_SCHEME_ALL
int Mirel_GetPwrVariableAll(PM_Power_Scheme_Data_ALL* scheme, int id);
// EDIT_SCHEME_ALL
int Mirel_SetPwrVariableAll(const PM_Power_Scheme_Data_ALL* scheme);
// ADD_SCHEME_ALL: scheme->id names the scheme to copy from; *newId is negative on failure.
int Mirel_AddPwrSchemeAll(const PM_Power_Scheme_Data_ALL* scheme, int* newId);
// DELETE_SCHEME: 0 = deleted.
int Mirel_DeletePwrScheme(int id);
// GET_SCHEME_VAR_COUNT
int Mirel_GetPwrVariableOptCount(const char* name, int* count);
// GET_SCHEME_VAR_OPT_VALUE
int Mirel_GetPwrVariableOptValue(const char* name, int index, int* value);
// GET_USERID: the caller's account name.
int Mirel_GetUserID(char* buffer, int capacity);
// GET_INT_FROM_CONFIG: kind 0 = installation folder, 1 = the host's configuration folder.
int Mirel_GetIntFromCfg(int kind, const char* file, const char* section, const char* key,
                        int defaultValue, int* value);
// PUT_INT_INTO_CONFIG
int Mirel_PutIntIntoCfg(int kind, const char* file, const char* section, const char* key,
                        int value);
// GET_STR_FROM_CONFIG
int Mirel_GetStringFromCfg(int kind, const char* file, const char* section, const char* key,
                           char* buffer, int capacity);
// INIT_CFG_FILE
int Mirel_InitCfgFile(void);
// CLEAR_SCHEMES: 0 the caller's schemes, 1 every user's.
int Mirel_ClearPwrScheme(int which);
// AUTORUN_PAVRA
int Mirel_AutoRunPavra(const PM_AutoRun_Data* autoRun);
// GET_BATTERY_COUNT
int Mirel_GetBatteryCount(int* count);
// GET_POWER_INFO
int Mirel_GetPowerStatus(PM_Power_Info_Data* info);
// GET_BATTERY_INFO
int Mirel_GetBatteryInfo(PM_Battery_Info_Data* info, int battery);
// GET_WIRELESS_STATUS and GET_3G_STATUS: *status 0 off, 1 on, 2 absent.
int Mirel_GetWiFiPowerStatus(int* status);
int Mirel_Get3GPowerStatus(int* status);

}  // extern "C"
