// What the battery status dialog shows for one configured battery field. A field's caption
// decides what it shows: the caption is compared exactly with the resource strings of the field
// kinds. The numeric fields are scaled by the field's factor and written with its format, which
// comes from the configuration and is therefore checked before it is used.
#pragma once

#include <cstdint>
#include <string>

#include "mirel/records.h"

enum class BatteryField {
    State,
    Percent,
    TimeLeft,
    Chemistry,
    DesignedCapacity,
    FullChargedCapacity,
    ControllerWord0,
    ControllerWord1,
    ControllerWord2,
    Unknown,  // a caption that matches no kind: no value to show
};

// The kind whose resource string equals the caption exactly.
BatteryField BatteryFieldOf(const std::wstring& sCaption);
// Whether the field's value is a number that its factor and format turn into text.
bool IsNumericField(BatteryField field);

// The text of the field in the record; nFactor and sFormat are read only by the numeric fields.
// An Unknown field shows "-".
std::wstring BatteryFieldText(BatteryField field, const PM_Battery_Info_Data& info, int nFactor,
                              const std::wstring& sFormat);

// The state flags' text: the last of the bits 2, 1, 4, 8 (tested in that order) that is set in
// the lowest byte decides; none gives the "unknown" text.
std::wstring BatteryStateText(std::int32_t nState);
// "P%", or "-" for the percent -1.
std::wstring BatteryPercentText(int nPercent);
// The four-byte chemistry code in the ANSI code page, up to its first NUL; never read past the
// four bytes.
std::wstring BatteryChemistryText(const char (&code)[4]);

// A format that may be given one double: literal text, "%%", and at most one floating-point
// conversion (f F e E g G a A) with flags, a width and a precision of up to three digits each.
// Anything else (other conversions, length modifiers, "*", a lone "%") is refused.
[[nodiscard]] bool IsNumberFormat(const std::wstring& sFormat);
// The raw value taken as unsigned, multiplied by a factor of 1 or more, divided by the magnitude
// of a negative one, held in single precision and written with the format (a "." as the decimal
// point, then the user's decimal separator in its place). "-" for a refused format or a text
// that does not fit 128 characters.
std::wstring FormatBatteryNumber(std::uint32_t nRaw, int nFactor, const std::wstring& sFormat);
