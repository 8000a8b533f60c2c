// CLanAgent on the notebook's presets: the link speed in the driver keys, the adapters' enabled
// state, the restart and the log lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AgentTestSupport.h"
#include "LanAgent.h"
#include "device_problems.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "test_labels.h"

// Checks CLanAgent against the notebook machine's presets. SetLanSpeed writes a speed into the
// driver key of every wired adapter, and GetLanSpeed reads it back from the first wired adapter.
// SetLANConnectStatus and SetWLANConnectStatus change the adapters' device state, and
// ApplySettings restarts the wired adapter. Each test picks a preset with SwitchTo, may change a
// driver value or the running account, calls the agent, and then inspects driver values, device
// problems and the log. A test that changes the account returns to the service account before it
// reads the driver keys back.
PAVREL_SUITE_LABELS(LanAgentTest, unit);

namespace {

using platform::testing::DeviceProblem;
using ::testing::HasSubstr;

// Every test starts with an agent that has already run Initialize, so the lines Initialize logs
// are in Log() before the test body runs.
class LanAgentTest : public AgentMachineTest {
  protected:
    void SetUp() override {
        AgentMachineTest::SetUp();
        m_agent.Initialize();
    }
    CLanAgent m_agent;
};

TEST_F(LanAgentTest, InitializeLogsTheWirelessTexts) {
    // These lines come from the Initialize call in SetUp. This test itself calls nothing that
    // could log them.
    EXPECT_THAT(Log(), HasSubstr("Initialize LanAgent\r\nwlan driver desc1 is Wireless\r\n"
                                 "wlan driver desc2 is Wifi\r\n"));
    EXPECT_EQ(m_agent.GetVersion(), 1000u);
    EXPECT_EQ(m_agent.CheckSupportStatus(), 0u);
    EXPECT_EQ(m_agent.GetEblLevel(), 0);
    // SetEblLevel answers 0 here rather than echoing the level it was given.
    EXPECT_EQ(m_agent.SetEblLevel(3), 0);
}

// Traced from the cases: the speed-duplex preset stores speed 5 as 6 and speed 4 as 4. The
// notebook preset writes 3 to DuplexMode and leaves *SpeedDuplex at its preset 0. The jmicron
// preset stores 5 unchanged under *SpeedDuplex.
TEST_F(LanAgentTest, SpeedsAreWrittenWhereEachAdapterKeepsThem) {
    struct Case {
        const wchar_t* preset;
        int speed;
        const wchar_t* duplexMode;   // of driver key 0000 afterwards
        const wchar_t* speedDuplex;  // of driver key 0000 afterwards
    };
    // clang-format off
    const Case cases[] = {
        {L"speed-duplex", 5, L"<missing>", L"6"},  // only "*SpeedDuplex": through the table
        {L"speed-duplex", 4, L"<missing>", L"4"},
        {L"notebook", 3, L"3", L"0"},              // "DuplexMode" first, "*SpeedDuplex" left alone
        {L"jmicron", 5, L"<missing>", L"5"},       // "*SpeedDuplex" as the speed value name: raw
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.preset) + " " + std::to_string(c.speed));
        SwitchTo(c.preset);
        // A fresh agent per case, initialised after SwitchTo, so it works on that case's preset
        // and not on the fixture's.
        CLanAgent agent;
        agent.Initialize();
        EXPECT_EQ(agent.SetLanSpeed(c.speed), c.speed);
        EXPECT_EQ(DriverValue(L"0000", L"DuplexMode"), c.duplexMode);
        EXPECT_EQ(DriverValue(L"0000", L"*SpeedDuplex"), c.speedDuplex);
        // The value is read back through a second agent, so the round trip goes through the driver
        // keys and not through anything the writing agent kept.
        CLanAgent reader;
        reader.Initialize();
        EXPECT_EQ(reader.GetLanSpeed(), c.speed);
    }
    // The log builds up over all cases. The read line with 5 comes from the cases that set speed
    // 5.
    EXPECT_THAT(Log(), HasSubstr("Set the registry value successfully\r\n"));
    EXPECT_THAT(Log(), HasSubstr("get the registry value successfully 5\r\n"));
}

TEST_F(LanAgentTest, BothWiredAdaptersAreWrittenAndTheFirstIsRead) {
    SwitchTo(L"two-wired");
    // Both wired adapters, 0000 and 0002, get the speed. Adapter 0001 is wireless and is skipped.
    EXPECT_EQ(m_agent.SetLanSpeed(2), 2);
    EXPECT_EQ(DriverValue(L"0000", L"DuplexMode"), L"2");
    EXPECT_EQ(DriverValue(L"0001", L"DuplexMode"), L"<missing>");  // the wireless adapter
    EXPECT_EQ(DriverValue(L"0002", L"DuplexMode"), L"2");
    // Changing only the third key does not change what is read, because the read comes from the
    // first wired adapter, 0000.
    SetDriverValue(L"0002", L"DuplexMode", L"4");
    EXPECT_EQ(m_agent.GetLanSpeed(), 2);
}

TEST_F(LanAgentTest, SpeedsOutOfRangeTouchNothing) {
    // These values lie just outside the accepted speeds on either side. Each answers -1, logs the
    // invalid-input line, and leaves both values at the preset's 0.
    for (int speed : {-1, 6}) {
        SCOPED_TRACE(speed);
        ClearLog();
        EXPECT_EQ(m_agent.SetLanSpeed(speed), -1);
        EXPECT_THAT(Log(), HasSubstr("The input value is invalid.\r\n"));
        EXPECT_EQ(DriverValue(L"0000", L"DuplexMode"), L"0");
        EXPECT_EQ(DriverValue(L"0000", L"*SpeedDuplex"), L"0");
    }
}

// Both failures look the same to the caller: the answer is -1 and the log says the hardware cannot
// be found.
TEST_F(LanAgentTest, AdaptersThatCannotBeFoundOrWrittenGiveMinusOne) {
    struct Case {
        const char* what;
        const wchar_t* account;
        const wchar_t* driverDesc;  // written into driver key 0000 first
    };
    // clang-format off
    const Case cases[] = {
        {"the wired texts compare with case", nullptr, L"REALTEK RTL8101E Family PCI-E Fast Ethernet NIC"},
        {"a limited account cannot open the driver keys for writing", kPupil, nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchTo(L"notebook");
        // The description is written in capitals, so it no longer matches the wired texts and no
        // wired adapter is found.
        if (c.driverDesc)
            SetDriverValue(L"0000", L"DriverDesc", c.driverDesc);
        if (c.account) {
            ASSERT_TRUE(platform::RunAsAccount(c.account));
        }
        ClearLog();
        EXPECT_EQ(m_agent.SetLanSpeed(1), -1);
        EXPECT_THAT(Log(), HasSubstr("Cannot find the hardware.\r\n"));
        // The test returns to the service account before checking, so the read of DuplexMode is
        // not refused. The value still shows the preset's 0.
        ASSERT_TRUE(platform::RunAsServiceAccount());
        EXPECT_EQ(DriverValue(L"0000", L"DuplexMode"), L"0");
    }
}

TEST_F(LanAgentTest, AStoredSpeedTheTableLacksReadsAsMinusOne) {
    // Speed 4 stores 4 and speed 5 stores 6, so a stored 5 maps to no speed and reads as -1.
    SwitchTo(L"speed-duplex");
    SetDriverValue(L"0000", L"*SpeedDuplex", L"5");
    EXPECT_EQ(m_agent.GetLanSpeed(), -1);
}

// The steps run in order on one agent, and each step depends on the state the one before it left.
// A real change answers 1; a change to the state the adapter already has answers -1 and logs the
// condition that was not met. Changing one adapter leaves the other adapter's status as it was.
TEST_F(LanAgentTest, ConnectStatusFollowsTheAdaptersState) {
    struct Step {
        const char* what;
        int (CLanAgent::*change)(int);
        int enable;
        int answer;
        const char* logged;
        int wired;     // GetLANConnectStatus afterwards
        int wireless;  // GetWLANConnectStatus afterwards
    };
    // clang-format off
    const Step steps[] = {
        {"enable an enabled adapter", &CLanAgent::SetLANConnectStatus, 1, -1, "!((Status & DN_HAS_PROBLEM) && (CM_PROB_DISABLED == Problem))", 1, 1},
        {"disable", &CLanAgent::SetLANConnectStatus, 0, 1, "", 0, 1},
        {"disable a disabled adapter", &CLanAgent::SetLANConnectStatus, 0, -1, "(Status & DN_HAS_PROBLEM) && (CM_PROB_DISABLED == Problem)", 0, 1},
        {"enable", &CLanAgent::SetLANConnectStatus, 1, 1, "", 1, 1},
        {"disable the wireless adapter", &CLanAgent::SetWLANConnectStatus, 0, 1, "", 1, 0},
        {"enable it again", &CLanAgent::SetWLANConnectStatus, 1, 1, "", 1, 1},
    };
    // clang-format on
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ClearLog();
        EXPECT_EQ((m_agent.*step.change)(step.enable), step.answer);
        // A step with an empty expected line checks nothing in the log, because HasSubstr("")
        // matches any string.
        EXPECT_THAT(Log(), HasSubstr(step.logged));
        EXPECT_EQ(m_agent.GetLANConnectStatus(), step.wired);
        EXPECT_EQ(m_agent.GetWLANConnectStatus(), step.wireless);
    }
}

TEST_F(LanAgentTest, TheWiredAndTheWirelessStatusLinesDiffer) {
    EXPECT_EQ(m_agent.GetLANConnectStatus(), 1);
    EXPECT_EQ(m_agent.GetWLANConnectStatus(), 1);
    // 8202 and 0x200a are the same number: the wired line prints it in decimal and the wireless
    // line prints it in hex.
    EXPECT_THAT(Log(), HasSubstr("GetLANConnectStatus: Status=8202, Problem=0!\r\n"));
    EXPECT_THAT(Log(), HasSubstr("GetWLANConnectStatus: Status=0x200a, Problem=0x0!\r\n"));
}

TEST_F(LanAgentTest, AHardwareDisabledWirelessAdapterIsNeitherEnabledNorDisabled) {
    // In this preset the wireless adapter carries problem 0x1d, which is 29 in decimal.
    SwitchTo(L"wireless-off");
    EXPECT_EQ(m_agent.GetWLANConnectStatus(), -1);
    EXPECT_THAT(Log(), HasSubstr("GetWLANConnectStatus: Status=0x2400, Problem=0x1d!\r\n"));
    EXPECT_EQ(m_agent.SetWLANConnectStatus(1), -1);
    // Both enabling and disabling are refused with the logged condition, so the adapter's problem
    // stays at 29.
    EXPECT_EQ(m_agent.SetWLANConnectStatus(0), -1);
    EXPECT_THAT(
        Log(), HasSubstr("!((Status & DN_DISABLEABLE) && (CM_PROB_HARDWARE_DISABLED != Problem))"));
    EXPECT_EQ(DeviceProblem(kWirelessId), 29);
}

// In every case the wired adapter ends with problem 0, so nothing was disabled.
TEST_F(LanAgentTest, StateChangesThatCannotBeCarriedOutAnswerMinusOne) {
    struct Case {
        const char* what;
        const wchar_t* account;
        const wchar_t* refusedScopes;
        const char* logged;
    };
    // clang-format off
    const Case cases[] = {
        {"a limited account", kPupil, L"", "SetupDiChangeState failed for last error 5."},
        {"the configuration-specific parameters refused", nullptr, L"configspecific", "SetupDiSetClassInstallParams_DICS_FLAG_CONFIGSPECIFIC failed for last error 1004"},
        {"the global parameters refused", nullptr, L"global", "SetupDiSetClassInstallParams_DICS_FLAG_GLOBAL failed for last error 1004"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty value refuses no scope, so the limited-account case fails later, at
        // SetupDiChangeState.
        ASSERT_TRUE(
            platform::Machine::Current()->SetSetting("device_refused_scopes", c.refusedScopes));
        if (c.account) {
            ASSERT_TRUE(platform::RunAsAccount(c.account));
        }
        ClearLog();
        EXPECT_EQ(m_agent.SetLANConnectStatus(0), -1);
        EXPECT_THAT(Log(), HasSubstr(c.logged));
        // The test returns to the service account before reading the device problem, and before
        // the next case in the loop.
        ASSERT_TRUE(platform::RunAsServiceAccount());
        EXPECT_EQ(DeviceProblem(kWiredId), 0);
    }
}

// The restart count is cumulative across the cases. It is still 1 after the limited account's
// call, so that call restarted nothing, yet ApplySettings still answered 1.
TEST_F(LanAgentTest, ApplySettingsRestartsTheWiredAdapterAndAnswersOneEvenWhenThatFails) {
    struct Case {
        const wchar_t* account;
        unsigned restarts;  // in all, afterwards
        bool logged;
    };
    const Case cases[] = {{kAdmin, 1, true}, {kPupil, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.account));
        ASSERT_TRUE(platform::RunAsAccount(c.account));
        ClearLog();
        EXPECT_EQ(m_agent.ApplySettings(), 1);
        EXPECT_EQ(Log().find("Setup the lan speed successfully!") != std::string::npos, c.logged);
        auto devices = platform::notebook::ReadDevices();
        ASSERT_TRUE(devices);
        for (const auto& device : *devices) {
            if (device.instanceId == kWiredId) {
                EXPECT_EQ(device.restarts, c.restarts);
            }
        }
    }
}

TEST_F(LanAgentTest, CopiesAreMemberWise) {
    // A copy keeps the speed value name the original chose. After the jmicron preset switched it
    // to *SpeedDuplex, writing 2 on the notebook preset goes unmapped into *SpeedDuplex.
    // DuplexMode stays 0, although a fresh agent on that preset would write DuplexMode.
    SwitchTo(L"jmicron");
    EXPECT_EQ(m_agent.SetLanSpeed(5), 5);  // switches the speed value name to "*SpeedDuplex"
    SwitchTo(L"notebook");
    CLanAgent copy(m_agent);
    EXPECT_EQ(copy.SetLanSpeed(2), 2);
    // The copy kept "*SpeedDuplex" as its speed value name.
    EXPECT_EQ(DriverValue(L"0000", L"*SpeedDuplex"), L"2");
    EXPECT_EQ(DriverValue(L"0000", L"DuplexMode"), L"0");
}

}  // namespace
