// The scheme engine's device-status and battery operations over the notebook: the radios through
// the embedded controller, the hub's functions, the battery queries, and the named battery fields
// of the configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "AgentTestSupport.h"
#include "SchemeEx.h"
#include "platform/embedded_controller.h"
#include "platform/hardware.h"
#include "platform/power_status.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "test_labels.h"

// Checks CSchemeEx's device-status and battery calls on the notebook machine. Device status looks
// up a variable by name without regard to case. For the radios it goes to an embedded-controller
// item, and for hub functions it goes to the hub. A known variable with no device answers 0, and
// an unknown one answers -1. The battery calls count the batteries, add up remaining capacity over
// all of them, and pass on the battery agent's status, times and information.
// GetBatteryInformation copies a named field out of the controller record or the information
// record, using a start and size taken from the configuration.
PAVREL_SUITE_LABELS(SchemeDeviceBatteryTest, unit);

namespace {

using ::testing::HasSubstr;
namespace notebook = platform::notebook;

class SchemeDeviceBatteryTest : public AgentMachineTest {
  protected:
    void SetUp() override {
        AgentMachineTest::SetUp();
        // The sleep-percent setting is written before Initialize, so the engine already has it
        // when it sets itself up.
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"));
        m_scheme.Initialize();
    }

    // Fields left as nullopt keep their current values in the bay. Because this helper returns
    // void, a failing ASSERT returns only from the helper and not from the calling test; the
    // failure reason is printed with the assertion.
    static void SetBattery(int nBay, std::optional<unsigned> percent, std::optional<bool> present,
                           std::optional<platform::DWORD> full = std::nullopt) {
        notebook::BatteryChange change;
        change.percent = percent;
        change.present = present;
        change.fullCapacity = full;
        std::string why;
        ASSERT_TRUE(notebook::ChangeBattery(nBay, change, &why)) << why;
    }

    CSchemeEx m_scheme;
};

// --- device status ------------------------------------------------------------------------------

TEST_F(SchemeDeviceBatteryTest, RadiosAreReadThroughTheEmbeddedController) {
    // Bluetooth is fitted and off, while the wireless radio keeps the machine's default, which is
    // on.
    ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcBluetooth, {.fitted = true, .value = 0}));
    struct Case {
        const wchar_t* name;
        int answer;
        int on;  // -9: untouched
    };
    // clang-format off
    const Case cases[] = {
        {L"Wifi",        1,  1},
        {L"wifi",        1,  1},   // names are found without regard to case
        {L"BTStatus",    0,  0},
        {L"CpuSpeed",    0, -9},   // a variable without a device: nothing done
        {L"NoSuchThing", -1, -9},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        int nOn = -9;
        // For a radio the answer equals the state written to nOn. CpuSpeed and the unknown name
        // leave nOn at -9.
        EXPECT_EQ(m_scheme.GetDeviceStatus(c.name, &nOn), c.answer);
        EXPECT_EQ(nOn, c.on);
    }
    // A null output pointer is refused even for a known radio.
    EXPECT_EQ(m_scheme.GetDeviceStatus(L"Wifi", nullptr), -1);
}

TEST_F(SchemeDeviceBatteryTest, RadiosAreSwitchedThroughTheEmbeddedController) {
    ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcBluetooth, {.fitted = true, .value = 0}));
    // SetDeviceStatus answers the state it set: 1 for switching Bluetooth on, and 0 for switching
    // the wireless radio off.
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"BTStatus", 1), 1);
    EXPECT_EQ(notebook::ReadEcItem(notebook::kEcBluetooth)->value, 1u);
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"Wifi", 0), 0);
    EXPECT_EQ(notebook::ReadEcItem(notebook::kEcWireless)->value, 0u);
    int nOn = -9;
    EXPECT_EQ(m_scheme.GetDeviceStatus(L"Wifi", &nOn), 0);
    EXPECT_EQ(nOn, 0);
    // CpuSpeed has no device, so setting it answers 0 and switches nothing.
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"CpuSpeed", 1), 0);
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"NoSuchThing", 1), -1);
}

TEST_F(SchemeDeviceBatteryTest, HubFunctionsAreSwitchedThroughTheHubAgent) {
    // A hub function answers 0 in either state. Its state comes back only through the output
    // parameter, unlike a radio, whose answer is its state.
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"HD Audio", 0), 0);
    int nOn = -9;
    EXPECT_EQ(m_scheme.GetDeviceStatus(L"HD Audio", &nOn), 0);
    EXPECT_EQ(nOn, 0);
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"HD Audio", 1), 0);
    EXPECT_EQ(m_scheme.GetDeviceStatus(L"HD Audio", &nOn), 0);
    EXPECT_EQ(nOn, 1);
}

TEST_F(SchemeDeviceBatteryTest, WithoutTheDriverDeviceStatusFailsWithALogLine) {
    ASSERT_TRUE(notebook::SetDriverPresent(false));
    int nOn = -9;
    // Without the driver the call answers -1 and leaves nOn untouched.
    EXPECT_EQ(m_scheme.GetDeviceStatus(L"Wifi", &nOn), -1);
    EXPECT_EQ(nOn, -9);
    EXPECT_EQ(m_scheme.SetDeviceStatus(L"Thermal Throttle", 0), -1);
    EXPECT_THAT(Log(), HasSubstr("Get Wifi device status failed for HRESULT: 0x80070002"));
    // The failing Set call also logs the Get wording, and both lines name the variable.
    EXPECT_THAT(Log(), HasSubstr("Get Thermal Throttle device status failed for HRESULT: 0x"));
}

// --- batteries ----------------------------------------------------------------------------------

TEST_F(SchemeDeviceBatteryTest, BatteriesAreCountedOnlyWithASystemBattery) {
    // The machine starts with one battery. Filling bay 2 makes two, and emptying both bays brings
    // the count to 0.
    EXPECT_EQ(m_scheme.GetBatteryCount(), 1u);
    SetBattery(2, 50, true);
    EXPECT_EQ(m_scheme.GetBatteryCount(), 2u);
    SetBattery(1, std::nullopt, false);
    SetBattery(2, std::nullopt, false);
    EXPECT_EQ(m_scheme.GetBatteryCount(), 0u);
}

TEST_F(SchemeDeviceBatteryTest, TheRemainingFractionIsOfAllBatteriesAndAskedOfBatteryZeroOnly) {
    // 30000 of 40000 mWh, in two batteries of 20000.
    SetBattery(1, 75, true, 20000);
    SetBattery(2, 75, true, 20000);
    // Index 0 stands for all batteries together: 0.75 of the 40000 total and 30000 remaining. Any
    // other index answers 0.
    EXPECT_FLOAT_EQ(m_scheme.GetRemainBatPer(0), 0.75f);
    EXPECT_FLOAT_EQ(m_scheme.GetRemainBatPer(1), 0.0f);
    EXPECT_EQ(m_scheme.GetRemainCapacity(0), 30000u);
    EXPECT_EQ(m_scheme.GetRemainCapacity(1), 0u);
}

TEST_F(SchemeDeviceBatteryTest, StatusTimesAndInformationComeFromTheBatteryAgent) {
    ASSERT_TRUE(notebook::SetAcOnline(false));
    platform::BATTERY_STATUS status = {};
    EXPECT_EQ(m_scheme.GetBatteryStatus(0, status), 0);
    EXPECT_NE(status.PowerState & platform::BATTERY_DISCHARGING, 0u);
    // Bay index 3 holds no battery, so its status answers -1 and its information call answers
    // non-zero.
    EXPECT_EQ(m_scheme.GetBatteryStatus(3, status), -1);
    // AC is offline and the battery is discharging, so both times must differ from 0xFFFFFFFF.
    EXPECT_NE(m_scheme.GetCompleteTime(0), 0xFFFFFFFFul);
    EXPECT_NE(m_scheme.GetRemainingUsageTime(0), 0xFFFFFFFFul);
    platform::BATTERY_INFORMATION info = {};
    EXPECT_EQ(m_scheme.GetBatteryInfo(0, info), 0);
    EXPECT_EQ(std::memcmp(info.Chemistry, "LION", 4), 0);
    EXPECT_NE(m_scheme.GetBatteryInfo(3, info), 0);
}

TEST_F(SchemeDeviceBatteryTest, InformationOfABatteryThatIsNotThereFailsAndLeavesTheRecord) {
    platform::BATTERY_INFORMATION info;
    // The record is filled with 0x5A bytes first, so a failed call that wrote nothing shows up:
    // DesignedCapacity still reads 0x5A5A5A5A.
    std::memset(&info, 0x5A, sizeof(info));
    SetBattery(1, std::nullopt, false);
    EXPECT_NE(m_scheme.GetBatteryInfo(0, info), 0);
    EXPECT_EQ(info.DesignedCapacity, 0x5A5A5A5Au);
    platform::BATTERY_STATUS status = {};
    EXPECT_EQ(m_scheme.GetBatteryStatus(0, status), -1);
}

// Fields named with the Ec prefix take their start and size from BEAStart2 and BEASize2; other
// fields use BAStart4 and BASize4. Controller bytes 12 to 15 hold the first battery's percent.
// Start 14 with size 4 ends past byte 16, and start 34 with size 4 ends past byte 36, so both
// answer -1. A size of 8 is more than the unsigned long result holds, and a negative start is
// refused.
TEST_F(SchemeDeviceBatteryTest, NamedFieldsAreCopiedFromTheirRecords) {
    ASSERT_TRUE(notebook::SetAcOnline(false));
    notebook::BatteryChange change;
    change.temperature = 3012;
    ASSERT_TRUE(notebook::ChangeBattery(1, change));
    struct Case {
        const char* what;
        const wchar_t* field;
        const wchar_t* start;  // null: as installed
        const wchar_t* size;
        int answer;
        unsigned long value;  // 99: untouched
    };
    // clang-format off
    const Case cases[] = {
        {"controller word 2",            L"EcWord2",          nullptr, nullptr, 0,  3012},
        {"controller bytes 12 to 15",    L"EcWord2",          L"12",   L"4",    0,  notebook::ReadPowerSource()->batteries[0].Percent()},
        {"controller bytes past 16",     L"EcWord2",          L"14",   L"4",    -1, 0},
        {"more than the result holds",   L"EcWord2",          L"0",    L"8",    -1, 0},
        {"a negative start",             L"EcWord2",          L"-1",   L"4",    -1, 0},
        {"designed capacity",            L"DesignedCapacity", nullptr, nullptr, 0,  28800},
        {"information bytes past 36",    L"DesignedCapacity", L"34",   L"4",    -1, 0},
        {"names are compared with case", L"ecword2",          nullptr, nullptr, 0,  99},
        {"a field in neither list",      L"Nothing",          nullptr, nullptr, 0,  99},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reinstall at the start of each case resets the configuration, so a start and size
        // set by one case do not carry into the next.
        ASSERT_TRUE(pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, nullptr));
        bool bController = std::wstring(c.field).starts_with(L"Ec");
        if (c.start) {
            SetConfig(L"BatteryInforList", bController ? L"BEAStart2" : L"BAStart4", c.start);
            SetConfig(L"BatteryInforList", bController ? L"BEASize2" : L"BASize4", c.size);
        }
        // 99 marks an untouched value. A lower-case or unknown field name answers 0 but writes
        // nothing.
        unsigned long ulValue = 99;
        EXPECT_EQ(m_scheme.GetBatteryInformation(0, c.field, &ulValue), c.answer);
        EXPECT_EQ(ulValue, c.value);
    }
    // A null output pointer or a null field name answers -1.
    EXPECT_EQ(m_scheme.GetBatteryInformation(0, L"EcWord0", nullptr), -1);
    EXPECT_EQ(m_scheme.GetBatteryInformation(0, nullptr, nullptr), -1);
}

}  // namespace
