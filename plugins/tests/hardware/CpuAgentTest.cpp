// The processor agent over the simulated processor: the levels and the registers they write on
// every core, the voltage interpolation, the thread's affinity around the writes, and failures.

#include <gtest/gtest.h>

#include <thread>

#include "CpuAgent.h"
#include "HardwareTestSupport.h"
#include "PavlibDrv.h"
#include "platform/processor.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(CpuAgentTest, unit);

// The agent's register steps, one by one.
class CCpuAgentProbe {
  public:
    // Each call only forwards to the same-named member of the given agent, so a test can check
    // that single step alone.
    static int CalcVID(CCpuAgent& agent, int nRatio) { return agent.CalcVID(nRatio); }
    static platform::DWORD GetCBRRange(CCpuAgent& agent) { return agent.GetCBRRange(); }
    static int SetModulation(CCpuAgent& agent, int nDuty) { return agent.SetModulation(nDuty); }
};

namespace {

using namespace platform;

// The clock modulation register of core 0 as the driver holds it.
DWORD ModulationRegister() {
    // Only the low 32 bits are kept, and the cases below compare against values such as 0x16 and
    // 2.
    return static_cast<DWORD>(ReadRegisterDirectly(0x19A));
}

class CpuAgentTest : public HardwareMachineTest {
  protected:
    void SetUp() override {
        HardwareMachineTest::SetUp();
        // Every test starts from an agent whose Initialize returned 1; if it does not, the test
        // ends before its body runs.
        ASSERT_EQ(m_agent.Initialize(), 1);
    }

    // Every core runs at this ratio and duty.
    void ExpectCores(unsigned ratio, unsigned duty) {
        auto processor = notebook::ReadProcessor();
        ASSERT_TRUE(processor);
        // Exactly four cores are expected, and each is checked under its own trace, so a single
        // core left at an old ratio or duty shows up by itself.
        ASSERT_EQ(processor->cores.size(), 4u);
        for (const auto& core : processor->cores) {
            SCOPED_TRACE(core.core);
            EXPECT_EQ(core.ratio, ratio);
            EXPECT_EQ(core.duty, duty);
        }
    }

    CCpuAgent m_agent;
};

TEST_F(CpuAgentTest, ChoosesTheLowestRatioAndDutyThatReachTheLevel) {
    // Initialize in SetUp logged the limits these cases rest on: ratios 6 to 12 with duty out of
    // 8, so level = ratio × duty / 96 × 100; ratio 9 and duty 8 give 72 / 96 = 75.
    EXPECT_TRUE(Logged("m_nMinCBR6,m_nMaxCBR12,m_nMinVID18,m_nMaxVID38\n"));
    EXPECT_EQ(m_agent.GetEblLevel(), 100);
    struct Case {
        int level;
        int answer;
        unsigned ratio;
        unsigned duty;
    };
    // clang-format off
    const Case cases[] = {
        {50,   50,  6, 8},
        {18,   18,  6, 3},   // 6 × 3 / (12 × 8) of full speed
        {75,   75,  9, 8},
        {100, 100, 12, 8},
        {0,    -1, 12, 8},   // refused, nothing written
        {101,  -1, 12, 8},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The cases run in order: the refused levels 0 and 101 return -1 and leave the cores at 12
        // and 8, and the level at 100, from the case before them.
        EXPECT_EQ(m_agent.SetEblLevel(c.level), c.answer);
        ExpectCores(c.ratio, c.duty);
        EXPECT_EQ(m_agent.GetEblLevel(), c.answer == -1 ? 100 : c.answer);
    }
}

TEST_F(CpuAgentTest, WritesTheModulationDutyAndSwitchesItOffAsTwo) {
    EXPECT_EQ(m_agent.SetEblLevel(18), 18);
    // Duty 3 reads back as 0x16 and duty 1 as 0x12 in the cases below, both 0x10 | duty << 1; the
    // log shows the same 0x16 as EAX 22 for the last core.
    EXPECT_EQ(ModulationRegister(), 0x16u);
    EXPECT_TRUE(Logged("Begin to write MSR with EAX:22 on core3 . \n"));
    EXPECT_EQ(m_agent.SetEblLevel(100), 100);
    // Full speed writes 2 rather than 0x10 | 8 << 1.
    EXPECT_EQ(ModulationRegister(), 2u);
    struct Case {
        int duty;
        int answer;
        DWORD lower;
    };
    // clang-format off
    const Case cases[] = {
        {3,  3, 0x16},
        {1,  1, 0x12},
        {8,  8, 0x02},
        {0, -1, 0x02},
        {9, -1, 0x02},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duty);
        // The refused duties 0 and 9 leave the register at the 0x02 written by the duty 8 case
        // before them.
        EXPECT_EQ(CCpuAgentProbe::SetModulation(m_agent, c.duty), c.answer);
        EXPECT_EQ(ModulationRegister(), c.lower);
    }
}

TEST_F(CpuAgentTest, InterpolatesTheVoltageIdDownwardsToo) {
    // The limits are swapped, so the voltage id falls as the ratio rises; m_agent was initialized
    // before this change, so a new agent is set up.
    ASSERT_TRUE(notebook::ChangeProcessor({.minVid = 40, .maxVid = 20}));
    CCpuAgent agent;
    ASSERT_EQ(agent.Initialize(), 1);
    struct Case {
        int ratio;
        int vid;
    };
    // clang-format off
    const Case cases[] = {
        {6, 40}, {9, 30}, {12, 20}, {5, 0}, {13, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        // Ratio 9 lies halfway between 6 and 12, so its id lies halfway between 40 and 20, giving
        // 30; ratios 5 and 13 fall outside the range and give 0.
        EXPECT_EQ(CCpuAgentProbe::CalcVID(agent, c.ratio), c.vid);
    }
    // Level 75 picks ratio 9, as in the first test, so every core must get id 30.
    EXPECT_EQ(agent.SetEblLevel(75), 75);
    auto processor = notebook::ReadProcessor();
    ASSERT_TRUE(processor);
    for (const auto& core : processor->cores)
        EXPECT_EQ(core.vid, 30u) << core.core;
}

TEST_F(CpuAgentTest, AProcessorOfOneRatioUsesItsLowestVoltageId) {
    ASSERT_TRUE(notebook::ChangeProcessor({.minRatio = 9, .maxRatio = 9}));
    CCpuAgent agent;
    ASSERT_EQ(agent.Initialize(), 1);
    // With equal minimum and maximum ratio there is no span to interpolate over, and the id is 18,
    // the lowest id in the default limits.
    EXPECT_EQ(CCpuAgentProbe::CalcVID(agent, 9), 18);
    EXPECT_EQ(CCpuAgentProbe::GetCBRRange(agent), (9u << 16) | 9u);
    // Only ratio 9 exists, so the level is 9 × duty / 72: duty 3 gives 37.5, which is below 40,
    // and duty 4 gives 50, the answer.
    EXPECT_EQ(agent.SetEblLevel(40), 50);
}

TEST_F(CpuAgentTest, GivesTheThreadItsAffinityBackAfterTheWrites) {
    // A separate thread is pinned to the third core, so the test thread's own affinity is never
    // changed.
    std::thread([&] {
        ASSERT_NE(SetThreadAffinityMask(GetCurrentThread(), 0b0100), 0u);
        EXPECT_EQ(m_agent.SetEblLevel(50), 50);
        // SetThreadAffinityMask returns the previous mask, so reading 0b0100 back shows the agent
        // restored the thread's affinity after its writes.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0b0100), 0b0100u);

        ASSERT_TRUE(
            notebook::SetDriverHooks({.failCode = IOCTL_PAVLIBEBL_MSR_WRITE, .failError = 5}));
        // Error 5 on the register write turns into -1 and is logged as 0x80070005, and the
        // affinity is restored on this path too.
        EXPECT_EQ(m_agent.SetEblLevel(100), -1);
        EXPECT_TRUE(Logged("error code of calling DeviceIoControl: 0x80070005. \n"));
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0b0100), 0b0100u);
    }).join();
    // Every core still shows ratio 6 and duty 8 from level 50, so the failed move to level 100
    // changed no core.
    ExpectCores(6, 8);
}

TEST_F(CpuAgentTest, WithoutInitializeOrDriverNothingIsTouched) {
    CCpuAgent closed;
    // An agent that was never initialized answers -1 and reports the range as all ones.
    EXPECT_EQ(closed.GetEblLevel(), -1);
    EXPECT_EQ(closed.SetEblLevel(50), -1);
    EXPECT_EQ(CCpuAgentProbe::GetCBRRange(closed), 0xFFFFFFFFu);
    // Copies of the initialized m_agent behave as never initialized, and ExpectCores below shows
    // that none of them wrote.
    CCpuAgent copy(m_agent);
    EXPECT_EQ(copy.GetEblLevel(), -1);
    CCpuAgent assigned;
    assigned = m_agent;
    EXPECT_EQ(assigned.SetEblLevel(50), -1);
    ExpectCores(12, 8);

    // With the driver absent, Initialize returns 0 and logs the open failure as a signed decimal.
    ASSERT_TRUE(notebook::SetDriverPresent(false));
    CCpuAgent missing;
    EXPECT_EQ(missing.Initialize(), 0);
    EXPECT_TRUE(Logged("Open connection with driver failed for -2147024894.\n"));
}

TEST_F(CpuAgentTest, AFailedStatusReadEndsInitialize) {
    // Error 21 on the register read makes Initialize return 0, logged as 0x80070015, and the agent
    // stays unusable.
    ASSERT_TRUE(notebook::SetDriverHooks({.failCode = IOCTL_PAVLIBEBL_MSR_READ, .failError = 21}));
    CCpuAgent agent;
    EXPECT_EQ(agent.Initialize(), 0);
    EXPECT_TRUE(Logged("error code of calling PavlibDrvIoControl: 0x80070015. \n"));
    EXPECT_EQ(agent.GetEblLevel(), -1);
}

}  // namespace
