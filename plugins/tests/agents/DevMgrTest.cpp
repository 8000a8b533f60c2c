// CDevMgr on the installed configuration: collecting devices, reading them by index, state
// changes here and through the real scheme service, and the search by description.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "AgentTestSupport.h"
#include "DevMgr.h"
#include "device_problems.h"
#include "platform/text.h"
#include "scheme_service_process.h"
#include "test_labels.h"

// Builds a CDevMgr on AgentMachineTest's installed configuration, sets PavlibCfg.ini values
// through SetConfig, then checks the agent's answers, the devices' problem codes read back with
// DeviceProblem, and the log. Setup must run before the queries by index, while DrvDescToInstID,
// ExecStateChange and ExecStateChange2 are used without it. DmOptions decides whether a change by
// index runs in this process, where it needs an administrator, or goes to a running scheme
// service. The process-labelled tests start that service as its own process.
PAVREL_SUITE_LABELS(DevMgrTest, unit);
// Labelled process as well, because these two start the scheme service as a separate process.
PAVREL_TEST_LABELS(DevMgrTest, RemoteChangesGoThroughTheSchemeService, process);
PAVREL_TEST_LABELS(DevMgrTest, AUserProcessCannotReachTheSchemeService, process);

namespace {

using platform::testing::DeviceProblem;
using schemesvc::testing::SchemeServiceProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// The agent with its settings in reach of the tests.
class CTestDevMgr : public CDevMgr {
  public:
    // Read back so tests can check what Setup took from the configuration.
    platform::DWORD Timeout() const { return m_dwTimeout; }
    platform::DWORD Options() const { return m_dwOptions; }
};

class DevMgrTest : public AgentMachineTest {
  protected:
    // Changes by index run here unless a test says otherwise.
    void SetUp() override {
        AgentMachineTest::SetUp();
        // Set before every test. A test that wants the default or remote path overrides it, and
        // passing null to SetConfig removes the key.
        SetConfig(L"PavlibDevMgr", L"DmOptions", L"0");
    }
};

// Turns GetDesc's nonzero answer into the marker "<failed>" so an index past the end compares as
// text; the size is passed in bytes.
std::wstring Desc(CDevMgr& manager, platform::DWORD index) {
    wchar_t text[260] = {};
    if (manager.GetDesc(index, text, platform::WideBytes(text)) != 0)
        return L"<failed>";
    return text;
}

TEST_F(DevMgrTest, SetupCollectsTheConfiguredClassesOnce) {
    CTestDevMgr manager;
    ASSERT_EQ(manager.Setup(), 0);
    // The two configured class GUIDs give three devices; index 3 is past the end, so Desc answers
    // "<failed>".
    EXPECT_EQ(manager.GetDeviceCount(), 3);
    EXPECT_EQ(manager.Timeout(), 10000u);
    EXPECT_EQ(Desc(manager, 0), L"Realtek RTL8101E Family PCI-E Fast Ethernet NIC (NDIS 6.0)");
    EXPECT_EQ(Desc(manager, 1), L"Atheros AR5007EG Wireless Network Adapter");
    EXPECT_EQ(Desc(manager, 2), L"HUAWEI Mobile Connect - 3G Modem");
    EXPECT_EQ(Desc(manager, 3), L"<failed>");

    wchar_t text[260] = {};
    EXPECT_EQ(manager.GetName(2, text, platform::WideBytes(text)), 0);
    EXPECT_STREQ(text, L"HUAWEI Mobile Connect - 3G Modem #2");
    // Device 0 has a description but GetName fails for it, while device 2's name carries a "#2"
    // suffix.
    EXPECT_EQ(manager.GetName(0, text, platform::WideBytes(text)), platform::E_FAIL);
    // GetInstID is passed 260, the array's length in elements, not WideBytes; a size of 10 is too
    // short for the wired adapter's id.
    EXPECT_EQ(manager.GetInstID(0, text, 260), 0);
    EXPECT_STREQ(text, kWiredId);
    EXPECT_EQ(manager.GetInstID(0, text, 10), platform::E_FAIL);
    platform::DWORD status = 0;
    // Preset to 7 so the check for 0 proves GetDeviceStatus wrote it.
    platform::DWORD problem = 7;
    EXPECT_EQ(manager.GetDeviceStatus(1, &status, &problem), 0);
    EXPECT_EQ(status, platform::DN_DRIVER_LOADED | platform::DN_STARTED | platform::DN_DISABLEABLE);
    EXPECT_EQ(problem, 0u);
    EXPECT_EQ(manager.GetDeviceStatus(3, &status, &problem), platform::E_FAIL);

    // A second Setup without Cleanup answers 1, logs the fact and keeps the three devices. After
    // Cleanup the count is 0, and the next Setup collects afresh.
    EXPECT_EQ(manager.Setup(), 1);
    EXPECT_THAT(Log(), HasSubstr("Setup has been invoked.\r\n"));
    EXPECT_EQ(manager.GetDeviceCount(), 3);
    EXPECT_EQ(manager.Cleanup(), 0);
    EXPECT_EQ(manager.GetDeviceCount(), 0);
    EXPECT_EQ(manager.Setup(), 0);
    EXPECT_EQ(manager.GetDeviceCount(), 3);
    EXPECT_EQ(manager.GetVersion(), 1000u);
    EXPECT_EQ(manager.ForceRefresh(), 0);
}

TEST_F(DevMgrTest, TheConfigurationDecidesWhatIsCollectedAndHow) {
    struct Case {
        const char* what;
        const wchar_t* timeout;  // null: the key is missing
        const wchar_t* options;
        const wchar_t* guid0;
        const wchar_t* guid1;
        long setup;
        long count;
        platform::DWORD expectedTimeout;
        platform::DWORD expectedOptions;
        const char* logged;
    };
    // clang-format off
    const Case cases[] = {
        {"no device manager settings", nullptr, nullptr, L"{4D36E972-E325-11CE-BFC1-08002BE10318}", L"{4D36E96D-E325-11CE-BFC1-08002BE10318}", 0, 3, 100000, 1, ""},
        {"an empty GUID1", L"500", L"0", L"{4D36E972-E325-11CE-BFC1-08002BE10318}", L"", platform::E_FAIL, 2, 500, 0, ""},
        {"a GUID0 that does not parse", L"500", L"0", L"{4D36E972-E325}", L"{4D36E96D-E325-11CE-BFC1-08002BE10318}", 0, 1, 500, 0, "GUID0 is not a GUID: {4D36E972-E325}\r\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Each case writes all four keys, so no value carries over from the case before. With no
        // TimeoutMS or DmOptions the defaults are 100000 and 1. An empty GUID1 fails Setup, yet
        // the two GUID0 devices stay collected. A GUID0 that does not parse is logged and skipped,
        // leaving GUID1's single device.
        SCOPED_TRACE(c.what);
        SetConfig(L"PavlibDevMgr", L"TimeoutMS", c.timeout);
        SetConfig(L"PavlibDevMgr", L"DmOptions", c.options);
        SetConfig(L"DevGUIDs", L"GUID0", c.guid0);
        SetConfig(L"DevGUIDs", L"GUID1", c.guid1);
        ClearLog();
        CTestDevMgr manager;
        EXPECT_EQ(manager.Setup(), c.setup);
        EXPECT_EQ(manager.GetDeviceCount(), c.count);
        EXPECT_EQ(manager.Timeout(), c.expectedTimeout);
        EXPECT_EQ(manager.Options(), c.expectedOptions);
        // An empty expectation matches any log, so the first two cases check no text.
        EXPECT_THAT(Log(), HasSubstr(c.logged));
    }
}

TEST_F(DevMgrTest, AMissingConfigurationFileFailsSetup) {
    // Removing the installed file under the machine's drive leaves Setup no configuration to read.
    std::filesystem::remove(m_machine.Drive("Program Files/Tavrin/Pavlib/PavlibCfg.ini"));
    CDevMgr manager;
    EXPECT_EQ(manager.Setup(), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Initialize config file PavlibCfg.ini failed\r\n"));
}

TEST_F(DevMgrTest, LocalChangesNeedAnAdministrator) {
    struct Case {
        const wchar_t* account;
        CDevMgr::PavlibDeviceAction action;
        long answer;
        long problem;  // of the wired adapter afterwards
    };
    // clang-format off
    const Case cases[] = {
        {kPupil, CDevMgr::PavlibDeviceDisable, platform::E_FAIL, 0},
        {kAdmin, CDevMgr::PavlibDeviceDisable, 0, platform::CM_PROB_DISABLED},
        {kPupil, CDevMgr::PavlibDeviceEnable, platform::E_FAIL, platform::CM_PROB_DISABLED},
        {kAdmin, CDevMgr::PavlibDeviceEnable, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Cases run in order on the same device: the administrator's disable leaves the adapter
        // disabled, so the pupil's refused enable still finds CM_PROB_DISABLED afterwards.
        SCOPED_TRACE(platform::ToUtf8(c.account) + " " + std::to_string(c.action));
        ASSERT_TRUE(platform::RunAsAccount(c.account));
        CDevMgr manager;
        ASSERT_EQ(manager.Setup(), 0);
        ClearLog();
        // Index 0 is the wired adapter, and a refused change logs the setup API's last error.
        EXPECT_EQ(manager.ChangeState(0, c.action), c.answer);
        if (c.answer != 0) {
            EXPECT_THAT(Log(), HasSubstr("SetupDiChangeState failed for last error 5."));
        }
        EXPECT_EQ(DeviceProblem(kWiredId), c.problem);
    }
}

TEST_F(DevMgrTest, WithoutDmOptionsChangesByIndexGoToTheSchemeService) {
    // With the key removed the default options apply, which send changes by index to the scheme
    // service.
    SetConfig(L"PavlibDevMgr", L"DmOptions", nullptr);
    CDevMgr manager;
    ASSERT_EQ(manager.Setup(), 0);
    // No scheme service runs: the change that this process could make itself is not made.
    EXPECT_EQ(manager.ChangeState(0, CDevMgr::PavlibDeviceDisable), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Open inbound board failed in CDevMgr"));
    // Problem 0 shows the adapter stayed started.
    EXPECT_EQ(DeviceProblem(kWiredId), 0);
}

TEST_F(DevMgrTest, RemoteChangesGoThroughTheSchemeService) {
    SetConfig(L"PavlibDevMgr", L"DmOptions", L"1");
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    CDevMgr manager;
    ASSERT_EQ(manager.Setup(), 0);
    // Index 1 is the wireless adapter; the service makes the change, and the log shows the result
    // the service returned.
    EXPECT_EQ(manager.ChangeState(1, CDevMgr::PavlibDeviceDisable), 0);
    EXPECT_EQ(DeviceProblem(kWirelessId), platform::CM_PROB_DISABLED);
    EXPECT_THAT(Log(), HasSubstr("CDevMgr::DoStateChangeRemote got result 0\r\n"));
    EXPECT_EQ(manager.DoStateChangeRemote(kWirelessId, CDevMgr::PavlibDeviceEnable), 0);
    EXPECT_EQ(DeviceProblem(kWirelessId), 0);
    // The service's answer is the change's own result.
    EXPECT_EQ(manager.DoStateChangeRemote(L"PCI\\NO_SUCH_DEVICE\\0", 2), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("CDevMgr::DoStateChangeRemote got result 80004005\r\n"));
    // Stopped before its own log is checked for the change it carried out.
    service.Stop();
    EXPECT_THAT(service.Log(), HasSubstr("device state change 1 of"));
}

TEST_F(DevMgrTest, AUserProcessCannotReachTheSchemeService) {
    SetConfig(L"PavlibDevMgr", L"DmOptions", L"1");
    SchemeServiceProcess service;
    ASSERT_TRUE(service.Started()) << service.Log();
    // The account is switched after the service has started, so only the agent runs as the pupil;
    // it cannot open the board, and the adapter is left started.
    ASSERT_TRUE(platform::RunAsAccount(kPupil));
    CDevMgr manager;
    ASSERT_EQ(manager.Setup(), 0);
    EXPECT_EQ(manager.ChangeState(0, CDevMgr::PavlibDeviceDisable), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("Open inbound board failed in CDevMgr"));
    EXPECT_EQ(DeviceProblem(kWiredId), 0);
}

TEST_F(DevMgrTest, ExecStateChangeDisablesOnlyStartedDevices) {
    struct Case {
        const char* what;
        const wchar_t* preset;
        const wchar_t* id;
        platform::DWORD action;
        long answer;
        long problem;  // afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"a started adapter", L"notebook", kWiredId, platform::DICS_DISABLE, 0, platform::CM_PROB_DISABLED},
        {"a disabled adapter", L"notebook", kWiredId, platform::DICS_DISABLE, 0, platform::CM_PROB_DISABLED},
        {"enabling it", L"notebook", kWiredId, platform::DICS_ENABLE, 0, 0},
        {"a hardware-disabled adapter", L"wireless-off", kWirelessId, platform::DICS_DISABLE, 0, platform::CM_PROB_HARDWARE_DISABLED},
        {"a battery, which cannot be disabled", L"notebook", L"ACPI\\PNP0C0A\\1", platform::DICS_DISABLE, 0, 0},
        {"an unknown device", L"notebook", L"PCI\\NO_SUCH_DEVICE\\0", platform::DICS_DISABLE, platform::E_FAIL, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Cases share the devices and run in order. The second disables the adapter the first
        // already disabled and still answers 0, and the third enables it again.
        SCOPED_TRACE(c.what);
        // SwitchTo picks the device preset. "wireless-off" gives the wireless adapter a
        // hardware-disabled problem, which a disable leaves in place.
        SwitchTo(c.preset);
        ClearLog();
        EXPECT_EQ(CDevMgr::ExecStateChange(c.id, c.action), c.answer);
        // DeviceProblem answers -1 for an id that names no device.
        EXPECT_EQ(DeviceProblem(c.id), c.problem);
    }
    // Checked after the loop. Because the log is cleared before each case, only the last case's
    // line, for the unknown device, can be found.
    EXPECT_THAT(Log(), HasSubstr("ExecStateChange failed in SetupDiOpenDeviceInfo("
                                 "PCI\\NO_SUCH_DEVICE\\0), le=e000020b"));
}

TEST_F(DevMgrTest, ADescriptionFindsItsDeviceAnywhereInTheTree) {
    CDevMgr manager;
    wchar_t id[260];
    // No Setup is done: the search walks the device tree and matches descriptions regardless of
    // case.
    EXPECT_EQ(manager.DrvDescToInstID(L"usb root hub", id, 260), 0);
    EXPECT_STREQ(id, L"USB\\ROOT_HUB\\4&2F8D3F0&0");
    // ExecStateChange2 finds the device by description in the same way, then applies the change to
    // it.
    EXPECT_EQ(manager.ExecStateChange2(L"ATHEROS AR5007EG WIRELESS NETWORK ADAPTER",
                                       platform::DICS_DISABLE),
              0);
    EXPECT_EQ(DeviceProblem(kWirelessId), platform::CM_PROB_DISABLED);
}

TEST_F(DevMgrTest, ASearchWithoutAMatchVisitsEveryNode) {
    CDevMgr manager;
    wchar_t id[260];
    EXPECT_EQ(manager.DrvDescToInstID(L"No such device", id, 260), platform::E_FAIL);
    const std::string log = Log();
    for (const char* description :
         {"ACPI Uniprocessor PC", "PCI bus", "Realtek RTL8101E", "USB Root Hub",
          "HUAWEI Mobile Connect - 3G Modem", "Microsoft AC Adapter",
          "Microsoft ACPI-Compliant Control Method Battery"}) {
        EXPECT_THAT(log, HasSubstr(description));
    }
    // The root and the driver's legacy node have no description; the disk that is not plugged
    // in is no node of the tree.
    std::size_t missing = 0;
    // Counts each occurrence, stepping one character past every match so the same one is not
    // counted twice.
    for (std::size_t at = 0; (at = log.find("Cannot Get_DevNode_Registry_Property for 37,size=520",
                                            at)) != std::string::npos;
         ++at)
        ++missing;
    EXPECT_EQ(missing, 2u);
    EXPECT_THAT(log, Not(HasSubstr("USB Mass Storage Device")));
}

TEST_F(DevMgrTest, ATooSmallBufferForTheInstanceIdFails) {
    CDevMgr manager;
    const std::wstring expected = kWirelessId;
    wchar_t id[10];
    EXPECT_EQ(manager.DrvDescToInstID(L"Atheros AR5007EG Wireless Network Adapter", id, 10),
              platform::E_FAIL);
    // The needed size counts the terminator, so an id of N characters reports N + 1, which is more
    // than the 10 given.
    EXPECT_THAT(Log(), HasSubstr("Input buffer is too small for " +
                                 std::to_string(expected.size() + 1) + "\r\n"));
}

TEST_F(DevMgrTest, ACopyIsANewEmptyAgent) {
    CDevMgr manager;
    ASSERT_EQ(manager.Setup(), 0);
    // A copy gets no devices from its source, and assignment empties a target that was already set
    // up. Setup on the target then collects the same devices again.
    CDevMgr copy(manager);
    EXPECT_EQ(copy.GetDeviceCount(), 0);
    EXPECT_EQ(Desc(copy, 0), L"<failed>");
    CDevMgr assigned;
    ASSERT_EQ(assigned.Setup(), 0);
    assigned = manager;
    EXPECT_EQ(assigned.GetDeviceCount(), 0);
    EXPECT_EQ(Desc(assigned, 0), L"<failed>");
    EXPECT_EQ(assigned.Setup(), 0);
    EXPECT_EQ(Desc(manager, 0), Desc(assigned, 0));
}

}  // namespace
