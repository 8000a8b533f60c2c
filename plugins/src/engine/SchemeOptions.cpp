// CSchemeEx: what the power-setting file says about a variable: its options, unit and name.

#include "EngineSupport.h"
#include "SchemeEx.h"
#include "platform/format.h"

namespace {

// Reads a text of section szName of the power-setting file into szBuffer: the characters
// copied, or -1 when there are none or the files cannot be opened.
int ReadSettingText(const wchar_t* szName, const wchar_t* szKey, wchar_t* szBuffer, int nSize) {
    if (szName == nullptr || szBuffer == nullptr || nSize <= 0)
        return -1;
    CPavlibCfg setting;
    if (!OpenPowerSetting(setting))
        return -1;
    int nChars = setting.GetString(szName, szKey, L"", szBuffer, nSize);
    return nChars > 0 ? nChars : -1;
}

}  // namespace

int CSchemeEx::GetPwrVariableOptCount(const wchar_t* szName) {
    CPavlibCfg setting;
    if (szName == nullptr || !OpenPowerSetting(setting))
        return -1;
    return setting.GetInt(szName, L"OptionNumber", -1);
}

int CSchemeEx::GetPwrVariableOptValue(const wchar_t* szName, int nOption) {
    CPavlibCfg setting;
    if (szName == nullptr || !OpenPowerSetting(setting))
        return -1;
    wchar_t szKey[32];
    platform::FormatW(szKey, 32, L"ValueOption%d", nOption);
    return setting.GetInt(szName, szKey, -1);
}

int CSchemeEx::GetPwrVariableOptDesc(const wchar_t* szName, int nOption, wchar_t* szBuffer,
                                     int nSize) {
    // A missing count (-1) refuses every option.
    if (nOption >= GetPwrVariableOptCount(szName))
        return -1;
    wchar_t szKey[32];
    platform::FormatW(szKey, 32, L"DescOption%d", nOption);
    return ReadSettingText(szName, szKey, szBuffer, nSize);
}

int CSchemeEx::GetPwrVariableUnit(const wchar_t* szName, wchar_t* szBuffer, int nSize) {
    return ReadSettingText(szName, L"Unit", szBuffer, nSize);
}

int CSchemeEx::GetPwrVariableName(const wchar_t* szName, wchar_t* szBuffer, int nSize) {
    int nVar = ParseVarName(szName);
    if (nVar < 0)
        return -1;
    // The USB ports have no display name of their own.
    if (nVar >= VAR_USBPORT_FIRST)
        return 0;
    return ReadSettingText(szName, L"Name", szBuffer, nSize) > 0 ? 0 : -1;
}
