// The notebook's embedded controller, as the kernel driver's firmware method call reaches it: the
// items it switches (backlight, the radios, the wired network's power), a block of battery rows,
// and a log of every write, which tests read to see what a caller sent.
//
// Items are numbered as the firmware numbers them. A device that is not fitted answers 255 to a
// read and to a write, and a write changes nothing for it. A radio that is off (or not fitted)
// takes its device off the bus: the device tree no longer lists its adapter among the present
// devices, while the adapter keeps its enabled or disabled state for when the radio comes back.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base.h"

namespace platform::notebook {

// The firmware's item numbers. The display mode is the 3G modem's item, as the firmware has it.
enum EcItemId : DWORD {
    kEcBacklight = 0xC0,
    kEcWireless = 0xC1,
    kEcWired = 0xC2,
    kEcModem = 0xC3,
    kEcBluetooth = 0xC4,
};

// What a read or write of an item that is not fitted answers.
inline constexpr DWORD kEcNotFitted = 255;
// The highest backlight level; levels run from 0.
inline constexpr DWORD kEcBacklightMax = 7;

struct EcItemState {
    DWORD id = 0;
    std::wstring name;  // "backlight", "wireless", "wired", "3g", "bluetooth"
    bool fitted = true;
    DWORD value = 0;    // the level or 0/1 for off/on; meaningful while fitted
    DWORD maximum = 1;  // the highest value a write may give
};

// Every item in id order; empty without a machine.
std::vector<EcItemState> ReadEcItems();
// One item by its id or its name; none without a machine or for an unknown item.
std::optional<EcItemState> ReadEcItem(DWORD id);
std::optional<DWORD> EcItemByName(const std::wstring& name);

// What to change in an item; unset members stay. A value above the item's maximum is refused and
// changes nothing. Changing an item is not a write of the firmware and is not logged.
struct EcItemChange {
    std::optional<bool> fitted{};
    std::optional<DWORD> value{};
};
bool ChangeEcItem(DWORD id, const EcItemChange& change, std::string* why = nullptr);

// One write that reached the firmware ("GWRI"), with the firmware's answer.
struct EcWrite {
    DWORD item = 0;
    DWORD value = 0;
    DWORD answer = 0;
    bool operator==(const EcWrite&) const = default;
};
// The writes since the log was last cleared, oldest first (the latest kEcWriteLogLimit are kept).
inline constexpr std::size_t kEcWriteLogLimit = 1000;
std::vector<EcWrite> ReadEcWrites();
bool ClearEcWrites(std::string* why = nullptr);

// --- the battery rows ---------------------------------------------------------------------------

// The firmware's battery method answers kEcBatteryRows 32-bit rows, each holding one byte. Pairs
// of rows make the four words of the battery-extension record (high byte first); the table below
// is the one place that says which pair makes which word, what it means and how the installed
// configuration names and captions it.
inline constexpr std::size_t kEcBatteryRows = 12;

struct BatteryExtensionField {
    const wchar_t* name;  // the field's name in the installed configuration ("EcWord0")
    DWORD start;          // its first byte in the 16-byte record
    DWORD size;           // its length in bytes
    unsigned caption;     // the string id of its caption in the battery dialog
    unsigned highRow;     // the rows whose lowest bytes make the word
    unsigned lowRow;
    const wchar_t* meaning;  // for people: what the word holds, with its unit
};
// The words in record order. Words 0 to 2 are installed as battery-extension fields; word 3 is
// the firmware's own and has no caption.
std::span<const BatteryExtensionField> BatteryExtensionFields();

// The rows as the firmware answers them now, of the first present battery (all zero without
// one). selector's bits 0 to 3 ask for words 0 to 3; the rows of a word not asked for are 0.
// Rows 8 to 11 are the firmware's status bytes and always filled.
std::array<DWORD, kEcBatteryRows> EcBatteryRows(DWORD selector);

// The controller as lines for people ("backlight  level 7 of 7", "3g  not fitted").
std::vector<std::wstring> DescribeEmbeddedController();

}  // namespace platform::notebook
