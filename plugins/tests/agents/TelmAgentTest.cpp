// The graphics agent against the graphics driver's real COM server on an installed machine: the
// level word, unsupported and failing policies, set-up failures with their log lines, and the
// agent's use of COM and its copies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LibraryTestSupport.h"
#include "TelmAgent.h"
#include "child_process.h"
#include "installed_machine.h"
#include "kovex/PanoxExternal.h"
#include "pavlib_install/installer.h"
#include "platform/com.h"
#include "platform/graphics_driver.h"
#include "platform/registry.h"
#include "test_labels.h"

// Drives CTelmAgent against the graphics driver's COM server on a freshly installed machine, with
// errors injected per method and per policy. Setup must come before any other call. After it, the
// agent packs the three policies Zorbe, Luxa and Glimr into one level word for GetEblLevel and
// SetEblLevel. A policy the driver reports as unsupported is skipped, while a failing call on any
// one policy fails the whole word. Other tests cover why Setup fails and what it logs, the
// capabilities, Cleanup, the agent's own COM start on each thread, and copies that begin without a
// session.
PAVREL_SUITE_LABELS(TelmAgentTest, unit);
// This test gets the process label because it runs the machine tool as a child process.
PAVREL_TEST_LABELS(TelmAgentTest, SeesWhatAnotherProcessSwitchesWhileItIsSetUp, process);

namespace {

using platform::graphics::Method;
using platform::graphics::Policy;
using platform::graphics::PolicySettings;
using ::testing::HasSubstr;
using ::testing::Not;

// Injected for a policy's get or set, this error makes the agent log that policy as unsupported
// and skip it instead of failing.
constexpr platform::DWORD kUnsupported = 24;

// An installed machine, the library log's folder, the service account.
class TelmAgentTest : public LibraryMachineTest {
  protected:
    // Every test starts from a fresh installation. There Zorbe is on and Glimr is on at level 2,
    // which reads as 0x44000002.
    TelmAgentTest() : LibraryMachineTest({}, pavlib_install::testing::FreshInstallation()) {}

    void SetUp() override {
        LibraryMachineTest::SetUp();
        // Log() reads this folder's pavlib.log. Tests delete that file to start a new log.
        MakeLogFolder();
    }

    static void Inject(Method method, std::optional<Policy> policy, platform::DWORD error) {
        ASSERT_TRUE(platform::graphics::InjectError(method, policy, error));
    }
    static PolicySettings Stored(Policy policy) {
        // A policy that cannot be read compares as default PolicySettings.
        return platform::graphics::ReadPolicy(policy).value_or(PolicySettings{});
    }
};

// Traced from the cases: 0x40000000 switches Zorbe on, 0x10000000 and 0x20000000 set Luxa's two
// flags, 0x04000000 switches Glimr on, and the low 20 bits give Glimr's level. So 0x44000010
// stores Zorbe on and Glimr on at level 16. Other bits are dropped, and the level reads back only
// while Glimr is on: 0x4BF00001 stores level 1 but reads back as 0x40000000.
TEST_F(TelmAgentTest, WritesTheLevelWordIntoTheThreePoliciesAndReadsItBack) {
    struct Case {
        int nWord;
        PolicySettings zorbe, luxa, glimr;
        int nReadBack;
    };
    // clang-format off
    const Case cases[] = {
        {0x44000010, {true,  false, 0}, {false, false, 0}, {true,  false, 16},      0x44000010},
        {0x00000000, {false, false, 0}, {false, false, 0}, {false, false, 0},       0x00000000},
        {0x30000000, {false, false, 0}, {true,  true,  0}, {false, false, 0},       0x30000000},
        {0x10000000, {false, false, 0}, {true,  false, 0}, {false, false, 0},       0x10000000},
        {0x24000000, {false, false, 0}, {false, true,  0}, {true,  false, 0},       0x24000000},
        {0x040FFFFF, {false, false, 0}, {false, false, 0}, {true,  false, 0xFFFFF}, 0x040FFFFF},
        // The level counts only while Glimr is on; bits the word does not use are dropped.
        {0x00000123, {false, false, 0}, {false, false, 0}, {false, false, 0x123},   0x00000000},
        {0x4BF00001, {true,  false, 0}, {false, false, 0}, {false, false, 1},       0x40000000},
    };
    // clang-format on
    CTelmAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nWord);
        // SetEblLevel answers the word it was given, even when some of its bits were dropped.
        EXPECT_EQ(agent.SetEblLevel(c.nWord), c.nWord);
        EXPECT_EQ(Stored(Policy::Zorbe), c.zorbe);
        EXPECT_EQ(Stored(Policy::Luxa), c.luxa);
        EXPECT_EQ(Stored(Policy::Glimr), c.glimr);
        EXPECT_EQ(agent.GetEblLevel(), c.nReadBack);
    }
    EXPECT_EQ(Log(), "");
}

TEST_F(TelmAgentTest, AnUnsupportedPolicyReadsAsZeroAndIsSkippedOnWriting) {
    ASSERT_TRUE(platform::graphics::WritePolicy(Policy::Luxa, {true, true, 0}));
    // Luxa is stored with both flags on, and then both its get and its set answer unsupported.
    Inject(Method::GetPolicy, Policy::Luxa, kUnsupported);
    Inject(Method::SetPolicy, Policy::Luxa, kUnsupported);
    CTelmAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    // The fresh machine's Zorbe and Glimr, level 2.
    EXPECT_EQ(agent.GetEblLevel(), 0x44000002);
    // This word asks for Zorbe off, both Luxa flags and Glimr on at level 7. Zorbe and Glimr are
    // written and Luxa is skipped, so Luxa keeps its stored flags.
    EXPECT_EQ(agent.SetEblLevel(0x34000007), 0x34000007);
    EXPECT_EQ(Stored(Policy::Zorbe), (PolicySettings{false, false, 0}));
    EXPECT_EQ(Stored(Policy::Luxa), (PolicySettings{true, true, 0}));
    EXPECT_EQ(Stored(Policy::Glimr), (PolicySettings{true, false, 7}));
    // The get and the set each log the unsupported line once.
    EXPECT_EQ(Log(), "Unsupported power policy LUXA!\r\nUnsupported power policy LUXA!\r\n");
}

TEST_F(TelmAgentTest, AFailingPolicyFailsTheWholeLevelAndNamesThePolicy) {
    struct Case {
        Method method;
        Policy policy;
        const char* szLine;
        PolicySettings zorbeAfter;
    };
    // clang-format off
    const Case cases[] = {
        {Method::GetPolicy, Policy::Zorbe, "GetPowerPolicy for ZORBE failed\r\n", {true,  false, 0}},
        {Method::GetPolicy, Policy::Luxa,  "GetPowerPolicy for LUXA failed\r\n",  {true,  false, 0}},
        {Method::GetPolicy, Policy::Glimr, "GetPowerPolicy for GLIMR failed\r\n", {true,  false, 0}},
        {Method::SetPolicy, Policy::Zorbe, "SetPowerPolicy for ZORBE failed\r\n", {true,  false, 0}},
        // Writing stops at the failing policy: Zorbe before it is written already.
        {Method::SetPolicy, Policy::Glimr, "SetPowerPolicy for GLIMR failed\r\n", {false, false, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szLine);
        // Each case resets Zorbe to on and clears earlier injections, so every case starts from
        // the same state.
        ASSERT_TRUE(platform::graphics::WritePolicy(Policy::Zorbe, {true, false, 0}));
        ASSERT_TRUE(platform::graphics::ClearInjectedErrors());
        // Error 5 fails the whole level, unlike kUnsupported, which only skips the policy.
        Inject(c.method, c.policy, 5);
        std::filesystem::remove(LogFolder() / "pavlib.log");
        CTelmAgent agent;
        ASSERT_EQ(agent.Setup(), 0);
        // GetPolicy failures are checked by reading and SetPolicy failures by writing level 0.
        // Level 0 turns Zorbe off, so the last case shows that Zorbe was written before Glimr
        // failed.
        EXPECT_EQ(c.method == Method::GetPolicy ? agent.GetEblLevel() : agent.SetEblLevel(0), -1);
        EXPECT_EQ(Log(), c.szLine);
        EXPECT_EQ(Stored(Policy::Zorbe), c.zorbeAfter);
    }
}

TEST_F(TelmAgentTest, SetupReportsWhyTheDriverCannotBeUsed) {
    struct Case {
        const char* szWhat;
        platform::DWORD dwOpenError;  // injected for PowerApiOpen
        bool bUnregisterServer;       // remove the class's InprocServer32
        bool bUnregisterProgId;       // remove the ProgID
        platform::LONG lExpected;
        const char* szLine;
    };
    // clang-format off
    const Case cases[] = {
        {"no ProgID",        0,  false, true,  platform::CO_E_CLASSSTRING,    "COM not init or KOVEX driver not installed [800401f3].\r\n"},
        {"no server",        0,  true,  false, platform::REGDB_E_CLASSNOTREG, "CoCreateInstance() Failed for 80040154\r\n"},
        {"no power API",     19, false, false, platform::E_NOTIMPL,           "PowerAPI Not Supported.19\r\n"},
        {"a locked API",     20, false, false, platform::E_ACCESSDENIED,      "PowerAPI Locked.20\r\n"},
        {"another refusal",  3,  false, false, platform::E_FAIL,              "PowerApiOpen() failed.3\r\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        std::string why;
        // The reinstall at the start of each case restores the registry keys an earlier case
        // deleted.
        ASSERT_TRUE(pavlib_install::Install(pavlib_install::BuiltPrograms(), nullptr, &why)) << why;
        ASSERT_TRUE(platform::graphics::ClearInjectedErrors());
        if (c.dwOpenError)
            Inject(Method::Open, std::nullopt, c.dwOpenError);
        if (c.bUnregisterServer) {
            std::wstring sKey = L"CLSID\\" + platform::GuidToString(kovex::CLSID_PanoxExternal) +
                                L"\\InprocServer32";
            ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_CLASSES_ROOT, sKey.c_str()),
                      platform::ERROR_SUCCESS);
        }
        if (c.bUnregisterProgId) {
            ASSERT_EQ(platform::RegDeleteKeyW(platform::HKEY_CLASSES_ROOT,
                                              L"Kovexext.PanoxExternal\\CLSID"),
                      platform::ERROR_SUCCESS);
        }
        std::filesystem::remove(LogFolder() / "pavlib.log");
        CTelmAgent agent;
        // Each missing piece gives its own HRESULT and its own log line. The line for a failed
        // open also carries the injected error.
        EXPECT_EQ(agent.Setup(), c.lExpected);
        EXPECT_EQ(Log(), c.szLine);
        // Nothing is held: the agent is as before its set-up.
        EXPECT_EQ(agent.CheckSupportStatus(), 0u);
        EXPECT_EQ(agent.GetEblLevel(), -1);
        EXPECT_THAT(Log(), HasSubstr("call setup first.\r\n"));
    }
}

TEST_F(TelmAgentTest, SeesWhatAnotherProcessSwitchesWhileItIsSetUp) {
    CTelmAgent agent;
    // Setup runs before the other process changes anything. The later reads still see the changes,
    // so each GetEblLevel asks the driver again.
    ASSERT_EQ(agent.Setup(), 0);
    auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--machine", m_machine.Folder().string(), "graphics"});
        pid_t pid = platform::testing::StartChild(PAVREL_MACHINE_TOOL, args);
        return platform::testing::WaitChild(pid, std::chrono::seconds(30));
    };
    ASSERT_EQ(tool({"luxa", "on", "on"}), 0);
    // Switching both Luxa flags on adds 0x30000000 to the fresh 0x44000002.
    EXPECT_EQ(agent.GetEblLevel(), 0x74000002);
    ASSERT_EQ(tool({"error", "get", "glimr", "24"}), 0);
    // Glimr's get now answers unsupported, so Glimr's on bit and its level both read as 0.
    EXPECT_EQ(agent.GetEblLevel(), 0x70000000);
    EXPECT_EQ(Log(), "Unsupported power policy GLIMR!\r\n");
}

TEST_F(TelmAgentTest, AnswersOnlyAfterSetupAndRefusesTheWordMinusOne) {
    CTelmAgent agent;
    EXPECT_EQ(agent.GetEblLevel(), -1);
    EXPECT_EQ(agent.SetEblLevel(0), -1);
    EXPECT_EQ(agent.CheckSupportStatus(), 0u);
    EXPECT_EQ(agent.Cleanup(), 0);
    // The four calls made before Setup log two setup-first lines in all.
    EXPECT_EQ(Log(), "call setup first.\r\ncall setup first.\r\n");

    ASSERT_EQ(agent.Setup(), 0);
    // A second Setup answers 1 and opens nothing new.
    EXPECT_EQ(agent.Setup(), 1);  // set up already: nothing is done
    // The word -1 is refused with a log line and writes nothing, so Zorbe keeps its installed on.
    EXPECT_EQ(agent.SetEblLevel(-1), -1);
    EXPECT_THAT(Log(), HasSubstr("Wrong level!\r\n"));
    EXPECT_EQ(Stored(Policy::Zorbe), (PolicySettings{true, false, 0}));
    EXPECT_EQ(agent.GetVersion(), 1000u);
}

TEST_F(TelmAgentTest, ReportsTheDriversCapabilities) {
    CTelmAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    // After the capability call is made to fail, the answer is 0 and the logged HRESULT is
    // 80004005, not the injected 8.
    EXPECT_EQ(agent.CheckSupportStatus(), 7u);
    Inject(Method::Caps, std::nullopt, 8);
    EXPECT_EQ(agent.CheckSupportStatus(), 0u);
    EXPECT_EQ(Log(), "GetPowerConsCaps failed with 80004005\r\n");
}

TEST_F(TelmAgentTest, CleanupLetsTheInterfaceGoEvenWhenClosingFails) {
    CTelmAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    Inject(Method::Close, std::nullopt, 8);
    // Cleanup answers 0 and drops the session even though closing failed. A later Setup opens a
    // new session.
    EXPECT_EQ(agent.Cleanup(), 0);
    EXPECT_EQ(Log(), "Close Power handle failed with 80004005\r\n");
    EXPECT_EQ(agent.GetEblLevel(), -1);
    ASSERT_TRUE(platform::graphics::ClearInjectedErrors());
    EXPECT_EQ(agent.Setup(), 0);
    EXPECT_EQ(agent.GetEblLevel(), 0x44000002);
}

// Whether the calling thread uses COM: a second initialisation in the model it uses answers
// S_FALSE (and is undone at once); S_OK means it did not use COM (that one is undone too).
bool ThreadUsesCom(platform::DWORD dwModel) {
    // On success, whether S_OK or S_FALSE, the probe's own initialisation is undone, so the probe
    // leaves the thread's COM use as it found it.
    platform::HRESULT hr = platform::CoInitializeEx(nullptr, dwModel);
    if (!platform::FAILED(hr))
        platform::CoUninitialize();
    return hr == platform::S_FALSE;
}

TEST_F(TelmAgentTest, EndsOnlyTheUseOfCOMItStarted) {
    // On a thread of its own, the agent's COM use is the only one and ends with it.
    bool bDuring = false;
    bool bAfter = true;
    std::thread([&] {
        {
            CTelmAgent agent;
            // The agent is only constructed here, without Setup, so the thread's COM use comes
            // from the agent's constructor.
            bDuring = ThreadUsesCom(platform::COINIT_MULTITHREADED);
        }
        // After the agent is destroyed the thread no longer uses COM, so the agent ended the use
        // it had started.
        bAfter = ThreadUsesCom(platform::COINIT_MULTITHREADED);
    }).join();
    EXPECT_TRUE(bDuring);
    EXPECT_FALSE(bAfter);

    // On a thread in the single-threaded model the agent's start is refused: it must not end the
    // thread's own COM use.
    bool bSetUp = false;
    bool bStillInCom = false;
    std::thread([&] {
        ASSERT_EQ(platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED),
                  platform::S_OK);
        {
            CTelmAgent agent;
            // The agent's multithreaded start is refused on this thread, but Setup still works
            // inside the thread's own COM use.
            bSetUp = agent.Setup() == 0 && agent.GetEblLevel() == 0x44000002;
        }
        // The thread still uses COM after the agent is destroyed, so the agent did not end a use
        // it had not started.
        bStillInCom = ThreadUsesCom(platform::COINIT_APARTMENTTHREADED);
        platform::CoUninitialize();
    }).join();
    EXPECT_TRUE(bSetUp);
    EXPECT_TRUE(bStillInCom);
}

TEST_F(TelmAgentTest, ACopyOfASetUpAgentIsClosedAndEmpty) {
    CTelmAgent original;
    ASSERT_EQ(original.Setup(), 0);
    {
        CTelmAgent copy(original);
        // The copy starts without a session: reads answer -1 and the capabilities 0.
        EXPECT_EQ(copy.GetEblLevel(), -1);
        EXPECT_EQ(copy.CheckSupportStatus(), 0u);
        // The copy opens a session of its own.
        EXPECT_EQ(copy.Setup(), 0);
        // The copy's own session sets level 0x40000000, which the original then reads back.
        EXPECT_EQ(copy.SetEblLevel(0x40000000), 0x40000000);
    }
    // Destroying the copy closed nothing of the original's.
    EXPECT_EQ(original.GetEblLevel(), 0x40000000);

    CTelmAgent assigned;
    ASSERT_EQ(assigned.Setup(), 0);
    assigned = original;
    // After assignment the target has no session, whatever it held before.
    EXPECT_EQ(assigned.GetEblLevel(), -1);
    EXPECT_EQ(original.SetEblLevel(0x04000003), 0x04000003);
    // No close failure was logged, neither when the copy was destroyed nor when the assigned agent
    // was overwritten.
    EXPECT_THAT(Log(), Not(HasSubstr("Close Power handle failed")));
}

}  // namespace
