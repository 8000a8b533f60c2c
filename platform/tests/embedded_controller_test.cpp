// The embedded controller behind the kernel driver's firmware method call: reading and writing
// its items, devices that are not fitted, malformed calls, the write log, radios taking their
// devices off the bus, the battery rows, and the controller's tables' migration.

#include "platform/embedded_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices_test_support.h"
#include "old_machines.h"
#include "platform/database.h"
#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/power_status.h"
#include "test_labels.h"

// Drives the controller only through a device handle: each firmware call packs a four-letter
// method name and up to three words into a 16-byte request and gets words back. Tests read and
// change items by method calls or through helpers such as ChangeEcItem and ReadEcWrites. They then
// check what the call returned, what later reads answer, the write log, and whether the radio
// adapters are present. Every test in the fixture expects to start from backlight 7, every radio
// on and an empty write log.
PAVREL_SUITE_LABELS(EmbeddedControllerMigrationTest, unit);
PAVREL_SUITE_LABELS(EmbeddedControllerTest, unit);

namespace platform {
namespace {

using namespace notebook;
using testing::DeviceDescribed;
using testing::TempMachine;

// The one control code used for every call; the method itself is named in the request's first four
// bytes, and an unknown name such as "XXXX" fails with ERROR_INVALID_FUNCTION.
constexpr DWORD kCallMethod = CTL_CODE(0x8226, 0, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Everything one call reports: the success flag, the last error when it failed and 0 otherwise,
// the count of bytes written back, and the output words.
struct Call {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
    // Sized to the output buffer in words and filled with 0xEEEEEEEE first, so any word the device
    // leaves alone stays recognisable.
    std::vector<DWORD> words;
};

// One firmware method call on a handle of its own.
Call Method(const char (&name)[5], DWORD first = 0, DWORD second = 0, DWORD third = 0,
            DWORD inputBytes = 16, DWORD outputBytes = 4) {
    // The request is always built as 16 bytes; an inputBytes below 16 sends only the first ones,
    // so 12 drops the third word.
    BYTE input[16];
    // The name is a five-char array reference so only a four-letter literal fits; its terminator
    // is not sent.
    std::memcpy(input, name, 4);
    std::memcpy(input + 4, &first, 4);
    std::memcpy(input + 8, &second, 4);
    std::memcpy(input + 12, &third, 4);
    // A new handle for each call; EXPECT rather than ASSERT, because an ASSERT cannot return from
    // a function that returns a value.
    HANDLE device = CreateFileW(L"\\\\.\\pavlibebl", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    Call call;
    // 48 output bytes give 12 words; 0 gives an empty buffer, which lets a call ask for no result
    // word at all.
    call.words.assign(outputBytes / 4, 0xEEEEEEEE);
    call.ok = DeviceIoControl(device, kCallMethod, input, inputBytes, call.words.data(),
                              outputBytes, &call.returned, nullptr);
    call.error = call.ok ? 0 : GetLastError();
    CloseHandle(device);
    return call;
}

// Reads one item with GRDI and the default four output bytes, so there is always one word to
// return.
DWORD Read(DWORD item) {
    Call call = Method("GRDI", item);
    EXPECT_TRUE(call.ok) << call.error;
    return call.words[0];
}

class EmbeddedControllerTest : public testing::DeviceMachineTest {};

TEST_F(EmbeddedControllerTest, TheFactoryNotebookHasFullBacklightEveryRadioOnAndNoBluetooth) {
    struct Case {
        DWORD item;
        DWORD value;
    };
    // clang-format off
    const Case cases[] = {
        {kEcBacklight, 7},
        {kEcWireless, 1},
        {kEcWired, 1},
        {kEcModem, 1},
        {kEcBluetooth, kEcNotFitted},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the failing item number in the test output.
        SCOPED_TRACE(c.item);
        EXPECT_EQ(Read(c.item), c.value);
    }
}

TEST_F(EmbeddedControllerTest, AWriteChangesTheItemAnswersTheNewValueAndIsLogged) {
    Call call = Method("GWRI", kEcBacklight, 3);
    ASSERT_TRUE(call.ok) << call.error;
    // A write answers with one four-byte word holding the value the item now has.
    EXPECT_EQ(call.returned, 4u);
    EXPECT_EQ(call.words[0], 3u);
    EXPECT_EQ(Read(kEcBacklight), 3u);
    // Each write is logged with its item, the requested value and the answer; clearing the log
    // empties it.
    auto writes = ReadEcWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].item, kEcBacklight);
    EXPECT_EQ(writes[0].value, 3u);
    EXPECT_EQ(writes[0].answer, 3u);
    ASSERT_TRUE(ClearEcWrites());
    EXPECT_TRUE(ReadEcWrites().empty());
}

TEST_F(EmbeddedControllerTest, AnItemThatIsNotFittedAnswers255AndAWriteChangesNothing) {
    // Taking the modem out keeps its stored value; while it is out, both read and write answer
    // kEcNotFitted and the call itself still succeeds.
    ASSERT_TRUE(ChangeEcItem(kEcModem, {.fitted = false}));
    EXPECT_EQ(Read(kEcModem), kEcNotFitted);
    Call call = Method("GWRI", kEcModem, 1);
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.words[0], kEcNotFitted);
    ASSERT_TRUE(ChangeEcItem(kEcModem, {.fitted = true}));
    EXPECT_EQ(Read(kEcModem), 1u) << "the modem kept its state while it was out";
}

TEST_F(EmbeddedControllerTest, MalformedOrRefusedCallsFailAndChangeNothing) {
    struct Case {
        const char* what;
        Call call;
        DWORD error;
    };
    // clang-format off
    const Case cases[] = {
        {"unknown method",          Method("XXXX"),                             ERROR_INVALID_FUNCTION},
        {"unknown item read",       Method("GRDI", 0xC5),                       ERROR_INVALID_PARAMETER},
        {"unknown item write",      Method("GWRI", 0xBF, 1),                    ERROR_INVALID_PARAMETER},
        {"backlight above 7",       Method("GWRI", kEcBacklight, 8),            ERROR_INVALID_PARAMETER},
        {"radio value 2",           Method("GWRI", kEcWireless, 2),             ERROR_INVALID_PARAMETER},
        {"short request",           Method("GRDI", kEcBacklight, 0, 0, 12),     ERROR_INVALID_PARAMETER},
        {"no result word",          Method("GRDI", kEcBacklight, 0, 0, 16, 0),  ERROR_INSUFFICIENT_BUFFER},
        {"battery rows, 11 asked",  Method("EBTR", 11, 0, 15, 16, 48),          ERROR_INVALID_PARAMETER},
        {"battery rows, 44 bytes",  Method("EBTR", 12, 0, 15, 16, 44),          ERROR_INSUFFICIENT_BUFFER},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For the battery cases, 12 rows need 48 bytes at four per row, so 44 bytes is too small,
        // while asking for 11 rows is refused even with 48 bytes.
        EXPECT_FALSE(c.call.ok);
        EXPECT_EQ(c.call.error, c.error);
    }
    // All nine calls ran while the array was being built, before any check, so these reads and the
    // empty log show that none of them changed an item or was logged.
    EXPECT_EQ(Read(kEcBacklight), 7u);
    EXPECT_EQ(Read(kEcWireless), 1u);
    EXPECT_TRUE(ReadEcWrites().empty());
}

TEST_F(EmbeddedControllerTest, SelfTestAndStatusAnswerAWorkingController) {
    // Neither call's ok flag is checked; a failed call would leave the 0xEEEEEEEE fill and fail
    // the comparison.
    EXPECT_EQ(Method("GDBG").words[0], 1u);
    EXPECT_EQ(Method("_STA").words[0], 0x0Fu);
}

TEST_F(EmbeddedControllerTest, ARadioSwitchedOffTakesItsAdapterOffTheBusAndKeepsItsEnabledState) {
    struct Case {
        DWORD item;
        const wchar_t* device;
    };
    // clang-format off
    const Case cases[] = {
        {kEcWireless, L"Wireless"},
        {kEcWired,    L"Realtek"},
        {kEcModem,    L"3G Modem"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Writing 0 takes the adapter off the bus; the device record, found by its description,
        // must still exist while it is absent.
        ASSERT_TRUE(Method("GWRI", c.item, 0).ok);
        auto off = DeviceDescribed(c.device);
        ASSERT_TRUE(off);
        EXPECT_FALSE(off->present);
        ASSERT_TRUE(Method("GWRI", c.item, 1).ok);
        auto on = DeviceDescribed(c.device);
        ASSERT_TRUE(on);
        EXPECT_TRUE(on->present);
        // Comparing the disabled flag before and after shows the radio switch leaves the device's
        // enabled state alone.
        EXPECT_EQ(on->disabled, off->disabled);
    }
}

TEST_F(EmbeddedControllerTest, APresetSwitchedWhileARadioIsOffLeavesItsAdapterOffTheBus) {
    ASSERT_TRUE(Method("GWRI", kEcWireless, 0).ok);
    // Switching preset while the radio is off must not bring the adapter back.
    SwitchTo(L"two-wired");
    auto wireless = DeviceDescribed(L"Wireless");
    ASSERT_TRUE(wireless);
    EXPECT_FALSE(wireless->present);
    // Setting the item directly, rather than by method call, also brings the adapter back.
    ASSERT_TRUE(ChangeEcItem(kEcWireless, {.value = 1}));
    EXPECT_TRUE(DeviceDescribed(L"Wireless")->present);
}

TEST_F(EmbeddedControllerTest, BatteryRowsCarryVoltageCurrentAndTemperatureOfTheFirstBattery) {
    // Off mains power, so the status row in words[8] reads discharging.
    ASSERT_TRUE(SetAcOnline(false));
    // Half full: 14.4 V; 14400 mW out of it is 1000 mA.
    BatteryChange change;
    change.percent = 50;
    change.rate = 14400;
    change.temperature = 2981;
    ASSERT_TRUE(ChangeBattery(1, change));
    // The third word 15 asks for all four fields; EcBatteryRows(1) below asks for the voltage
    // alone.
    Call call = Method("EBTR", kEcBatteryRows, 0, 15, 16, 48);
    ASSERT_TRUE(call.ok) << call.error;
    EXPECT_EQ(call.returned, 48u);
    // Each field is spread over two one-byte rows: 14400 is 0x3840, kept as 0x38 in its high row
    // and 0x40 in its low row.
    auto word = [&](unsigned w) {
        const auto& field = BatteryExtensionFields()[w];
        return (call.words[field.highRow] << 8) | call.words[field.lowRow];
    };
    EXPECT_EQ(word(0), 14400u);
    EXPECT_EQ(word(1), 1000u);
    EXPECT_EQ(word(2), 2981u);
    EXPECT_EQ(word(3), 50u);
    for (unsigned row = 0; row < 8; ++row)
        EXPECT_LE(call.words[row], 0xFFu) << row;
    EXPECT_EQ(call.words[8], 1u) << "discharging on battery power";
    EXPECT_EQ(call.words[9], 1u) << "bay 1";

    // With only the voltage asked for, it lands in rows 2 and 3, and the rows around it stay zero.
    auto voltageOnly = EcBatteryRows(1);
    EXPECT_EQ((voltageOnly[2] << 8) | voltageOnly[3], 14400u);
    EXPECT_EQ(voltageOnly[0] | voltageOnly[1] | voltageOnly[4] | voltageOnly[5], 0u);
}

TEST_F(EmbeddedControllerTest, WithoutABatteryTheRowsAreZero) {
    BatteryChange change;
    change.present = false;
    // With no battery in bay 1, every row stays zero even when all fields are asked for.
    ASSERT_TRUE(ChangeBattery(1, change));
    for (DWORD row : EcBatteryRows(15))
        EXPECT_EQ(row, 0u);
}

TEST_F(EmbeddedControllerTest, ChangingAnItemChecksItsRange) {
    std::string why;
    // An out-of-range value is refused and the reason is written into why.
    EXPECT_FALSE(ChangeEcItem(kEcBacklight, {.value = 8}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(ChangeEcItem(0x99, {.value = 0}, &why));
    // Neither refused change touched the backlight.
    EXPECT_EQ(ReadEcItem(kEcBacklight)->value, 7u);
    // Names map to item numbers; an unknown name gives an empty optional.
    EXPECT_EQ(EcItemByName(L"3g"), std::optional<DWORD>(kEcModem));
    EXPECT_FALSE(EcItemByName(L"radio"));
}

TEST(EmbeddedControllerMigrationTest, AFolderOfThePreviousSchemaUpgradesAndKeepsItsAccounts) {
    TempMachine scratch;
    auto folder = scratch.Folder() / "old";
    // Builds a machine folder with the schema as it stood before the ec_items table, and adds an
    // account to it.
    ASSERT_TRUE(testing::CreateFolderBefore(folder, "ec_items"));
    ASSERT_TRUE(testing::AddOldAccount(folder));
    std::string why;
    // Using the folder migrates it; the old account must survive, and the new table holds five
    // items, the first one at 7.
    ASSERT_TRUE(UseMachine(folder, &why)) << why;
    EXPECT_TRUE(testing::MachineKeptOldAccount());
    auto items = ReadEcItems();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].value, 7u);
}

}  // namespace
}  // namespace platform
