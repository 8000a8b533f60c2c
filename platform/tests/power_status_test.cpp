// The notebook's power source and the power status computed from it, on a test clock.

#include "platform/power_status.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "temp_machine.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(PowerStatusTest, unit);

namespace platform {
namespace {

using testing::TempMachine;

// The power clock counts milliseconds, so one hour is 3,600,000.
constexpr std::int64_t kHour = 3600 * 1000;

// Each test runs on a fresh machine whose battery charge moves only when Advance moves m_now. The
// destructor clears the clock before the members are destroyed, so the lambda never reads a dead
// fixture.
class PowerStatusTest : public ::testing::Test {
  protected:
    PowerStatusTest() {
        notebook::SetPowerClock([this] { return m_now; });
    }
    ~PowerStatusTest() override { notebook::SetPowerClock(nullptr); }

    void Advance(std::int64_t milliseconds) { m_now += milliseconds; }

    SYSTEM_POWER_STATUS Status() {
        SYSTEM_POWER_STATUS status{};
        EXPECT_TRUE(GetSystemPowerStatus(&status));
        return status;
    }

    SYSTEM_BATTERY_STATE BatteryState() {
        SYSTEM_BATTERY_STATE state{};
        EXPECT_EQ(CallNtPowerInformation(SystemBatteryState, nullptr, 0, &state, sizeof state),
                  STATUS_SUCCESS);
        return state;
    }

    // A battery of 10000 mWh at the given charge and rate, alone in the notebook.
    void OneBattery(unsigned percent, DWORD rate) {
        // Slot 1 holds the factory battery, so this replaces its values.
        notebook::BatteryChange change;
        change.present = true;
        change.fullCapacity = 10000;
        change.percent = percent;
        change.rate = rate;
        ASSERT_TRUE(notebook::ChangeBattery(1, change));
    }

    std::int64_t m_now = 1'000'000'000'000;
    TempMachine m_machine;
};

TEST_F(PowerStatusTest, FactoryNotebookIsOnMainsWithAFullBattery) {
    auto status = Status();
    EXPECT_EQ(status.ACLineStatus, AC_LINE_ONLINE);
    EXPECT_EQ(status.BatteryLifePercent, 100);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_HIGH);
    EXPECT_EQ(status.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);
    auto source = notebook::ReadPowerSource();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->batteries.size(), 6u);
    EXPECT_TRUE(source->batteries[0].present);
    EXPECT_FALSE(source->batteries[1].present);
    EXPECT_EQ(source->batteries[0].chemistry, L"LION");
}

TEST_F(PowerStatusTest, ChargeFallsOnBatteryAtItsRate) {
    OneBattery(50, 2000);
    ASSERT_TRUE(notebook::SetAcOnline(false));
    auto status = Status();
    EXPECT_EQ(status.ACLineStatus, AC_LINE_OFFLINE);
    EXPECT_EQ(status.BatteryLifePercent, 50);
    EXPECT_EQ(status.BatteryFlag, 0);
    // 5000 mWh at 2000 mW: two and a half hours; the full battery lasts five.
    EXPECT_EQ(status.BatteryLifeTime, 9000u);
    EXPECT_EQ(status.BatteryFullLifeTime, 18000u);

    // One hour at 2000 mW takes 2000 of 5000 mWh. That leaves 3000 mWh (30%, flagged low), which
    // lasts 3000 / 2000 h, or 5400 s. The rate reads back as -2000 because the battery is
    // discharging.
    Advance(kHour);
    status = Status();
    EXPECT_EQ(status.BatteryLifePercent, 30);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_LOW);
    EXPECT_EQ(status.BatteryLifeTime, 5400u);
    auto state = BatteryState();
    EXPECT_FALSE(state.AcOnLine);
    EXPECT_TRUE(state.BatteryPresent);
    EXPECT_TRUE(state.Discharging);
    EXPECT_FALSE(state.Charging);
    EXPECT_EQ(state.MaxCapacity, 10000u);
    EXPECT_EQ(state.RemainingCapacity, 3000u);
    EXPECT_EQ(static_cast<std::int32_t>(state.Rate), -2000);
    EXPECT_EQ(state.EstimatedTime, 5400u);

    // 1.4 h at 2000 mW is 2800 mWh, so 200 mWh (2%) is left. At that level the low and critical
    // flags are both set.
    Advance(kHour * 14 / 10);  // 200 mWh left
    status = Status();
    EXPECT_EQ(status.BatteryLifePercent, 2);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL);
    // An empty battery stays empty, and still powers the notebook: it is discharging, with no
    // time left.
    Advance(10 * kHour);
    EXPECT_EQ(Status().BatteryLifePercent, 0);
    EXPECT_EQ(Status().BatteryLifeTime, 0u);
    EXPECT_EQ(BatteryState().RemainingCapacity, 0u);
    EXPECT_TRUE(BatteryState().Discharging);
}

TEST_F(PowerStatusTest, MainsPowerChargesUpToFull) {
    OneBattery(40, 3000);
    ASSERT_TRUE(notebook::SetAcOnline(false));
    // Half an hour at 3000 mW off 4000 mWh.
    Advance(kHour / 2);  // falls to 2500 mWh
    ASSERT_TRUE(notebook::SetAcOnline(true));
    EXPECT_EQ(Status().BatteryLifePercent, 25);
    // The same 3000 mW now charges: 2500 + 3000 = 5500 mWh. While charging, no time left is
    // estimated.
    Advance(kHour);  // rises to 5500 mWh
    auto state = BatteryState();
    EXPECT_EQ(state.RemainingCapacity, 5500u);
    EXPECT_TRUE(state.Charging);
    EXPECT_EQ(state.Rate, 3000u);
    EXPECT_EQ(state.EstimatedTime, BATTERY_LIFE_UNKNOWN);
    // Five hours would add 15000 mWh, but the charge stops at 10000 and charging ends.
    Advance(5 * kHour);
    auto status = Status();
    EXPECT_EQ(status.BatteryLifePercent, 100);
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_HIGH);
    EXPECT_FALSE(BatteryState().Charging);
}

// Charges and rates add across batteries: 10000 + 5000 of 10000 + 20000 mWh, drained at 1000 +
// 3000 mW. 15000 / 4000 h is 3.75 h, or 13500 s.
TEST_F(PowerStatusTest, TwoBatteriesCountTogether) {
    OneBattery(100, 1000);
    notebook::BatteryChange second;
    second.present = true;
    second.fullCapacity = 20000;
    second.percent = 25;
    second.rate = 3000;
    ASSERT_TRUE(notebook::ChangeBattery(2, second));
    ASSERT_TRUE(notebook::SetAcOnline(false));
    auto status = Status();
    // 15000 of 30000 mWh, falling at 4000 mW.
    EXPECT_EQ(status.BatteryLifePercent, 50);
    EXPECT_EQ(status.BatteryLifeTime, 13500u);
    auto state = BatteryState();
    EXPECT_EQ(state.MaxCapacity, 30000u);
    EXPECT_EQ(static_cast<std::int32_t>(state.Rate), -4000);
}

TEST_F(PowerStatusTest, NoBatteryPresent) {
    notebook::BatteryChange absent;
    absent.present = false;
    // Removing the only battery leaves the notebook with none.
    ASSERT_TRUE(notebook::ChangeBattery(1, absent));
    auto status = Status();
    EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
    EXPECT_EQ(status.BatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
    EXPECT_FALSE(BatteryState().BatteryPresent);
    // The charge the battery had comes back with it.
    notebook::BatteryChange back;
    back.present = true;
    // Only present is set here, so the 100% seen below is the charge kept from before removal.
    ASSERT_TRUE(notebook::ChangeBattery(1, back));
    EXPECT_EQ(Status().BatteryLifePercent, 100);
}

// Each refused change must leave battery 1 exactly as OneBattery set it.
TEST_F(PowerStatusTest, BadChangesAreRefusedAndChangeNothing) {
    OneBattery(60, 1500);
    struct Case {
        int slot;
        notebook::BatteryChange change;
    };
    notebook::BatteryChange percent;
    // A percentage above 100.
    percent.percent = 101;
    notebook::BatteryChange rate;
    rate.rate = 1000001;
    notebook::BatteryChange capacity;
    capacity.fullCapacity = 1000000;
    capacity.percent = 10;
    // A valid change, sent below to slots 0 and 7, which lie outside the six battery slots.
    notebook::BatteryChange fine;
    fine.percent = 10;
    // clang-format off
    const Case cases[] = {
        {1, percent},
        {1, rate},
        {1, capacity},
        {0, fine},
        {7, fine},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(notebook::ChangeBattery(c.slot, c.change, &why));
        // Every refusal must explain itself through the optional out string.
        EXPECT_FALSE(why.empty());
    }
    auto source = notebook::ReadPowerSource();
    ASSERT_TRUE(source);
    // Slot 1 is stored as batteries[0].
    EXPECT_EQ(source->batteries[0].Percent(), 60u);
    EXPECT_EQ(source->batteries[0].rate, 1500u);
    EXPECT_EQ(source->batteries[0].fullCapacity, 10000u);
}

TEST_F(PowerStatusTest, CallNtPowerInformationChecksItsBuffers) {
    SYSTEM_BATTERY_STATE state{};
    int input = 0;
    // An output buffer one byte short of the structure.
    EXPECT_EQ(CallNtPowerInformation(SystemBatteryState, nullptr, 0, &state, sizeof state - 1),
              STATUS_BUFFER_TOO_SMALL);
    // SystemBatteryState takes no input, so an input buffer is refused.
    EXPECT_EQ(
        CallNtPowerInformation(SystemBatteryState, &input, sizeof input, &state, sizeof state),
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(CallNtPowerInformation(SystemBatteryState, nullptr, 0, nullptr, sizeof state),
              STATUS_INVALID_PARAMETER);
    // Only some information levels are answered; this one is not.
    EXPECT_EQ(CallNtPowerInformation(SystemPowerCapabilities, nullptr, 0, &state, sizeof state),
              STATUS_NOT_IMPLEMENTED);
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PowerStatusTest, DescriptionNamesEveryPart) {
    ASSERT_TRUE(notebook::SetAcOnline(false));
    auto lines = notebook::DescribePowerState();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], L"mains      off");
    EXPECT_NE(lines[1].find(L"battery 1  present, 100%"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"SANYO AS09A41 serial 08401 made 2009-03-16, 2982 dK"),
              std::wstring::npos);
    EXPECT_NE(lines[1].find(L"discharging at 9000 mW"), std::wstring::npos);
    for (int bay = 2; bay <= notebook::kBatterySlots; ++bay)
        EXPECT_EQ(lines[bay], L"battery " + std::to_wstring(bay) + L"  absent");
    EXPECT_EQ(lines[7], L"hibernate  allowed");
}

}  // namespace
}  // namespace platform
