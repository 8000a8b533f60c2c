// CEcAgent over the notebook's embedded controller: set-up, the items it reads and writes (what
// reaches the firmware is read from the controller's write log), the network adapters it enables,
// the battery words and the failures of the driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "AgentTestSupport.h"
#include "EcAgent.h"
#include "LanAgent.h"
#include "PavlibDrv.h"
#include "device_problems.h"
#include "platform/embedded_controller.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/power_status.h"
#include "platform/sync.h"
#include "test_labels.h"

// Sets up one CEcAgent per test, then clears the controller's write log, so Writes() returns only
// what the test body sent. Getters are checked against items changed with ChangeEcItem. Setters
// are judged by the writes they leave and, for the radios, by the adapter state a fresh CLanAgent
// reports. Driver failures are forced with SetDriverHooks, and that test clears the hooks again at
// its end.
PAVREL_SUITE_LABELS(EcAgentTest, unit);

namespace {

using platform::notebook::EcWrite;
using platform::testing::DeviceProblem;
using ::testing::HasSubstr;

class EcAgentTest : public AgentMachineTest {
  protected:
    void SetUp() override {
        AgentMachineTest::SetUp();
        // The radio's power-up wait goes through the platform's Sleep: keep it short.
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"));
        ASSERT_EQ(m_agent.Setup(), 0);
        // Cleared after Setup, so writes made during Setup are not counted.
        ASSERT_TRUE(platform::notebook::ClearEcWrites());
    }

    static std::vector<EcWrite> Writes() { return platform::notebook::ReadEcWrites(); }

    // A new CLanAgent on each call, so the answer reflects the adapter as it is now; -1 when the
    // adapter is not present.
    static int WirelessEnabled() {
        CLanAgent lan;
        lan.Initialize();
        return lan.GetWLANConnectStatus();
    }

    CEcAgent m_agent;
};

TEST_F(EcAgentTest, SetUpFillsTheLevelsAndASecondSetUpAnswersOne) {
    EXPECT_EQ(m_agent.GetMaxLevels(), 7);
    EXPECT_EQ(m_agent.GetMinLevel(), 0);
    // The fixture's Setup already ran, so this second call answers 1.
    EXPECT_EQ(m_agent.Setup(), 1);
    EXPECT_EQ(m_agent.GetVersion(), 1000u);
    EXPECT_EQ(m_agent.GetAudioJackin(), static_cast<int>(platform::E_FAIL));
    EXPECT_EQ(m_agent.GetBatteryTemp(), static_cast<int>(platform::E_FAIL));
    EXPECT_EQ(m_agent.GetHotkeyIndex(), static_cast<int>(platform::E_FAIL));
    // None of these reads wrote to the controller.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(EcAgentTest, GettersReadTheControllersItems) {
    ASSERT_TRUE(platform::notebook::ChangeEcItem(platform::notebook::kEcBacklight, {.value = 4}));
    ASSERT_TRUE(platform::notebook::ChangeEcItem(platform::notebook::kEcBluetooth,
                                                 {.fitted = true, .value = 1}));
    EXPECT_EQ(m_agent.GetBacklightLevel(), 4);
    EXPECT_EQ(m_agent.GetWifiStatus(), 1);
    EXPECT_EQ(m_agent.GetLANStatus(), 1);
    EXPECT_EQ(m_agent.Get3GStatus(), 1);
    EXPECT_EQ(m_agent.GetCurrentDisplayMode(), 1) << "the 3G modem's item";
    EXPECT_EQ(m_agent.GetBluetoothStatus(), 1);
    unsigned long ulStatus = 0;
    EXPECT_EQ(m_agent.GetStatus(&ulStatus), 0);
    EXPECT_EQ(ulStatus, 0x0Fu);
    EXPECT_EQ(m_agent.SelfTest(0), 1);
}

TEST_F(EcAgentTest, BacklightLevelsAreCheckedBeforeTheyReachTheFirmware) {
    struct Case {
        int level;
        int answer;
        std::vector<EcWrite> writes;
    };
    // clang-format off
    const Case cases[] = {
        {-1, -1, {}},
        {9,  7,  {{0xC0, 7, 7}}},
        {7,  7,  {{0xC0, 7, 7}}},
        {0,  0,  {{0xC0, 0, 0}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // -1 is refused with no write. 9 is above the maximum of 7 from GetMaxLevels, so 7 is
        // written and answered. 7 and 0 pass as they are.
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(platform::notebook::ClearEcWrites());
        EXPECT_EQ(m_agent.SetBacklightLevel(c.level), c.answer);
        EXPECT_EQ(Writes(), c.writes);
    }
}

TEST_F(EcAgentTest, WirelessOnWhileOnSendsNoWriteButEnablesADisabledAdapter) {
    CLanAgent lan;
    lan.Initialize();
    // Disabled through the LAN agent only, so the controller item still reads on.
    ASSERT_EQ(lan.SetWLANConnectStatus(0), 1);
    ASSERT_EQ(WirelessEnabled(), 0);
    EXPECT_EQ(m_agent.SetWifiStatus(1), 1);
    // Nothing is written because the item already reads on, yet the adapter is enabled again.
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(WirelessEnabled(), 1);
}

TEST_F(EcAgentTest, WirelessOffWritesZeroAndOnAgainEnablesTheAdapter) {
    EXPECT_EQ(m_agent.SetWifiStatus(0), 0);
    EXPECT_EQ(Writes(), (std::vector<EcWrite>{{0xC1, 0, 0}}));
    EXPECT_EQ(WirelessEnabled(), -1) << "the adapter is off the bus with its radio";
    EXPECT_EQ(m_agent.SetWifiStatus(1), 1);
    EXPECT_EQ(WirelessEnabled(), 1);
}

TEST_F(EcAgentTest, WiredOnAfterAWriteAsksTheAdapterToBeEnabled) {
    ASSERT_EQ(m_agent.SetLANStatus(0), 0);
    ClearLog();
    // ClearLog leaves the write log alone, so both the off write and the on write show.
    EXPECT_EQ(m_agent.SetLANStatus(1), 1);
    EXPECT_EQ(Writes(), (std::vector<EcWrite>{{0xC2, 0, 0}, {0xC2, 1, 1}}));
    // The adapter was enabled already: the agent asked anyway, and the device manager said so.
    EXPECT_EQ(DeviceProblem(kWiredId), 0);
}

TEST_F(EcAgentTest, SwitchDisplayModeWritesZeroToThe3GItem) {
    EXPECT_EQ(m_agent.SwitchDisplayMode(), 0);
    EXPECT_EQ(Writes(), (std::vector<EcWrite>{{0xC3, 0, 0}}));
    // The 3G item reads 0 after the write.
    EXPECT_EQ(m_agent.Get3GStatus(), 0);
}

TEST_F(EcAgentTest, DevicesThatAreNotFittedAnswer255) {
    ASSERT_TRUE(platform::notebook::ChangeEcItem(platform::notebook::kEcModem, {.fitted = false}));
    // Getters and setters alike answer 255 for an item that is not fitted.
    EXPECT_EQ(m_agent.Get3GStatus(), 255);
    EXPECT_EQ(m_agent.Set3GStatus(1), 255);
    EXPECT_EQ(m_agent.GetBluetoothStatus(), 255);
    EXPECT_EQ(m_agent.SetBloothStatus(1), 255);
}

TEST_F(EcAgentTest, BatteryWordsAreMadeOfPairsOfRowsHighByteFirst) {
    platform::notebook::BatteryChange change;
    change.percent = 60;
    change.rate = 9000;
    change.temperature = 3012;
    ASSERT_TRUE(platform::notebook::SetAcOnline(false));
    ASSERT_TRUE(platform::notebook::ChangeBattery(1, change));
    // Rows read directly from the simulated controller, to compare the words against.
    auto rows = platform::notebook::EcBatteryRows(15);
    BATTERY_EXTEND_FIELDS fields = {};
    ClearLog();
    ASSERT_EQ(m_agent.GetBatteryExtends(&fields, EC_BATTERY_SELECTOR), 0);
    // Each word is a row shifted left by 8 and ORed with the next row, and the first two words
    // take rows 2,3 and then 0,1. Word 2 comes from rows 4 and 5 and equals the temperature 3012,
    // which is 0x0BC4: high byte 0x0B, low byte 0xC4.
    EXPECT_EQ(fields.dwWord[0], (rows[2] << 8) | rows[3]);
    EXPECT_EQ(fields.dwWord[1], (rows[0] << 8) | rows[1]);
    EXPECT_EQ(fields.dwWord[2], (rows[4] << 8) | rows[5]);
    EXPECT_EQ(fields.dwWord[3], (rows[6] << 8) | rows[7]);
    EXPECT_EQ(fields.dwWord[2], 3012u);
    // Each of the twelve rows read is logged on its own line.
    for (int i = 0; i < 12; i++) {
        EXPECT_THAT(Log(), HasSubstr("BatteryExtRow[" + std::to_string(i) +
                                     "] = " + std::to_string(rows[i])));
    }
}

TEST_F(EcAgentTest, DriverFailuresAreLoggedAndAnswerMinusOne) {
    platform::notebook::DriverHooks hooks;
    // Only this IOCTL fails, with ERROR_GEN_FAILURE, which the log shows in HRESULT form as
    // 0x8007001f.
    hooks.failCode = IOCTL_PAVLIBEBL_CALL_METHOD;
    hooks.failError = platform::ERROR_GEN_FAILURE;
    ASSERT_TRUE(platform::notebook::SetDriverHooks(hooks));
    ClearLog();
    EXPECT_EQ(m_agent.GetBacklightLevel(), -1);
    EXPECT_EQ(m_agent.SetBacklightLevel(3), -1);
    EXPECT_EQ(m_agent.SetWifiStatus(1), -1);
    // SelfTest answers 0 with a failing driver, where it answered 1 with a working one.
    EXPECT_EQ(m_agent.SelfTest(0), 0);
    EXPECT_THAT(Log(), HasSubstr("Calling driver function error. 0x8007001f\r\n"));
    // Prefilled so the checks show that a failed call leaves the fields unchanged.
    BATTERY_EXTEND_FIELDS fields = {{1, 2, 3, 4}};
    EXPECT_EQ(m_agent.GetBatteryExtends(&fields, EC_BATTERY_SELECTOR),
              static_cast<platform::LONG>(0x8007001F));
    EXPECT_EQ(fields.dwWord[0], 1u);
    EXPECT_EQ(fields.dwWord[3], 4u);
    EXPECT_THAT(Log(), HasSubstr("Calling driver function PAVLIB_GCW_BATTERY_METHOD error. "
                                 "Last error 0x8007001f ulReturn 0"));
    // The hooks are cleared at the end of the test.
    ASSERT_TRUE(platform::notebook::SetDriverHooks({}));
}

TEST_F(EcAgentTest, AClosedAgentOrACopyAnswersEHandle) {
    // The copy has no driver handle until its own Setup, so its calls answer E_HANDLE or -1; after
    // Setup it reads a backlight level of 7.
    CEcAgent copy(m_agent);
    unsigned long ulValue = 0;
    EXPECT_EQ(copy.ToExecCtrlMethod(0x49445247, &ulValue, 0xC0, 0, 0), platform::E_HANDLE);
    EXPECT_EQ(copy.GetBacklightLevel(), -1);
    EXPECT_EQ(copy.Setup(), 0);
    EXPECT_EQ(copy.GetBacklightLevel(), 7);
    // After Cleanup the handle is gone, and GeneralRead and GeneralWrite with a null out pointer
    // answer E_INVALIDARG.
    m_agent.Cleanup();
    BATTERY_EXTEND_FIELDS fields = {};
    EXPECT_EQ(m_agent.GetBatteryExtends(&fields, EC_BATTERY_SELECTOR), platform::E_HANDLE);
    EXPECT_EQ(m_agent.GeneralRead(0xC0, nullptr), platform::E_INVALIDARG);
    EXPECT_EQ(m_agent.GeneralWrite(0xC0, 1, nullptr), platform::E_INVALIDARG);
}

}  // namespace
