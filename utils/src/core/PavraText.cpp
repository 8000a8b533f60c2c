// Times and decimal numbers in the user's locale.

#include <cwchar>

#include "PavraUtils.h"
#include "platform/format.h"
#include "platform/ui/locale.h"

namespace {

// A locale value of the user; szFallback when it cannot be read.
std::wstring UserLocaleValue(platform::LCTYPE type, const wchar_t* szFallback) {
    // GetLocaleInfoW returns 0 when it fails or when the value does not fit its 16 characters.
    // Either way the caller's fallback is returned instead.
    wchar_t szValue[16] = {};
    if (platform::GetLocaleInfoW(platform::LOCALE_USER_DEFAULT, type, szValue, 16) == 0)
        return szFallback;
    return szValue;
}

}  // namespace

std::wstring FormatTimeSpan(int nSeconds) {
    if (nSeconds < 0)
        return L"N/A ";
    // Whole days are dropped. For example, 90061 seconds gives hours 25 % 24 = 1 and minutes 1501
    // % 60 = 1. That shows as 01:01 with a leading zero, or as 1:01 without one.
    int nHours = (nSeconds / 3600) % 24;
    int nMinutes = (nSeconds / 60) % 60;
    std::wstring sSeparator = UserLocaleValue(platform::LOCALE_STIME, L":");
    bool bLeadingZero =
        std::wcstol(UserLocaleValue(platform::LOCALE_ITLZERO, L"0").c_str(), nullptr, 10) != 0;
    return platform::FormatToString(bLeadingZero ? L"%02d%s%02d" : L"%d%s%02d", nHours,
                                    sSeparator.c_str(), nMinutes);
}

void LocalizeDecimalPoint(std::wstring& sText) {
    std::wstring sDecimal = UserLocaleValue(platform::LOCALE_SDECIMAL, L".");
    // With "." as the separator the text is left as it is. Otherwise each "." is replaced, so
    // "3.5" with "," becomes "3,5".
    if (sDecimal == L".")
        return;
    std::wstring sOut;
    for (wchar_t ch : sText) {
        if (ch == L'.')
            sOut += sDecimal;
        else
            sOut += ch;
    }
    sText.swap(sOut);
}
