/*
 * Answers GetLocaleInfoW for a handful of locale values from a built-in table of defaults per
 * locale, with LOCALE_SYSTEM_DEFAULT and locales not in the table taking kDefaultLocale's entry.
 * Only for LOCALE_USER_DEFAULT is the locale read from the user's International registry key, and
 * its values there override the table's value by value. GetUserDefaultLangID takes its language
 * from the same user locale.
 */
#include "platform/ui/locale.h"

#include <cwchar>
#include <map>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace platform {
namespace {

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr LCID kDefaultLocale = 0x0409;

struct LocaleDefaults {
    const wchar_t* time;
    const wchar_t* leadingZero;
    const wchar_t* decimal;
    const wchar_t* thousand;
};

// The defaults of the locales the notebook is sold with; others take English (United States).
const std::map<LCID, LocaleDefaults>& Defaults() {
    static const std::map<LCID, LocaleDefaults> defaults = {
        {0x0409, {L":", L"0", L".", L","}},       // English (United States)
        {0x0809, {L":", L"1", L".", L","}},       // English (United Kingdom)
        {0x0407, {L":", L"1", L",", L"."}},       // German
        {0x040C, {L":", L"1", L",", L"\u00A0"}},  // French
        {0x0410, {L".", L"1", L",", L"."}},       // Italian
        {0x0C0A, {L":", L"1", L",", L"."}},       // Spanish
        {0x0816, {L":", L"1", L",", L"."}},       // Portuguese (Portugal)
        {0x0416, {L":", L"1", L",", L"."}},       // Portuguese (Brazil)
        {0x0408, {L":", L"0", L",", L"."}},       // Greek
        {0x0419, {L":", L"1", L",", L"\u00A0"}},  // Russian
        {0x041F, {L":", L"1", L",", L"."}},       // Turkish
        {0x0401, {L":", L"1", L".", L","}},       // Arabic
        {0x040D, {L":", L"1", L".", L","}},       // Hebrew
        {0x0804, {L":", L"0", L".", L","}},       // Chinese (PRC)
        {0x0404, {L":", L"0", L".", L","}},       // Chinese (Taiwan)
        {0x0412, {L":", L"0", L".", L","}},       // Korean
        {0x0411, {L":", L"0", L".", L","}},       // Japanese
    };
    return defaults;
}

// A string value of the user's International key, or none.
std::optional<std::wstring> UserValue(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t buffer[86] = {};
    // The size handed to the registry leaves the last character of the zero-filled buffer
    // untouched, so the string read stays terminated.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A missing value, one that does not fit, or one that is not a string gives none, so the
    // caller falls back to the table.
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

LCID UserLocale() {
    const std::optional<std::wstring> value = UserValue(L"Locale");
    // The Locale value is read as hexadecimal; an empty value, one longer than 8 characters, one
    // with characters after the digits (such as "12G"), or one that parses to zero gives
    // kDefaultLocale.
    if (!value || value->empty() || value->size() > 8) {
        return kDefaultLocale;
    }
    wchar_t* end = nullptr;
    const unsigned long lcid = std::wcstoul(value->c_str(), &end, 16);
    return (end != nullptr && *end == L'\0' && lcid != 0) ? static_cast<LCID>(lcid)
                                                          : kDefaultLocale;
}

const LocaleDefaults& DefaultsOf(LCID lcid) {
    auto it = Defaults().find(lcid);
    // A locale not in the table takes kDefaultLocale's entry, so every locale number gives some
    // answer.
    return it != Defaults().end() ? it->second : Defaults().at(kDefaultLocale);
}

std::optional<std::wstring> ValueOf(LCID locale, LCTYPE type) {
    const bool user = locale == LOCALE_USER_DEFAULT;
    const LCID lcid =
        user ? UserLocale() : (locale == LOCALE_SYSTEM_DEFAULT ? kDefaultLocale : locale);
    const LocaleDefaults& defaults = DefaultsOf(lcid);
    // Registry overrides apply only to LOCALE_USER_DEFAULT; for an explicit locale the table's
    // value is returned even when the user has changed it.
    auto overridden = [&](const wchar_t* name, const wchar_t* fallback) {
        if (user) {
            if (std::optional<std::wstring> value = UserValue(name)) {
                return *value;
            }
        }
        return std::wstring(fallback);
    };
    switch (type) {
        case LOCALE_STIME:
            return overridden(L"sTime", defaults.time);
        case LOCALE_ITLZERO:
            return overridden(L"iTLZero", defaults.leadingZero);
        case LOCALE_SDECIMAL:
            return overridden(L"sDecimal", defaults.decimal);
        case LOCALE_STHOUSAND:
            return overridden(L"sThousand", defaults.thousand);
        case LOCALE_ITIME:
            // The table has no time-format entry, so every locale answers "1" unless the user's
            // registry gives iTime.
            return overridden(L"iTime", L"1");
        case LOCALE_ILANGUAGE: {
            wchar_t text[8];
            // The language part of the locale as four lowercase hex digits: 0x0C0A gives "0c0a".
            std::swprintf(text, 8, L"%04x", static_cast<unsigned>(LANGIDFROMLCID(lcid)));
            return std::wstring(text);
        }
        default:
            // Any other LCTYPE is unknown here; GetLocaleInfoW then fails with
            // ERROR_INVALID_FLAGS.
            return std::nullopt;
    }
}

}  // namespace

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
    const std::optional<std::wstring> value = ValueOf(locale, type);
    if (!value || size < 0) {
        SetLastError(!value ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Counts include the terminator: a one-character value such as ":" needs 2.
    const int needed = static_cast<int>(value->size()) + 1;
    // A size of zero asks only for the count needed, and data is not touched.
    if (size == 0) {
        return needed;
    }
    // A buffer too small gets nothing written at all rather than a cut-off string.
    if (data == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(data, value->c_str(), value->size() + 1);
    return needed;
}

LANGID GetUserDefaultLangID() {
    return LANGIDFROMLCID(UserLocale());
}
}  // namespace platform
