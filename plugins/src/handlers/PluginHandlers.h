// The plugin's request handlers for schemes, the processor speed, the caller's identity, the
// configuration files and the tray application's automatic start, and the converters of their
// records.
#pragma once

#include "PluginHelper.h"
#include "SchemeEx.h"
#include "mirel/records.h"

// The wide form of PM_Config_Data.
struct PM_Config_Data_W {
    int kind;
    wchar_t file[256];
    wchar_t section[256];
    wchar_t key[256];
    wchar_t string[256];
    int defaultValue;
    int value;
};

// Scheme, processor-speed and user requests: the caller is resolved through the user table first,
// and every request of a caller that cannot be resolved fails.
int ProcessPwrSchemeFunc(CPluginHelper* pHelper, MirelRequest* pRequest, int nCode);

// Single keys of INI files in the install folder (kind 0) or the host configuration folder
// (kind 1), for every caller alike.
int ProcessConfigRequest(int nCode, MirelRequest* pRequest);

// Switches the tray application's automatic start at logon on or off.
int ProcessPavraRequest(MirelRequest* pRequest, int nCode);

// The wire record of a whole scheme as the engine's record, with LANStatus and 3G in the engine's
// order: 1.
int ConvertPwrSchemeData(PWRSET& out, const PM_Power_Scheme_Data_ALL& in);

// The configuration record with its texts as wide text: 1.
int ConvertConfigData(PM_Config_Data_W& out, const PM_Config_Data& in);
