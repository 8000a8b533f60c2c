// The texts of the battery fields.

#include "BatteryFields.h"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "PavraUi.h"
#include "PavraUtils.h"
#include "platform/format.h"

namespace {

// The state texts BatteryStateText chooses from, and the hours unit written after the time-left
// text.
constexpr platform::UINT IDS_STATE_UNKNOWN = 462;
constexpr platform::UINT IDS_STATE_MAINS = 463;
constexpr platform::UINT IDS_HOURS = 465;
constexpr platform::UINT IDS_STATE_DISCHARGING = 466;
constexpr platform::UINT IDS_STATE_CHARGING = 467;
constexpr platform::UINT IDS_STATE_CRITICAL = 468;

// The caption string of each kind, in the order of BatteryField.
constexpr platform::UINT FIELD_CAPTIONS[] = {436, 437, 438, 443, 440, 441, 447, 448, 449};

// The longest number text a value control is given.
constexpr std::size_t NUMBER_TEXT_CAPACITY = 128;
// Caps a width or precision at three digits, so "%999.2f" passes the check but then overflows the
// 128-character buffer, and swprintf's failure turns it into "-".
constexpr int MAX_FORMAT_DIGITS = 3;

// The NUL test is needed because wcschr also finds the set's own terminator, so L'\0' would
// otherwise count as a member.
bool IsOneOf(wchar_t ch, const wchar_t* szSet) {
    return ch != L'\0' && std::wcschr(szSet, ch) != nullptr;
}

// Skips up to MAX_FORMAT_DIGITS digits at i; false when there are more.
bool SkipDigits(const std::wstring& s, std::size_t& i) {
    // For "1234" the fourth digit makes nDigits 4 and returns false with i already moved past it,
    // so a caller must stop on false.
    int nDigits = 0;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
        ++i;
        if (++nDigits > MAX_FORMAT_DIGITS)
            return false;
    }
    return true;
}

// The C library writes numbers with the decimal point of the thread's locale; the "C" locale
// makes it a "." whatever the process's locale is, so that only the user's separator replaces it.
class CNumericLocale {
  public:
    // uselocale changes only the calling thread's locale, so other threads keep theirs; if
    // newlocale fails, nothing is switched and the process's decimal point is used.
    CNumericLocale() : m_locale(newlocale(LC_NUMERIC_MASK, "C", nullptr)) {
        if (m_locale != nullptr)
            m_previous = uselocale(m_locale);
    }
    // The previous locale is put back before the private one is freed, because the thread must not
    // be left using a freed locale.
    ~CNumericLocale() {
        if (m_locale != nullptr) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    // Not copyable, so the locale is freed and restored exactly once.
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

  private:
    locale_t m_locale;
    locale_t m_previous = nullptr;
};

}  // namespace

// The index into FIELD_CAPTIONS is cast to the enum, so the table's order must match
// BatteryField's; every caption is loaded again on each call until one matches.
BatteryField BatteryFieldOf(const std::wstring& sCaption) {
    for (std::size_t i = 0; i < std::size(FIELD_CAPTIONS); ++i) {
        if (sCaption == LoadResString(FIELD_CAPTIONS[i]))
            return static_cast<BatteryField>(i);
    }
    return BatteryField::Unknown;
}

// Unknown falls into the default too, so it counts as numeric.
bool IsNumericField(BatteryField field) {
    switch (field) {
        case BatteryField::State:
        case BatteryField::Percent:
        case BatteryField::TimeLeft:
        case BatteryField::Chemistry:
            return false;
        default:
            return true;
    }
}

std::wstring BatteryStateText(std::int32_t nState) {
    // Later tests overwrite earlier ones: 0x06 first picks discharging, then charging replaces it;
    // 0x100 masks to 0 and gives the unknown text.
    const unsigned nFlags = static_cast<unsigned>(nState) & 0xFFu;
    platform::UINT nText = IDS_STATE_UNKNOWN;
    if (nFlags & 2u)
        nText = IDS_STATE_DISCHARGING;
    if (nFlags & 1u)
        nText = IDS_STATE_MAINS;
    if (nFlags & 4u)
        nText = IDS_STATE_CHARGING;
    if (nFlags & 8u)
        nText = IDS_STATE_CRITICAL;
    return LoadResString(nText);
}

std::wstring BatteryPercentText(int nPercent) {
    if (nPercent == -1)
        return L"-";
    return platform::FormatToString(L"%d%%", nPercent);
}

std::wstring BatteryChemistryText(const char (&code)[4]) {
    // The extra zeroed byte terminates the copy even when all four code bytes are non-zero; a
    // non-zero conversion result is treated as failure.
    char szCode[sizeof(code) + 1] = {};
    std::memcpy(szCode, code, sizeof(code));
    wchar_t szText[sizeof(code) + 1] = {};
    if (MultitoWideString(szCode, szText, static_cast<int>(std::size(szText))) != 0)
        return L"-";
    return szText;
}

bool IsNumberFormat(const std::wstring& sFormat) {
    int nConversions = 0;
    // Traced: "%.2f mWh" and "%5.2f%%" pass; "%d" and "%ld" fail at the conversion letter, "%f %f"
    // on the second conversion, and a trailing lone "%" because it runs out of text.
    for (std::size_t i = 0; i < sFormat.size(); ++i) {
        // swprintf reads the format only up to the first NUL of c_str(), so text after an embedded
        // NUL would never be checked.
        if (sFormat[i] == L'\0')
            return false;
        if (sFormat[i] != L'%')
            continue;
        ++i;
        if (i < sFormat.size() && sFormat[i] == L'%')
            continue;
        while (i < sFormat.size() && IsOneOf(sFormat[i], L"-+ #0"))
            ++i;
        if (!SkipDigits(sFormat, i))
            return false;
        if (i < sFormat.size() && sFormat[i] == L'.') {
            ++i;
            if (!SkipDigits(sFormat, i))
                return false;
        }
        if (i >= sFormat.size() || !IsOneOf(sFormat[i], L"fFeEgGaA"))
            return false;
        if (++nConversions > 1)
            return false;
    }
    return true;
}

std::wstring FormatBatteryNumber(std::uint32_t nRaw, int nFactor, const std::wstring& sFormat) {
    if (!IsNumberFormat(sFormat))
        return L"-";
    // Worked example: raw 5000 with factor -1000 gives 5.0, with factor 2 gives 10000; a factor of
    // 0 leaves the raw value unchanged.
    double dValue = static_cast<double>(nRaw);
    if (nFactor >= 1)
        dValue *= nFactor;
    else if (nFactor < 0)
        dValue /= -static_cast<double>(nFactor);
    // A float holds integers exactly only up to 16777216, so larger raw values print rounded.
    const float fValue = static_cast<float>(dValue);
    wchar_t szText[NUMBER_TEXT_CAPACITY] = {};
    int nWritten = 0;
    {
        // The C locale is held only for the swprintf call; the single conversion gets a double,
        // the type every allowed conversion expects.
        CNumericLocale numeric;
        nWritten =
            std::swprintf(szText, std::size(szText), sFormat.c_str(), static_cast<double>(fValue));
    }
    if (nWritten < 0)
        return L"-";
    std::wstring sText = szText;
    LocalizeDecimalPoint(sText);
    return sText;
}

std::wstring BatteryFieldText(BatteryField field, const PM_Battery_Info_Data& info, int nFactor,
                              const std::wstring& sFormat) {
    // Unknown breaks out to the "-" after the switch.
    switch (field) {
        case BatteryField::State:
            return BatteryStateText(info.state);
        case BatteryField::Percent:
            return BatteryPercentText(info.percent);
        case BatteryField::TimeLeft:
            return FormatTimeSpan(info.seconds) + L" " + LoadResString(IDS_HOURS);
        case BatteryField::Chemistry:
            return BatteryChemistryText(info.Chemistry);
        case BatteryField::DesignedCapacity:
            return FormatBatteryNumber(info.DesignedCapacity, nFactor, sFormat);
        case BatteryField::FullChargedCapacity:
            return FormatBatteryNumber(info.FullChargedCapacity, nFactor, sFormat);
        case BatteryField::ControllerWord0:
            return FormatBatteryNumber(info.ecWord[0], nFactor, sFormat);
        case BatteryField::ControllerWord1:
            return FormatBatteryNumber(info.ecWord[1], nFactor, sFormat);
        case BatteryField::ControllerWord2:
            return FormatBatteryNumber(info.ecWord[2], nFactor, sFormat);
        case BatteryField::Unknown:
            break;
    }
    return L"-";
}
