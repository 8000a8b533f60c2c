// The tuners that reach no hardware answer the same whatever they are asked.

#include <gtest/gtest.h>

#include <memory>

#include "DisplayAgent.h"
#include "test_labels.h"

// Calls both classes directly with no set-up and compares every answer against fixed values; the
// version is also read through a CPavlibBase pointer.
PAVREL_SUITE_LABELS(TunerStubTest, unit);

namespace {

TEST(TunerStubTest, DisplayAgentAnswersMinusOneAndEblTunerZero) {
    CDisplayAgent display;
    CEblTuner tuner;
    struct Case {
        const char* szCall;
        long lDisplay;
        long lTuner;
    };
    // clang-format off
    const Case cases[] = {
        {"GetEblLevel",        display.GetEblLevel(),          tuner.GetEblLevel()},
        {"SetEblLevel(50)",    display.SetEblLevel(50),        tuner.SetEblLevel(50)},
        {"SetEblLevel(-1)",    display.SetEblLevel(-1),        tuner.SetEblLevel(-1)},
        {"CheckSupportStatus", static_cast<long>(display.CheckSupportStatus()),
                               static_cast<long>(tuner.CheckSupportStatus())},
    };
    // clang-format on
    const long lExpectedDisplay[] = {-1, -1, -1, 0};
    // The calls ran in order while the array was being built. CDisplayAgent answers -1 to each
    // except CheckSupportStatus, which gives 0, while CEblTuner answers 0 to all of them, the
    // level -1 included.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].szCall);
        EXPECT_EQ(cases[i].lDisplay, lExpectedDisplay[i]);
        EXPECT_EQ(cases[i].lTuner, 0);
    }
}

TEST(TunerStubTest, EveryGraphicsClassReports1000) {
    std::unique_ptr<CPavlibBase> pDisplay = std::make_unique<CDisplayAgent>();
    std::unique_ptr<CPavlibBase> pTuner = std::make_unique<CEblTuner>();
    EXPECT_EQ(pDisplay->GetVersion(), 1000u);
    EXPECT_EQ(pTuner->GetVersion(), 1000u);
    // A copy made from the base pointer, cast back to its class, reports the same version.
    CDisplayAgent copy(*static_cast<CDisplayAgent*>(pDisplay.get()));
    EXPECT_EQ(copy.GetVersion(), 1000u);
}

}  // namespace
