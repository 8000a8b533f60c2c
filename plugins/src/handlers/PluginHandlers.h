// What the plugin's request handlers share beyond the handler table (RequestHandlers.h): the
// converters of their records.
#pragma once

#include "PluginHelper.h"
#include "RequestHandlers.h"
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

// The wire record of a whole scheme as the engine's record, with LANStatus and 3G in the engine's
// order: 1.
int ConvertPwrSchemeData(PWRSET& out, const PM_Power_Scheme_Data_ALL& in);

// The configuration record with its texts as wide text: 1.
int ConvertConfigData(PM_Config_Data_W& out, const PM_Config_Data& in);
