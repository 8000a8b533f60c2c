// The texts of the battery fields: the state, the chemistry code, the field kinds by caption, and
// the numbers with their factors and the formats that the configuration gives (refused unless
// they take exactly one number).

#include <gmock/gmock.h>

#include <cstring>

#include "BatteryFields.h"
#include "TrayDialogSupport.h"
#include "test_labels.h"

// The field texts need only the tray fixture, so the suite carries the unit label.
PAVREL_SUITE_LABELS(BatteryFieldsTest, unit);

namespace {

using pavra_test::TrayWindowTest;

class BatteryFieldsTest : public TrayWindowTest {
  protected:
    // Sets the user's sDecimal value under the International key; FormatBatteryNumber writes its
    // decimal point with that separator, as the "," cases show.
    void UseDecimalSeparator(const wchar_t* szSeparator) {
        SetUserString(L"Control Panel\\International", L"sDecimal", szSeparator);
    }
};

// A negative factor divides, a positive one multiplies and zero leaves the raw value: 4400 with
// -1000 gives 4.4, 12 with 3 gives 36, and 1 with -3 gives 0.333, written "0,33". The raw value is
// unsigned, so 0x80000000 prints as 2147483648, and 0xFFFFFFFF divided by 1 prints as 4294967296
// from single-precision rounding. A format with no conversion passes through as written, and an
// empty one gives empty text.
TEST_F(BatteryFieldsTest, NumbersAreScaledByTheFactorAndWrittenWithTheUsersSeparator) {
    // clang-format off
    const struct { std::uint32_t nRaw; int nFactor; const wchar_t* szFormat; const wchar_t* szDecimal; const wchar_t* szText; } cases[] = {
        {4400,        -1000, L"%.1f",        L",", L"4,4"},
        {4400,        -1000, L"%.1f Wh",     L".", L"4.4 Wh"},
        {4400,        0,     L"%.0f",        L".", L"4400"},
        {12,          3,     L"%.0f",        L".", L"36"},
        {12,          1,     L"%.2f",        L",", L"12,00"},
        {0x80000000u, 0,     L"%.0f",        L".", L"2147483648"},
        {0xFFFFFFFFu, -1,    L"%.0f",        L".", L"4294967296"},  // single precision
        {3,           -2,    L"%+08.3f%%",   L".", L"+001.500%"},
        {5,           0,     L"%e",          L".", L"5.000000e+00"},
        {7,           0,     L"",            L".", L""},
        {7,           0,     L"no number",   L".", L"no number"},
        {1,           -3,    L"%.2f",        L",", L"0,33"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.szFormat)) + " " +
                     std::to_string(c.nRaw));
        UseDecimalSeparator(c.szDecimal);
        EXPECT_EQ(FormatBatteryNumber(c.nRaw, c.nFactor, c.szFormat), c.szText);
    }
}

// Anything but exactly one floating conversion gives "-": string, integer, character and pointer
// conversions, two conversions, star widths, positional arguments, length modifiers, a bare or
// unfinished %, and widths or precisions of four digits. "%999f" passes the format checks but
// still gives "-" because its text does not fit.
TEST_F(BatteryFieldsTest, AFormatThatIsNotOneNumberShowsADash) {
    // clang-format off
    const wchar_t* formats[] = {
        L"%s", L"%S", L"%n", L"%d", L"%x", L"%c", L"%p", L"%hs", L"%ls",
        L"%.1f%.1f", L"%f and %e", L"%*f", L"%.*f", L"%1$f", L"%lf", L"%Lf", L"%hf",
        L"%", L"Wh %", L"%.", L"%5", L"%1234f", L"%.1234f", L"%-+ #0q",
        L"%999f",  // fits the checks, not the text
    };
    // clang-format on
    for (const wchar_t* szFormat : formats) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(szFormat)));
        EXPECT_EQ(FormatBatteryNumber(4400, -1000, szFormat), L"-");
    }
    // IsNumberFormat accepts a lone "%%", the flags "-+ #0" together with a width, and a
    // three-digit width with "e".
    for (const wchar_t* szFormat : {L"%%", L"%.1f %%", L"%-+ #08.3f", L"%999.1e"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(szFormat)));
        EXPECT_TRUE(IsNumberFormat(szFormat));
    }
}

// The bits are tested in the order 2, 1, 4, 8, and a later set bit overrides an earlier one, so
// 2|1 gives bit 1's text and 2|4 gives bit 4's; no bit gives 462. Bits above the low byte are
// ignored, so 0x102 acts as 2 and 0x100 as 0, while -1 has every low bit set and gives 8's text.
TEST_F(BatteryFieldsTest, TheLastSetStateBitOfTheLowestByteDecidesTheStateText) {
    // clang-format off
    const struct { std::int32_t nState; unsigned nText; } cases[] = {
        {0,     462}, {2, 466}, {1, 463}, {4, 467}, {8, 468},
        {2 | 1, 463}, {2 | 4, 467}, {1 | 8, 468}, {15, 468},
        {0x102, 466}, {0x100, 462}, {-1, 468},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nState);
        EXPECT_EQ(BatteryStateText(c.nState), LoadResString(c.nText));
    }
}

// Only the four Chemistry bytes are read: reserved2 and ecWord follow them with non-zero bytes,
// yet "LION" stays four characters. A zero byte ends the text early, and the bytes are converted
// as code page 1252.
TEST_F(BatteryFieldsTest, TheChemistryCodeIsItsFourBytesAndNoMore) {
    PM_Battery_Info_Data info = {};
    std::memcpy(info.Chemistry, "LION", 4);
    info.reserved2 = 'X';
    info.ecWord[0] = 0x41414141;
    EXPECT_EQ(BatteryChemistryText(info.Chemistry), L"LION");
    std::memcpy(info.Chemistry, "Li\0\0", 4);
    EXPECT_EQ(BatteryChemistryText(info.Chemistry), L"Li");
    std::memcpy(info.Chemistry,
                "\xC4"
                "b\0\0",
                4);  // in code page 1252
    EXPECT_EQ(BatteryChemistryText(info.Chemistry), L"\u00C4b");
}

TEST_F(BatteryFieldsTest, ACaptionDecidesWhatTheFieldShows) {
    PM_Battery_Info_Data info = {};
    info.state = 4;
    info.percent = 57;
    info.seconds = 2 * 3600 + 5 * 60;
    std::memcpy(info.Chemistry, "NiMH", 4);
    info.DesignedCapacity = 28800;
    info.FullChargedCapacity = 27360;
    info.ecWord[0] = 11100;
    // Taken unsigned, 0xFFFFFC18 is 4294966296; divided by 1000 and rounded in single precision it
    // prints as 4294966.5.
    info.ecWord[1] = 0xFFFFFC18;  // -1000 as a signed word, shown unsigned
    info.ecWord[2] = 2982;
    // clang-format off
    const struct { unsigned nCaption; BatteryField field; const wchar_t* szText; } cases[] = {
        {436, BatteryField::State,               L"Charging"},
        {437, BatteryField::Percent,             L"57%"},
        {438, BatteryField::TimeLeft,            L"2:05 h"},
        {443, BatteryField::Chemistry,           L"NiMH"},
        {440, BatteryField::DesignedCapacity,    L"28.8"},
        {441, BatteryField::FullChargedCapacity, L"27.4"},
        {447, BatteryField::ControllerWord0,     L"11.1"},
        {448, BatteryField::ControllerWord1,     L"4294966.5"},
        {449, BatteryField::ControllerWord2,     L"3.0"},
        {439, BatteryField::Unknown,             L"-"},  // remaining capacity: no source
        {0,   BatteryField::Unknown,             L"-"},  // an empty caption
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nCaption);
        const std::wstring sCaption = c.nCaption != 0 ? LoadResString(c.nCaption) : L"";
        EXPECT_EQ(BatteryFieldOf(sCaption), c.field);
        EXPECT_EQ(BatteryFieldText(c.field, info, -1000, L"%.1f"), c.szText);
    }
    // A percent of -1 gives "-" whatever the factor and format.
    info.percent = -1;
    EXPECT_EQ(BatteryFieldText(BatteryField::Percent, info, 0, L""), L"-");
}

}  // namespace
