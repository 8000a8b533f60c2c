// CBatAgent over the battery class driver: set-up over the bays that hold a battery, the queries
// by index, batteries taken out and put back, the times from the system's battery state and the
// log lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "BatAgent.h"
#include "platform/power_status.h"
#include "test_labels.h"

// Builds a CBatAgent on AgentMachineTest's simulated notebook after shaping its battery bays
// through platform::notebook, then checks the agent's answers and, where it logs, the log text.
// The fixture pins the power clock to m_now for every test and unhooks it in TearDown. The helpers
// Change, SetPresent, Bays and SetUnopenable each assert that the simulated driver accepted the
// change. Setup must run before the per-index queries. A change to the bays after Setup is seen
// only by a later Setup, as the taken-out-and-put-back test shows.
PAVREL_SUITE_LABELS(BatAgentTest, unit);

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The value the time queries answer when no time can be derived: at rate 0, when full on mains
// power, or with no battery, as the tests below expect.
constexpr unsigned long kUnknownTime = 0xFFFFFFFF;

class BatAgentTest : public AgentMachineTest {
  protected:
    // The clock lambda captures this, so it reads the live fixture's m_now, and time-based answers
    // stay fixed for the whole test.
    void SetUp() override {
        AgentMachineTest::SetUp();
        platform::notebook::SetPowerClock([this] { return m_now; });
    }
    void TearDown() override {
        // Unhooked before the fixture is destroyed, because the installed lambda holds a pointer
        // to it.
        platform::notebook::SetPowerClock(nullptr);
        AgentMachineTest::TearDown();
    }

    static void Change(int bay, const platform::notebook::BatteryChange& change) {
        // Filled by ChangeBattery with the reason for a refusal, and shown in the assertion
        // message.
        std::string why;
        ASSERT_TRUE(platform::notebook::ChangeBattery(bay, change, &why)) << why;
    }
    static void SetPresent(int bay, bool present) {
        platform::notebook::BatteryChange change;
        change.present = present;
        Change(bay, change);
    }
    // Exactly the bays given hold a battery.
    static void Bays(const std::vector<int>& bays) {
        // Walks every slot, not just the listed ones, so a bay left full by an earlier case is
        // emptied; e.g. Bays({1}) makes bay 1 full and bays 2 and up empty.
        for (int bay = 1; bay <= platform::notebook::kBatterySlots; ++bay)
            SetPresent(bay, std::find(bays.begin(), bays.end(), bay) != bays.end());
    }
    static void SetUnopenable(int bay, bool unopenable) {
        platform::notebook::BatteryChange change;
        change.unopenable = unopenable;
        Change(bay, change);
    }

    std::int64_t m_now = 1'000'000'000'000;
};

TEST_F(BatAgentTest, SetupOpensAtMostFiveOfTheListedBatteries) {
    struct Case {
        const char* name;
        std::vector<int> bays;
        std::vector<int> unopenable;
        platform::DWORD count;
        std::vector<int> openIndexes;
    };
    // clang-format off
    const Case cases[] = {
        {"no batteries", {}, {}, 0, {}},
        {"the factory battery", {1}, {}, 1, {0}},
        {"six batteries, the sixth ignored", {1, 2, 3, 4, 5, 6}, {}, 5, {0, 1, 2, 3, 4}},
        {"an unopenable battery, counted", {1, 2, 3}, {2}, 3, {0, 2}},
        {"only unopenable batteries", {4}, {4}, 1, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Cases share one machine, so each case resets the presence and openability of every slot
        // before it builds a new agent.
        SCOPED_TRACE(c.name);
        Bays(c.bays);
        for (int bay = 1; bay <= platform::notebook::kBatterySlots; ++bay)
            SetUnopenable(bay, std::find(c.unopenable.begin(), c.unopenable.end(), bay) !=
                                   c.unopenable.end());
        CBatAgent agent;
        EXPECT_EQ(agent.Setup(), 0);
        EXPECT_EQ(agent.GetBatteryCount(), c.count);
        // Indexes -1 through 5 cover one below the first slot and one past the fifth, and an index
        // answers only if its slot opened. With bays 1 to 3 listed and bay 2 unopenable, the bays
        // fill slots 0 to 2 and slot 1 fails to open yet still counts: the count is 3 and only 0
        // and 2 answer. A lone unopenable battery likewise counts 1 with no index open.
        for (int index = -1; index <= 5; ++index) {
            SCOPED_TRACE(index);
            bool open =
                std::find(c.openIndexes.begin(), c.openIndexes.end(), index) != c.openIndexes.end();
            platform::BATTERY_STATUS status{};
            platform::BATTERY_INFORMATION info{};
            EXPECT_EQ(agent.GetStatus(index, status), open ? 0 : platform::E_INVALIDARG);
            EXPECT_EQ(agent.GetInfo(index, info), open ? 0 : platform::E_INVALIDARG);
        }
    }
}

TEST_F(BatAgentTest, IndexesOutsideTheSlotsAreRefused) {
    Bays({1, 2, 3, 4, 5, 6});
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    // Index 5 is refused although a sixth battery is present, because only five slots are kept.
    for (int index : {-1, 5, 6, 1000}) {
        SCOPED_TRACE(index);
        platform::BATTERY_STATUS status{};
        platform::BATTERY_INFORMATION info{};
        platform::BATTERY_MANUFACTURE_DATE date{};
        unsigned long temperature = 7;
        wchar_t text[32] = L"untouched";
        EXPECT_EQ(agent.GetStatus(index, status), platform::E_INVALIDARG);
        EXPECT_EQ(agent.GetInfo(index, info), platform::E_INVALIDARG);
        EXPECT_EQ(agent.GetTemperature(index, temperature), platform::E_INVALIDARG);
        EXPECT_EQ(agent.GetManufactureDate(index, date), platform::E_INVALIDARG);
        EXPECT_EQ(agent.GetSerialNumber(index, text, sizeof text), platform::E_INVALIDARG);
        // The refusal leaves every out value as it was, and the final check finds no failure in
        // the log, so the index is refused before any driver call.
        EXPECT_EQ(temperature, 7u);
        EXPECT_STREQ(text, L"untouched");
    }
    EXPECT_THAT(Log(), Not(HasSubstr("failed")));
}

TEST_F(BatAgentTest, TheFactoryBatteryAnswersEveryQuery) {
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    ASSERT_EQ(agent.GetBatteryCount(), 1u);
    EXPECT_EQ(agent.GetVersion(), 1000u);
    EXPECT_EQ(agent.Reset(), 0);

    platform::BATTERY_INFORMATION info{};
    EXPECT_EQ(agent.GetInfo(0, info), 0);
    // Chemistry is four bytes with no terminator, so exactly four are compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Chemistry), 4), "LION");
    EXPECT_EQ(info.DesignedCapacity, 28800u);
    EXPECT_EQ(info.FullChargedCapacity, 27360u);
    unsigned long temperature = 0;
    EXPECT_EQ(agent.GetTemperature(0, temperature), 0);
    EXPECT_EQ(temperature, 2982u);
    platform::BATTERY_MANUFACTURE_DATE date{};
    EXPECT_EQ(agent.GetManufactureDate(0, date), 0);
    EXPECT_EQ(date.Year, 2009);
    EXPECT_EQ(date.Month, 3);
    EXPECT_EQ(date.Day, 16);
    platform::BATTERY_STATUS status{};
    EXPECT_EQ(agent.GetStatus(0, status), 0);
    EXPECT_EQ(status.PowerState, platform::BATTERY_POWER_ON_LINE);
    EXPECT_EQ(status.Capacity, 27360u);

    platform::SYSTEM_POWER_STATUS power{};
    // Called through the class, with no agent: it answers 1 with the structure filled, and 0 for a
    // null pointer.
    EXPECT_EQ(CBatAgent::GetSystemPowerStatus(&power), 1);
    EXPECT_EQ(power.BatteryLifePercent, 100);
    EXPECT_EQ(CBatAgent::GetSystemPowerStatus(nullptr), 0);
}

TEST_F(BatAgentTest, TextsArriveWhenTheirByteCountHoldsThem) {
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    using Query = platform::LONG (CBatAgent::*)(int, wchar_t*, int);
    struct Case {
        const char* name;
        Query query;
        int bytes;
        platform::LONG result;
        const wchar_t* text;  // afterwards
    };
    // Byte counts are built from sizeof(wchar_t), so 6 * wide fits five characters plus the
    // terminator exactly, as with "SANYO". The Windows-bytes case passes 12 bytes, which is six
    // two-byte characters. Its expected E_FAIL holds only where wchar_t is wider than two bytes,
    // since 12 is then short of 6 * wide.
    const int wide = sizeof(wchar_t);
    // clang-format off
    const Case cases[] = {
        {"the manufacturer in a large buffer", &CBatAgent::GetManufactureName, 64 * wide, 0, L"SANYO"},
        {"the manufacturer in its own size", &CBatAgent::GetManufactureName, 6 * wide, 0, L"SANYO"},
        {"the manufacturer one byte short", &CBatAgent::GetManufactureName, 6 * wide - 1, platform::E_FAIL, L"untouched"},
        {"the serial number", &CBatAgent::GetSerialNumber, 64 * wide, 0, L"08401"},
        {"the serial number in Windows bytes of its characters", &CBatAgent::GetSerialNumber, 6 * 2, platform::E_FAIL, L"untouched"},
        {"the unique id", &CBatAgent::GetUniqueID, 64 * wide, 0, L"SANYOAS09A412009031608401"},
        {"the unique id in no buffer", &CBatAgent::GetUniqueID, 0, platform::E_FAIL, L"untouched"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the failure line checked below comes from this query alone; a
        // failed query leaves the buffer reading "untouched".
        ClearLog();
        wchar_t text[64] = L"untouched";
        EXPECT_EQ((agent.*c.query)(0, text, c.bytes), c.result);
        EXPECT_STREQ(text, c.text);
        if (c.result != 0) {
            EXPECT_THAT(Log(), HasSubstr("IOCTL_BATTERY_QUERY_INFORMATION failed with return 122"));
        }
    }
}

TEST_F(BatAgentTest, ABatteryTakenOutAndPutBackNeedsANewSetup) {
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    // Taking the battery out and putting it back gives it a new tag, which the handle from the
    // first Setup no longer matches.
    SetPresent(1, false);
    SetPresent(1, true);
    ClearLog();
    platform::BATTERY_STATUS status{};
    platform::BATTERY_INFORMATION info{};
    // Both queries fail with E_FAIL and log the driver's error instead of answering stale data.
    EXPECT_EQ(agent.GetStatus(0, status), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("IOCTL_BATTERY_QUERY_STATUS failed for 2 with 0\r\n"));
    EXPECT_EQ(agent.GetInfo(0, info), platform::E_FAIL);
    EXPECT_THAT(Log(), HasSubstr("IOCTL_BATTERY_QUERY_INFORMATION failed with return 2\r\n"));

    // The same agent set up again takes the new tag; so does a new one.
    EXPECT_EQ(agent.Setup(), 0);
    EXPECT_EQ(agent.GetBatteryCount(), 1u);
    EXPECT_EQ(agent.GetStatus(0, status), 0);
    CBatAgent fresh;
    ASSERT_EQ(fresh.Setup(), 0);
    EXPECT_EQ(fresh.GetInfo(0, info), 0);
}

TEST_F(BatAgentTest, ASecondSetupClosesTheFirstHandles) {
    Bays({1, 2});
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    ASSERT_EQ(agent.GetBatteryCount(), 2u);
    // Bay 2 empties after the first Setup, so the second Setup sees one battery.
    SetPresent(2, false);
    // The second Setup finds one battery; bay 2's slot must be closed, not left open.
    ASSERT_EQ(agent.Setup(), 0);
    EXPECT_EQ(agent.GetBatteryCount(), 1u);
    platform::BATTERY_STATUS status{};
    EXPECT_EQ(agent.GetStatus(0, status), 0);
    EXPECT_EQ(agent.GetStatus(1, status), platform::E_INVALIDARG);
    // Cleanup closes the handles, so index 0 is refused afterwards, but the count from the last
    // Setup is kept at 1.
    EXPECT_EQ(agent.Cleanup(), 0);
    EXPECT_EQ(agent.GetStatus(0, status), platform::E_INVALIDARG);
    EXPECT_EQ(agent.GetBatteryCount(), 1u);
}

TEST_F(BatAgentTest, ACopyIsAClosedEmptyAgent) {
    Bays({1, 2});
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    platform::BATTERY_STATUS status{};
    {
        // A copy starts with no batteries and no handles, whatever the source holds.
        CBatAgent copy(agent);
        EXPECT_EQ(copy.GetBatteryCount(), 0u);
        EXPECT_EQ(copy.GetStatus(0, status), platform::E_INVALIDARG);
        CBatAgent assigned;
        ASSERT_EQ(assigned.Setup(), 0);
        // Assignment discards the target's own set-up state and leaves it empty too, without
        // sharing the source's handles.
        assigned = agent;
        EXPECT_EQ(assigned.GetBatteryCount(), 0u);
        EXPECT_EQ(assigned.GetStatus(1, status), platform::E_INVALIDARG);
    }
    // The copies' ends closed nothing of the original's.
    EXPECT_EQ(agent.GetStatus(0, status), 0);
    EXPECT_EQ(agent.GetStatus(1, status), 0);
}

TEST_F(BatAgentTest, TimesComeFromTheSystemBatteryState) {
    struct Case {
        const char* name;
        bool ac;
        unsigned percent;      // of each of two 25000 mWh batteries
        platform::DWORD rate;  // of each
        unsigned long complete;
        unsigned long usage;
        bool logsRate;
    };
    // clang-format off
    const Case cases[] = {
        {"charging 40000 of 50000 at 10000", true, 80, 5000, 3600, 14400, false},
        {"charging at rate 0", true, 80, 0, kUnknownTime, kUnknownTime, true},
        {"discharging 40000 at 10000", false, 80, 5000, 14400, 14400, false},
        {"full on mains power", true, 100, 5000, kUnknownTime, kUnknownTime, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Worked for the first case: each battery at 80% of 25000 holds 20000, so 40000 of 50000
        // in all, and a rate of 5000 each gives 10000 together. Charging then needs 10000 / 10000
        // = 1 h = 3600 s, and running down needs 40000 / 10000 = 4 h = 14400 s.
        SCOPED_TRACE(c.name);
        // The AC state decides charging or discharging, and both bays get the same figures, so the
        // system state is their sum.
        ASSERT_TRUE(platform::notebook::SetAcOnline(c.ac));
        for (int bay : {1, 2}) {
            platform::notebook::BatteryChange change;
            change.present = true;
            change.fullCapacity = 25000;
            change.percent = c.percent;
            change.rate = c.rate;
            Change(bay, change);
        }
        // Cleared after the bay changes so the Rate= check sees only what this agent's Setup and
        // queries log.
        ClearLog();
        CBatAgent agent;
        ASSERT_EQ(agent.Setup(), 0);
        EXPECT_EQ(agent.GetCompleteTime(0), c.complete);
        EXPECT_EQ(agent.GetRemainingUsageTime(0), c.usage);
        // The capacity is summed over both batteries: 50000 * 80 / 100 = 40000.
        EXPECT_EQ(agent.GetRemainCapacity(0), 50000u * c.percent / 100);
        // The answer is a fraction, so 80% gives 80 / 100.0 = 0.8.
        EXPECT_FLOAT_EQ(agent.GetRemainBatPer(0), c.percent / 100.0f);
        if (c.logsRate)
            EXPECT_THAT(Log(), HasSubstr("Rate=0\r\n"));
        else
            EXPECT_THAT(Log(), Not(HasSubstr("Rate=")));
        // Only battery 0 is served; the others answer 0 without asking.
        EXPECT_EQ(agent.GetCompleteTime(1), 0u);
        EXPECT_EQ(agent.GetRemainingUsageTime(4), 0u);
        EXPECT_EQ(agent.GetRemainCapacity(1), 0u);
        EXPECT_EQ(agent.GetRemainBatPer(1), 0.0f);
    }
}

TEST_F(BatAgentTest, WithoutABatteryTheTimesAreUnknownAndTheCapacityZero) {
    // An empty list empties every slot, so Setup still succeeds but finds no battery.
    Bays({});
    CBatAgent agent;
    ASSERT_EQ(agent.Setup(), 0);
    EXPECT_EQ(agent.GetBatteryCount(), 0u);
    // Index 0 still asks the system state, which holds no battery, so the times are unknown rather
    // than the 0 other indexes give.
    EXPECT_EQ(agent.GetCompleteTime(0), kUnknownTime);
    EXPECT_EQ(agent.GetRemainingUsageTime(0), kUnknownTime);
    EXPECT_EQ(agent.GetRemainCapacity(0), 0u);
    EXPECT_EQ(agent.GetRemainBatPer(0), 0.0f);
}

}  // namespace
