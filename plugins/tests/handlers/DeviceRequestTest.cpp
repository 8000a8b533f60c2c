// The device, battery and power requests handed to the plugin's entry point on a notebook with a
// fresh installation: what reaches the embedded controller, the events of the switches, the wired
// speed codes, the battery and power records on the notebook's presets, and the result buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandlersTestSupport.h"
#include "LanAgent.h"
#include "platform/embedded_controller.h"
#include "platform/hardware.h"
#include "platform/power_status.h"
#include "platform/sync.h"
#include "test_labels.h"

// Drives the plugin's request handler directly on a machine built for XP. For each request it
// checks the status, the result buffer and its length, and the writes that reach the embedded
// controller. It also checks the events captured by HostRecorder and, in places, the plugin's log.
// Every request goes out as the same ordinary user, and SetUp clears the write log, so each test
// sees only the writes its own requests cause. Table rows run in order on shared machine state, so
// a later row may depend on an earlier one, and SCOPED_TRACE names the row that failed.
PAVREL_SUITE_LABELS(DeviceRequestTest, unit);

namespace {

using namespace handlers_test;
namespace notebook = platform::notebook;
using Events = std::vector<std::pair<std::string, std::int32_t>>;

class DeviceRequestTest : public HandlersMachineTest {
  protected:
    // Every test of this suite runs on an XP machine; the version is fixed here rather than per
    // test.
    DeviceRequestTest() : HandlersMachineTest(MachineFor(platform::WindowsVersion::Xp)) {}

    // The base SetUp runs before m_machine is used here; a failing assertion ends SetUp, and gtest
    // then skips the test body.
    void SetUp() override {
        HandlersMachineTest::SetUp();
        ASSERT_TRUE(m_machine.Get().SetSetting(platform::kSleepPercentSetting, L"1"));
        m_sUser = AddUser(L"anna");
        // Cleared after the other setup steps, so any writes those steps cause are not counted
        // against the test.
        ASSERT_TRUE(notebook::ClearEcWrites());
    }

    // A request without a parameter, and one with its integer.
    Answer Get(const char* szName, std::uint32_t nCapacity = 4) {
        // The default capacity of 4 is room for one 32-bit integer, the size of every integer
        // result read in this file.
        return Handle(szName, m_sUser, {}, nCapacity);
    }
    // Switches get capacity 0 by default, because the tests expect them to return no result and
    // leave the buffer untouched.
    Answer Set(const char* szName, std::int32_t nParam, std::uint32_t nCapacity = 0) {
        return Handle(szName, m_sUser, IntBytes(nParam), nCapacity);
    }

    // Changes one battery bay through the notebook platform, and a failure is reported with the
    // reason ChangeBattery writes into why. Removing a battery passes nullopt for the percent.
    static void SetBattery(int nBay, std::optional<bool> present, std::optional<unsigned> percent) {
        notebook::BatteryChange change;
        change.present = present;
        change.percent = percent;
        std::string why;
        ASSERT_TRUE(notebook::ChangeBattery(nBay, change, &why)) << why;
    }

    std::string m_sUser;
    // Lives as long as the fixture; the tests read captured events through the static
    // HostRecorder::Taken.
    HostRecorder m_events;
};

// --- results ------------------------------------------------------------------------------------

TEST_F(DeviceRequestTest, ReadingRequestsWithoutRoomForTheirResultFailAndTouchNothing) {
    // Each capacity is below what a successful read of that request uses. That is 4 bytes for the
    // integer requests, 12 for GET_POWER_INFO and 40 for GET_BATTERY_INFO, which is checked with
    // 36 below.
    struct Case {
        const char* name;
        std::uint32_t capacity;
    };
    // clang-format off
    const Case cases[] = {
        {"GET_MAX_LCD_BRIGHTNESS",      3},
        {"GET_LCD_BRIGHTNESS",          0},
        {"GET_LAN_STATUS",              2},
        {"GET_LAN_ENABLED_STATUS",      0},
        {"GET_WIRELESS_STATUS",         3},
        {"GET_WIRELESS_ENABLED_STATUS", 1},
        {"GET_LAN_SPEED",               0},
        {"GET_3G_STATUS",               3},
        {"GET_BATTERY_COUNT",           0},
        {"GET_POWER_INFO",              11},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Logs are cleared per row, so the two log checks after the loop see only the last row.
        // That row is GET_POWER_INFO, which logs both its start and the length failure.
        ClearLogs();
        Answer answer = Get(c.name, c.capacity);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL);
        // A refused read must leave no partial data in the caller's buffer.
        EXPECT_TRUE(answer.bUntouched);
    }
    EXPECT_TRUE(PluginLogged("Get power information.\n"));
    EXPECT_TRUE(PluginLogged("Get power information failed for smaller length.\n"));
    // GET_BATTERY_INFO takes a bay index, so it is asked outside the table, with 36 bytes against
    // the 40 it fills on success.
    Answer battery = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(0), 36);
    EXPECT_EQ(battery.nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(battery.bUntouched);
}

TEST_F(DeviceRequestTest, SwitchesLeaveTheResultBufferAndItsLengthAsTheyWere) {
    // The capacities run from 1 to 40, above and below 4, so the rule is checked whatever room the
    // caller offers.
    struct Case {
        const char* name;
        std::int32_t param;
        std::uint32_t capacity;
    };
    // clang-format off
    const Case cases[] = {
        {"SET_LCD_BRIGHTNESS",  3, 4},
        {"SET_LCD_BRIGHTNESS",  5, 40},
        {"SET_LAN_STATUS",      1, 4},
        {"SET_WIRELESS_STATUS", 0, 8},
        {"SET_WIRELESS_STATUS", 1, 4},
        {"SET_LAN_SPEED",       3, 16},
        {"SET_3G_STATUS",       1, 4},
        {"SET_3G_STATUS",       0, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.param));
        Answer answer = Set(c.name, c.param, c.capacity);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_SUCCESS);
        // The reported length must still equal the offered capacity: a successful switch neither
        // shrinks nor zeroes it.
        EXPECT_EQ(answer.nResultLen, c.capacity);
        EXPECT_TRUE(answer.bUntouched);
    }
}

TEST_F(DeviceRequestTest, SwitchesNeedAParameter) {
    for (const char* szName : {"SET_LCD_BRIGHTNESS", "SET_LAN_STATUS", "SET_WIRELESS_STATUS",
                               "SET_LAN_SPEED", "SET_3G_STATUS", "GET_BATTERY_INFO"}) {
        SCOPED_TRACE(szName);
        // The two-byte parameter is shorter than the four-byte integer IntBytes makes, and 40
        // bytes of room rules out a capacity failure. So the short parameter alone causes the
        // failure. GET_BATTERY_INFO is in the list because its bay index is passed the same way.
        EXPECT_EQ(Handle(szName, m_sUser, {std::byte{1}, std::byte{0}}, 40).nStatus,
                  MIREL_OPERATION_FAIL);
    }
}

TEST_F(DeviceRequestTest, TheGraphicsPowerSavingIsNotSupported) {
    // Both directions answer not supported, yet each still logs that it was asked, as the log
    // checks below show.
    EXPECT_EQ(Get("GET_GLIMR_LEVEL").nStatus, MIREL_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(Set("SET_GLIMR_LEVEL", 1).nStatus, MIREL_OPERATION_NOT_SUPPORTED);
    EXPECT_TRUE(PluginLogged("Get GLIMR level.\n"));
    EXPECT_TRUE(PluginLogged("Set GLIMR level.\n"));
}

// --- backlight ----------------------------------------------------------------------------------

TEST_F(DeviceRequestTest, BacklightLevelsReachTheControllerWithinItsRange) {
    // The rows run in order. The out-of-range -1 is refused with no write and no event. 9 is
    // clamped to 7, the maximum that GET_MAX_LCD_BRIGHTNESS reports, and 2 passes unchanged. In
    // each accepted row the write and the event carry the level actually set, not the level asked
    // for.
    struct Case {
        int level;
        int status;
        std::vector<notebook::EcWrite> writes;
        Events events;
    };
    // clang-format off
    const Case cases[] = {
        {-1, MIREL_OPERATION_FAIL,    {},            {}},
        {9,  MIREL_OPERATION_SUCCESS, {{0xC0, 7, 7}}, {{"LCD_BRIGHTNESS_CHANGED", 7}}},
        {2,  MIREL_OPERATION_SUCCESS, {{0xC0, 2, 2}}, {{"LCD_BRIGHTNESS_CHANGED", 2}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Cleared per row so that each comparison sees only that row's write.
        ASSERT_TRUE(notebook::ClearEcWrites());
        HostRecorder events;
        EXPECT_EQ(Set("SET_LCD_BRIGHTNESS", c.level).nStatus, c.status);
        EXPECT_EQ(notebook::ReadEcWrites(), c.writes);
        EXPECT_EQ(HostRecorder::Taken(), c.events);
    }
    // The last accepted row left level 2, which is what reads back, while the log still shows the
    // requested 9 from before the clamp.
    Answer level = Get("GET_LCD_BRIGHTNESS");
    EXPECT_EQ(level.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(IntOf(level.result), 2);
    EXPECT_EQ(IntOf(Get("GET_MAX_LCD_BRIGHTNESS").result), 7);
    EXPECT_TRUE(PluginLogged("set LCD level 9 "));
    EXPECT_TRUE(PluginLogged("send LCD level change event to Mirel"));
}

// --- radios and the wired network ---------------------------------------------------------------

TEST_F(DeviceRequestTest, SwitchingARadioToTheStateItHasSendsNoEvent) {
    // On the fresh installation all three are already on, so asking for on changes nothing: no
    // event, no controller write. The plugin logs that the wireless and 3G states are unchanged.
    EXPECT_EQ(Set("SET_WIRELESS_STATUS", 1).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Set("SET_3G_STATUS", 1).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(Set("SET_LAN_STATUS", 1).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_TRUE(HostRecorder::Taken().empty());
    EXPECT_TRUE(notebook::ReadEcWrites().empty());
    EXPECT_TRUE(PluginLogged("WLAN power status isn't changed\n"));
    EXPECT_TRUE(PluginLogged("3G Status isn't changed"));
}

TEST_F(DeviceRequestTest, RadiosSwitchedOffAndOnAgainReportTheStateReadBack) {
    // The rows alternate off then on for each radio, so every row is a real change; each raises
    // one event with the new value, and the value reads back. For example, SET_WIRELESS_STATUS 0
    // gives WLAN_CHANGED 0 and a later GET_WIRELESS_STATUS of 0.
    struct Case {
        const char* set;
        const char* get;
        int value;
        const char* event;
    };
    // clang-format off
    const Case cases[] = {
        {"SET_WIRELESS_STATUS", "GET_WIRELESS_STATUS", 0, "WLAN_CHANGED"},
        {"SET_WIRELESS_STATUS", "GET_WIRELESS_STATUS", 1, "WLAN_CHANGED"},
        {"SET_3G_STATUS",       "GET_3G_STATUS",       0, "3G_CHANGED"},
        {"SET_3G_STATUS",       "GET_3G_STATUS",       1, "3G_CHANGED"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.value));
        HostRecorder events;
        EXPECT_EQ(Set(c.set, c.value).nStatus, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(HostRecorder::Taken(), (Events{{c.event, c.value}}));
        EXPECT_EQ(IntOf(Get(c.get).result), c.value);
    }
    // Read after the wireless rows ended on 1.
    Answer enabled = Get("GET_WIRELESS_ENABLED_STATUS");
    EXPECT_EQ(enabled.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(IntOf(enabled.result), 1) << "switched on, the radio's adapter is enabled again";
    EXPECT_TRUE(PluginLogged("enter Set WLAN 0.\n"));
    EXPECT_TRUE(PluginLogged("Get WLAN status 1.\n"));
}

TEST_F(DeviceRequestTest, A3GSwitchOnANotebookWithoutAModemFails) {
    // With the modem marked as not fitted in the controller, both values fail before any write.
    // The status read then reports 2 instead of 0 or 1.
    ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcModem, {.fitted = false}));
    EXPECT_EQ(Set("SET_3G_STATUS", 0).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(Set("SET_3G_STATUS", 1).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(notebook::ReadEcWrites().empty());
    EXPECT_EQ(IntOf(Get("GET_3G_STATUS").result), 2) << "no such device";
    EXPECT_TRUE(HostRecorder::Taken().empty());
}

TEST_F(DeviceRequestTest, TheWiredNetworkIsSwitchedOnButNeverOff) {
    // Only 1 is accepted for the wired switch: 0 is answered as not supported, while 2 fails here
    // just as it does for the wireless switch.
    EXPECT_EQ(Set("SET_LAN_STATUS", 0).nStatus, MIREL_OPERATION_NOT_SUPPORTED);
    EXPECT_EQ(Set("SET_LAN_STATUS", 2).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_EQ(Set("SET_WIRELESS_STATUS", 2).nStatus, MIREL_OPERATION_FAIL);
    // The wired item is turned off in the controller directly, without any request. The status
    // then reads 0, and the enabled query fails outright instead of returning 0.
    ASSERT_TRUE(notebook::ChangeEcItem(notebook::kEcWired, {.value = 0}));
    EXPECT_EQ(Get("GET_LAN_STATUS").nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(IntOf(Get("GET_LAN_STATUS").result), 0);
    EXPECT_EQ(Get("GET_LAN_ENABLED_STATUS").nStatus, MIREL_OPERATION_FAIL)
        << "the adapter is off the bus";
    // Switching it back on through the plugin raises one LAN_CHANGED event with 1, and the enabled
    // query succeeds again.
    EXPECT_EQ(Set("SET_LAN_STATUS", 1).nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(HostRecorder::Taken(), (Events{{"LAN_CHANGED", 1}}));
    EXPECT_EQ(IntOf(Get("GET_LAN_ENABLED_STATUS").result), 1);
    EXPECT_TRUE(PluginLogged("Set LAN status.\n"));
}

TEST_F(DeviceRequestTest, WiredSpeedCodesMapToTheAdaptersValues) {
    // Each row pairs a request code with the value the adapter agent stores; the event carries the
    // agent's value, and GET_LAN_SPEED maps it back. For example, code 2 is stored as 4, the event
    // is LAN_CHANGED 4 and the read returns 2. Code 4 maps to 1, not to 6.
    struct Case {
        int code;
        int agentValue;
    };
    // clang-format off
    const Case cases[] = {
        {0, 2},
        {1, 3},
        {2, 4},
        {3, 5},
        {4, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        HostRecorder events;
        EXPECT_EQ(Set("SET_LAN_SPEED", c.code).nStatus, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(HostRecorder::Taken(), (Events{{"LAN_CHANGED", c.agentValue}}));
        // A fresh agent, initialized for each row, reads back what the plugin stored.
        CLanAgent lan;
        lan.Initialize();
        EXPECT_EQ(lan.GetLanSpeed(), c.agentValue);
        Answer speed = Get("GET_LAN_SPEED");
        EXPECT_EQ(speed.nStatus, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(IntOf(speed.result), c.code);
    }
    // Codes outside 0 to 4 fail.
    for (int nCode : {-1, 5})
        EXPECT_EQ(Set("SET_LAN_SPEED", nCode).nStatus, MIREL_OPERATION_FAIL);
    CLanAgent lan;
    lan.Initialize();
    // Setting the agent to 0 directly leaves a value that no code maps to, so GET_LAN_SPEED fails.
    ASSERT_EQ(lan.SetLanSpeed(0), 0);
    EXPECT_EQ(Get("GET_LAN_SPEED").nStatus, MIREL_OPERATION_FAIL) << "automatic has no code";
}

TEST_F(DeviceRequestTest, ASpeedSetTwiceIsReportedBothTimes) {
    // Unlike the radio switches, the speed raises its event even when the value is unchanged: both
    // rounds report LAN_CHANGED 2 for code 0.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        HostRecorder events;
        EXPECT_EQ(Set("SET_LAN_SPEED", 0).nStatus, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(HostRecorder::Taken(), (Events{{"LAN_CHANGED", 2}}));
    }
    EXPECT_TRUE(PluginLogged("send LAN Speed change event to Mirel"));
}

// --- the device variables of the schemes -------------------------------------------------------

TEST_F(DeviceRequestTest, TheDeviceVariablesOfASchemeAreCheckedAgainstTheirOptions) {
    // The scheme requests here run as a separate administrator account, and the active scheme's
    // index must be non-negative.
    std::string sAdmin = AddUser(L"root", true, platform::AccountKind::Administrator);
    int nActive = IntOf(Handle("GET_ACTIVE_SCHEME", sAdmin, {}, 4).result);
    ASSERT_GE(nActive, 0);
    // Device variables take 0 or 1, and 2 and -1 are refused. Both USB port 0 and port 11 are
    // accepted.
    struct Case {
        const char* name;
        int value;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {"BTStatus",         1, MIREL_OPERATION_SUCCESS},
        {"HD Audio",         0, MIREL_OPERATION_SUCCESS},
        {"Thermal Throttle", 1, MIREL_OPERATION_SUCCESS},
        {"USBPort 0",        0, MIREL_OPERATION_SUCCESS},
        {"USBPort 11",       0, MIREL_OPERATION_SUCCESS},
        {"BTStatus",         2, MIREL_OPERATION_FAIL},
        {"USBPort 3",        -1, MIREL_OPERATION_FAIL},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        Answer edit =
            Handle("EDIT_SCHEME", sAdmin, BytesOf(Variable(nActive, 0, c.name, c.value)), 4);
        EXPECT_EQ(edit.nStatus, c.status);
        // A refused edit has nothing to read back, so only the accepted rows are queried.
        if (c.status != MIREL_OPERATION_SUCCESS)
            continue;
        Answer query = Handle("QUERY_SCHEME", sAdmin, BytesOf(Variable(nActive, 0, c.name)), 4);
        EXPECT_EQ(query.nStatus, MIREL_OPERATION_SUCCESS);
        EXPECT_EQ(IntOf(query.result), c.value);
    }
}

// --- batteries and the power state --------------------------------------------------------------

TEST_F(DeviceRequestTest, TheBatteryCountFollowsTheBays) {
    // The fresh notebook has one battery. Fitting bay 2 raises the count to 2, and emptying bays 1
    // and 2 brings it to 0.
    EXPECT_EQ(IntOf(Get("GET_BATTERY_COUNT").result), 1);
    SetBattery(2, true, 40);
    EXPECT_EQ(IntOf(Get("GET_BATTERY_COUNT").result), 2);
    SetBattery(1, false, std::nullopt);
    SetBattery(2, false, std::nullopt);
    EXPECT_EQ(IntOf(Get("GET_BATTERY_COUNT").result), 0);
    EXPECT_TRUE(PluginLogged("Get battery count 0.\n"));
}

TEST_F(DeviceRequestTest, ADesktopWithoutBatteriesIsOnMainsPower) {
    // With bay 1 emptied no battery remains, so the machine runs as a desktop.
    SetBattery(1, false, std::nullopt);
    Answer power = Get("GET_POWER_INFO", 12);
    ASSERT_EQ(power.nStatus, MIREL_OPERATION_SUCCESS);
    auto info = RecordOf<PM_Power_Info_Data>(power.result);
    // State 1 with -1 for both percent and seconds marks mains power without battery figures, and
    // the record for bay index 0 gives the same three values.
    EXPECT_EQ(info.state, 1);
    EXPECT_EQ(info.percent, -1);
    EXPECT_EQ(info.seconds, -1);
    Answer battery = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(0), 40);
    ASSERT_EQ(battery.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(battery.nResultLen, 40u);
    auto record = RecordOf<PM_Battery_Info_Data>(battery.result);
    EXPECT_EQ(record.state, 1);
    EXPECT_EQ(record.percent, -1);
    EXPECT_EQ(record.seconds, -1);
    // Every byte from offset 12 to the end of the 40-byte record is zero here. A bay index past
    // the fitted ones, tested below, still carries the controller's words.
    for (std::size_t i = 12; i < 40; i++)
        EXPECT_EQ(battery.result[i], std::byte{0}) << i;
    EXPECT_TRUE(PluginLogged("Get Power status=1, Percent=-1, Time=-1\n"));
}

TEST_F(DeviceRequestTest, PowerStatesOfTheNotebook) {
    // The power state tells charging (4) from full (1) on mains and gives 2 on battery. The
    // battery record only tells mains (1) from battery (2). Both records agree on percent and
    // seconds.
    struct Case {
        const char* what;
        bool ac;
        unsigned percent;
        int powerState;
        int batteryState;
    };
    // clang-format off
    const Case cases[] = {
        {"charging on mains power", true,  50,  4, 1},
        {"full on mains power",     true,  100, 1, 1},
        {"on battery",              false, 80,  2, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(notebook::SetAcOnline(c.ac));
        SetBattery(1, true, c.percent);
        auto power = RecordOf<PM_Power_Info_Data>(Get("GET_POWER_INFO", 12).result);
        EXPECT_EQ(power.state, c.powerState);
        EXPECT_EQ(power.percent, static_cast<int>(c.percent));
        Answer battery = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(0), 40);
        ASSERT_EQ(battery.nStatus, MIREL_OPERATION_SUCCESS);
        auto record = RecordOf<PM_Battery_Info_Data>(battery.result);
        EXPECT_EQ(record.state, c.batteryState);
        EXPECT_EQ(record.percent, static_cast<int>(c.percent));
        EXPECT_EQ(record.seconds, power.seconds);
    }
}

TEST_F(DeviceRequestTest, BatteryInformationCarriesTheDriversAndTheControllersFields) {
    // Running on battery. The 64-byte buffer offers more room than needed, yet only 40 bytes are
    // reported, and the bytes past them stay as they were.
    ASSERT_TRUE(notebook::SetAcOnline(false));
    Answer battery = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(0), 64);
    ASSERT_EQ(battery.nStatus, MIREL_OPERATION_SUCCESS);
    ASSERT_EQ(battery.nResultLen, 40u);
    EXPECT_TRUE(battery.bBeyondCapacityIntact);
    auto record = RecordOf<PM_Battery_Info_Data>(battery.result);
    EXPECT_EQ(record.DesignedCapacity, 28800u);
    EXPECT_EQ(record.FullChargedCapacity, 27360u);
    EXPECT_EQ(std::string(record.Chemistry, 4), "LION");
    EXPECT_EQ(battery.result[20], std::byte{0});
    EXPECT_EQ(battery.result[27], std::byte{0});
    // Each controller word is built from a pair of rows, high byte first, in the order rows 2-3,
    // 0-1 and 4-5. Word 2 is rows[4] times 256 plus rows[5], which for the factory battery comes
    // to 2982.
    auto rows = notebook::EcBatteryRows(15);
    EXPECT_EQ(record.ecWord[0], (rows[2] << 8) | rows[3]);
    EXPECT_EQ(record.ecWord[1], (rows[0] << 8) | rows[1]);
    EXPECT_EQ(record.ecWord[2], (rows[4] << 8) | rows[5]);
    EXPECT_EQ(record.ecWord[2], 2982u) << "the factory battery's temperature";
}

TEST_F(DeviceRequestTest, ASecondBatteryHasNoPercent) {
    // Bay 2 is filled with 40 percent, yet the record for index 1 still reports a percent of 0.
    SetBattery(2, true, 40);
    Answer second = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(1), 40);
    ASSERT_EQ(second.nStatus, MIREL_OPERATION_SUCCESS);
    EXPECT_EQ(RecordOf<PM_Battery_Info_Data>(second.result).percent, 0);
}

TEST_F(DeviceRequestTest, ABatteryPastTheFittedOnesHasAnEmptyRecordAndANegativeOneNone) {
    // With one battery fitted, indices 1, 5 and 99 all lie past it and succeed with a zeroed
    // record on mains and on battery alike. Negative indices fail and leave the buffer untouched.
    struct Case {
        bool ac;
        int battery;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {false, 1,  MIREL_OPERATION_SUCCESS},
        {false, 5,  MIREL_OPERATION_SUCCESS},
        {true,  99, MIREL_OPERATION_SUCCESS},
        {false, -1, MIREL_OPERATION_FAIL},
        {true,  -7, MIREL_OPERATION_FAIL},
    };
    // clang-format on
    auto rows = notebook::EcBatteryRows(15);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.battery) + (c.ac ? " on mains power" : " on battery"));
        ASSERT_TRUE(notebook::SetAcOnline(c.ac));
        Answer past = Handle("GET_BATTERY_INFO", m_sUser, IntBytes(c.battery), 40);
        EXPECT_EQ(past.nStatus, c.status);
        if (c.status != MIREL_OPERATION_SUCCESS) {
            EXPECT_TRUE(past.bUntouched);
            continue;
        }
        ASSERT_EQ(past.nResultLen, 40u);
        auto record = RecordOf<PM_Battery_Info_Data>(past.result);
        EXPECT_EQ(record.state, 0);
        EXPECT_EQ(record.percent, 0);
        EXPECT_EQ(record.seconds, 0);
        // Bytes 12 to 27 are zero, while the controller words that follow are still filled.
        for (std::size_t i = 12; i < 28; i++)
            EXPECT_EQ(past.result[i], std::byte{0}) << i;
        // The controller's words are the machine's, not the bay's.
        EXPECT_EQ(record.ecWord[2], (rows[4] << 8) | rows[5]);
    }
}

TEST_F(DeviceRequestTest, WithoutTheDriverTheControllerRequestsFail) {
    // Without the driver, every controller read fails and leaves the buffer untouched. Setting the
    // backlight fails with a logged setup error, and battery information, which carries controller
    // words, fails too.
    ASSERT_TRUE(notebook::SetDriverPresent(false));
    for (const char* szName : {"GET_MAX_LCD_BRIGHTNESS", "GET_LCD_BRIGHTNESS", "GET_LAN_STATUS",
                               "GET_WIRELESS_STATUS", "GET_3G_STATUS"}) {
        SCOPED_TRACE(szName);
        Answer answer = Get(szName);
        EXPECT_EQ(answer.nStatus, MIREL_OPERATION_FAIL);
        EXPECT_TRUE(answer.bUntouched);
    }
    EXPECT_EQ(Set("SET_LCD_BRIGHTNESS", 3).nStatus, MIREL_OPERATION_FAIL);
    EXPECT_TRUE(PluginLogged("set brightness level, ec setup failed"));
    EXPECT_EQ(Handle("GET_BATTERY_INFO", m_sUser, IntBytes(0), 40).nStatus, MIREL_OPERATION_FAIL);
    // The batteries do not need the driver.
    EXPECT_EQ(Get("GET_POWER_INFO", 12).nStatus, MIREL_OPERATION_SUCCESS);
    // None of the failed requests raised an event.
    EXPECT_TRUE(HostRecorder::Taken().empty());
}

}  // namespace
