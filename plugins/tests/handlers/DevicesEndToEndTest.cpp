// The device, battery and power requests end to end: a client talks to the real mirel-host with
// Wattplug, the mirel tool watches the events, a real scheme service puts applied schemes onto the
// notebook, and the machine tool changes the power source, on XP and Vista machines with a fresh
// installation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DevMgr.h"
#include "EndToEndSupport.h"
#include "LanAgent.h"
#include "platform/cfgmgr.h"
#include "platform/embedded_controller.h"
#include "platform/hardware.h"
#include "platform/power_status.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "test_labels.h"

// Runs the device and power requests end to end, once for XP and once for Vista. EndToEndStage
// starts a separate host process that answers the requests, and a watch process prints the events
// it sees. Child runs of the machine tool change presets, the power source and devices between
// requests. SetUp writes the PavlibDevMgr timeout and the sleep-percent setting, then adds the
// user, and starts the stage last, so the host starts with them in place; TearDown stops the
// stage.
PAVREL_SUITE_LABELS(DevicesEndToEndTest, process);

namespace {

using namespace handlers_test;
using mirel::Reply;
namespace notebook = platform::notebook;

// The text the watcher prints after every event line, ending in a newline.
constexpr char kModule[] = " [Tavrin Power Manager]\n";

class DevicesEndToEndTest : public HandlersMachineTest,
                            public ::testing::WithParamInterface<platform::WindowsVersion> {
  protected:
    DevicesEndToEndTest() : HandlersMachineTest(MachineFor(GetParam())) {}

    void SetUp() override {
        HandlersMachineTest::SetUp();
        // A TimeoutMS of 10000 in the PavlibDevMgr section of the installed configuration file.
        WriteIni(InstallFile(L"PavlibCfg.ini"), L"PavlibDevMgr", L"TimeoutMS", L"10000");
        // The radio's power-up wait, in every process of the machine.
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"));
        m_sUser = AddUser(L"anna");
        // Started last, after the configuration and the user exist.
        ASSERT_TRUE(m_stage.Start());
    }
    void TearDown() override { m_stage.Stop(); }

    Reply Ask(const char* szName, const std::vector<std::byte>& params, std::uint32_t nCapacity) {
        return m_stage.Ask(m_sUser, szName, params, nCapacity);
    }
    // Switch requests get no room for a result; only the status comes back.
    int Set(const char* szName, int nValue) { return Ask(szName, IntBytes(nValue), 0).status; }
    int GetInt(const char* szName) {
        Reply reply = Ask(szName, {}, 4);
        EXPECT_EQ(reply.status, MIREL_OPERATION_SUCCESS) << szName;
        // A reply that is not exactly four bytes gives -100, a value that no expectation uses, so
        // it fails the comparison instead of being read.
        return reply.result.size() == 4 ? IntOf(reply.result) : -100;
    }

    // pavrel-machine with its arguments on this machine: its exit code.
    int Tool(std::vector<std::string> args) {
        // Puts this test's machine folder ahead of the caller's arguments, so the tool acts on
        // this machine.
        args.insert(args.begin(), {"--machine", m_machine.Folder().string()});
        pid_t pid = platform::testing::StartChild(PAVREL_MACHINE_TOOL, args);
        int status = platform::testing::WaitChild(pid, std::chrono::seconds(30));
        // Only a normal exit returns its code; a negative wait status or an abnormal end gives -1.
        return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_sUser;
    EndToEndStage m_stage;
};

TEST_P(DevicesEndToEndTest, SwitchesSendTheirEventsOnlyWhenSomethingChanged) {
    // The watcher starts before the first request, so every event is seen; four is the number of
    // events the expected output lists.
    WatchProcess watch(4);
    ASSERT_TRUE(watch.Watching()) << watch.Output();
    // Already on: answered, no event.
    EXPECT_EQ(Set("SET_WIRELESS_STATUS", 1), MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Set("SET_WIRELESS_STATUS", 0), MIREL_OPERATION_SUCCESS);
    // The same speed twice is reported twice.
    EXPECT_EQ(Set("SET_LAN_SPEED", 0), MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Set("SET_LAN_SPEED", 0), MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Set("SET_LCD_BRIGHTNESS", 9), MIREL_OPERATION_SUCCESS);
    // The output is compared as a whole after the last request, so both the order of events and
    // any event that should not occur are checked. The wireless request that finds it already on
    // adds nothing, the repeated speed adds two lines, and brightness 9 shows as 7.
    EXPECT_EQ(watch.Finish(), 0);
    EXPECT_EQ(watch.Output(), std::string("watching\n") + "WLAN_CHANGED 0" + kModule +
                                  "LAN_CHANGED 2" + kModule + "LAN_CHANGED 2" + kModule +
                                  "LCD_BRIGHTNESS_CHANGED 7" + kModule);
    EXPECT_EQ(GetInt("GET_WIRELESS_STATUS"), 0);
    EXPECT_EQ(GetInt("GET_LAN_SPEED"), 0);
    EXPECT_EQ(GetInt("GET_LCD_BRIGHTNESS"), 7);
}

TEST_P(DevicesEndToEndTest, TheMachinePresetsShowInThePowerRequests) {
    // The presets are applied in turn, and the last one, no-modem, stays in force after the loop,
    // which is why SET_3G_STATUS then fails.
    struct Case {
        const char* preset;
        int batteries;
        int state;         // GET_POWER_INFO
        int batteryState;  // GET_BATTERY_INFO (0)
        int modem;         // GET_3G_STATUS
    };
    // clang-format off
    const Case cases[] = {
        {"desktop",       0, 1, 1, 1},
        {"charging",      1, 4, 1, 1},
        {"two-batteries", 2, 2, 2, 1},
        {"no-modem",      1, 1, 1, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        ASSERT_EQ(Tool({"preset", c.preset}), 0);
        EXPECT_EQ(GetInt("GET_BATTERY_COUNT"), c.batteries);
        Reply power = Ask("GET_POWER_INFO", {}, 12);
        ASSERT_EQ(power.status, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(RecordOf<PM_Power_Info_Data>(power.result).state, c.state);
        Reply battery = Ask("GET_BATTERY_INFO", IntBytes(0), 40);
        ASSERT_EQ(battery.status, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(RecordOf<PM_Battery_Info_Data>(battery.result).state, c.batteryState);
        EXPECT_EQ(GetInt("GET_3G_STATUS"), c.modem);
    }
    EXPECT_EQ(Set("SET_3G_STATUS", 1), MIREL_OPERATION_FAIL) << "no modem";
    EXPECT_EQ(Ask("GET_BATTERY_INFO", IntBytes(0), 36).status, MIREL_OPERATION_FAIL);
}

TEST_P(DevicesEndToEndTest, AnAppliedSchemePutsTheValuesOfThePresentPowerSourceOnTheNotebook) {
    CSchemeEx scheme;
    scheme.Initialize();
    const int nActive = scheme.GetActivePwrScheme(0);
    ASSERT_GE(nActive, 0);
    struct Value {
        const wchar_t* name;
        int ac;
        int dc;
    };
    // clang-format off
    const Value values[] = {
        {L"BacklightLevel", 6,   2},
        {L"Wifi",           1,   0},
        {L"3G",             1,   0},
        {L"LANStatus",      1,   1},
        {L"LanSpeed",       2,   4},
        {L"CpuSpeed",       100, 50},
    };
    // clang-format on
    for (const auto& v : values) {
        SCOPED_TRACE(platform::ToUtf8(v.name));
        // Argument 1 receives the mains value and 0 the battery value. LanSpeed holds request
        // codes: 2 and 4 are stored by the agent as 4 and 1.
        ASSERT_NE(scheme.SetPwrVariable(nActive, 1, v.name, v.ac), -1);
        ASSERT_NE(scheme.SetPwrVariable(nActive, 0, v.name, v.dc), -1);
    }
    // Dereferences the read directly, so each item read must succeed.
    auto item = [](platform::DWORD id) { return notebook::ReadEcItem(id)->value; };
    auto lanSpeed = [] {
        CLanAgent lan;
        lan.Initialize();
        return lan.GetLanSpeed();
    };
    auto ratio = [] { return notebook::ReadProcessor()->cores[0].ratio; };

    ASSERT_EQ(Ask("APPLY_SCHEME", IntBytes(nActive), 4).status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(item(notebook::kEcBacklight), 6u);
    EXPECT_EQ(item(notebook::kEcWireless), 1u);
    EXPECT_EQ(item(notebook::kEcModem), 1u);
    EXPECT_EQ(item(notebook::kEcWired), 1u);
    EXPECT_EQ(lanSpeed(), 4) << "code 2";
    // Taken on mains power, for comparison after the switch to battery.
    const unsigned fullRatio = ratio();

    // Once the power source is on battery, the scheme is applied again and its battery values take
    // effect; LANStatus is 1 for both sources.
    ASSERT_EQ(Tool({"ac", "off"}), 0);
    ASSERT_EQ(Ask("APPLY_SCHEME", IntBytes(nActive), 4).status, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(item(notebook::kEcBacklight), 2u);
    EXPECT_EQ(item(notebook::kEcWireless), 0u);
    EXPECT_EQ(item(notebook::kEcModem), 0u);
    EXPECT_EQ(item(notebook::kEcWired), 1u);
    EXPECT_EQ(lanSpeed(), 1) << "code 4";
    EXPECT_LT(ratio(), fullRatio) << "half the processor speed on battery";
    // The client sees what the service switched.
    EXPECT_EQ(GetInt("GET_LCD_BRIGHTNESS"), 2);
    EXPECT_EQ(GetInt("GET_WIRELESS_STATUS"), 0);
    EXPECT_EQ(GetInt("GET_3G_STATUS"), 0);
}

TEST_P(DevicesEndToEndTest, AnAdapterSwitchedOffInTheDeviceManagerIsSeenSoByThePlugin) {
    // The device manager agent's view of the modem: whether it is disabled there.
    auto modemDisabled = [] {
        CDevMgr manager;
        EXPECT_EQ(manager.Setup(), 0);
        for (platform::DWORD i = 0; i < static_cast<platform::DWORD>(manager.GetDeviceCount());
             ++i) {
            wchar_t szId[260] = {};
            platform::DWORD dwStatus = 0;
            platform::DWORD dwProblem = 0;
            // Only a device whose instance ID contains VID_12D1 counts, and the first match
            // decides. Finding none records a failure and answers false.
            if (manager.GetInstID(i, szId, 260) != 0 ||
                std::wstring(szId).find(L"VID_12D1") == std::wstring::npos)
                continue;
            EXPECT_EQ(manager.GetDeviceStatus(i, &dwStatus, &dwProblem), 0);
            return dwProblem == platform::CM_PROB_DISABLED;
        }
        ADD_FAILURE() << "the agent does not list the modem";
        return false;
    };
    // The rows are cumulative: each switches one device, and the expectations show all three as
    // they stand after it. For example, after the third row all are off, so both enabled queries
    // read 0 and the modem shows as disabled. The modem's state comes only from the device manager
    // agent, not from a plugin request.
    struct Case {
        std::vector<std::string> args;
        int wired;     // GET_LAN_ENABLED_STATUS
        int wireless;  // GET_WIRELESS_ENABLED_STATUS
        bool modemDisabled;
    };
    // clang-format off
    const Case cases[] = {
        {{"device", "wired", "off"},    0, 1, false},
        {{"device", "wireless", "off"}, 0, 0, false},
        {{"device", "3g", "off"},       0, 0, true},
        {{"device", "wired", "on"},     1, 0, true},
        {{"device", "wireless", "on"},  1, 1, true},
        {{"device", "3g", "on"},        1, 1, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        ASSERT_EQ(Tool(c.args), 0);
        EXPECT_EQ(GetInt("GET_LAN_ENABLED_STATUS"), c.wired);
        EXPECT_EQ(GetInt("GET_WIRELESS_ENABLED_STATUS"), c.wireless);
        EXPECT_EQ(modemDisabled(), c.modemDisabled);
    }
}

// Each instance is named by VersionParamName after its Windows version.
INSTANTIATE_TEST_SUITE_P(Versions, DevicesEndToEndTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         platform::testing::VersionParamName);

}  // namespace
