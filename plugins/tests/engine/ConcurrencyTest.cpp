// Requests reach the engine on several host threads at once: no read-modify-write of a shared
// file or policy may lose another request's update.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(VistaConcurrencyTest, process);
PAVREL_SUITE_LABELS(XpConcurrencyTest, process);

namespace {

const int ROUNDS = 12;

// Runs each job on its own thread and waits for all of them.
void RunTogether(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::thread> threads;
    for (const auto& job : jobs)
        threads.emplace_back(job);
    for (std::thread& thread : threads)
        thread.join();
}

class XpConcurrencyTest : public XpEngineTest {};

TEST_F(XpConcurrencyTest, TheTwoHalvesOfAStoredValueAreWrittenTogetherWithoutLoss) {
    SetOptions(L"Thermal Throttle", {0, 50, 75, 100});
    const int nValues[] = {50, 75, 100, 0};
    RunTogether({
        [&] {
            CTestSchemeEx engine;
            for (int i = 0; i < ROUNDS; i++)
                engine.SetPwrVariable(2, 1, L"Thermal Throttle", nValues[i % 4]);
        },
        [&] {
            CTestSchemeEx engine;
            for (int i = 0; i < ROUNDS; i++)
                engine.SetPwrVariable(2, 0, L"Thermal Throttle", nValues[(i + 1) % 4]);
        },
    });
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(2, 1, L"Thermal Throttle"), nValues[(ROUNDS - 1) % 4]);
    EXPECT_EQ(engine.GetPwrVariable(2, 0, L"Thermal Throttle"), nValues[ROUNDS % 4]);
}

TEST_F(XpConcurrencyTest, FieldsOfOnePolicyChangedTogetherAreAllKept) {
    RunTogether({
        [] {
            CTestSchemeEx engine;
            for (int i = 0; i < ROUNDS; i++)
                engine.SetPwrVariable(2, 1, L"MonitorOffTimeOut", i % 2 ? 300 : 600);
        },
        [] {
            CTestSchemeEx engine;
            for (int i = 0; i < ROUNDS; i++)
                engine.SetPwrVariable(2, 0, L"DiskOffTimeOut", i % 2 ? 900 : 1200);
        },
    });
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(2, 1, L"MonitorOffTimeOut"), 300);
    EXPECT_EQ(engine.GetPwrVariable(2, 0, L"DiskOffTimeOut"), 900);
}

class VistaConcurrencyTest : public VistaEngineTest {};

TEST_F(VistaConcurrencyTest, TheActiveSchemeGetsOneSlotHoweverManyAskAtOnce) {
    std::vector<int> nAnswers(4, -2);
    std::vector<std::function<void()>> jobs;
    for (int& nAnswer : nAnswers)
        jobs.push_back([&nAnswer] { nAnswer = CTestSchemeEx().GetActivePwrScheme(0); });
    RunTogether(jobs);
    for (int nAnswer : nAnswers)
        EXPECT_EQ(nAnswer, 0);
    EXPECT_EQ(StoreValue(L"Schemes", L"SchemeMaxIndex"), L"1");
    EXPECT_EQ(StoreValue(L"Scheme 1", L"GUID"), L"<none>");
}

TEST_F(VistaConcurrencyTest, FirstReadsAndWritesOfOneValueDoNotUndoEachOther) {
    ASSERT_EQ(ActiveSlot(), 0);
    // One request writes the value while others read it for the first time: a read that found
    // it missing must not mark it missing over the write.
    RunTogether({
        [] { CTestSchemeEx().SetPwrVariable(0, 1, L"Wifi", 1); },
        [] { CTestSchemeEx().GetPwrVariable(0, 0, L"Wifi"); },
        [] { CTestSchemeEx().GetPwrVariable(0, 1, L"Wifi"); },
    });
    CTestSchemeEx engine;
    EXPECT_EQ(engine.GetPwrVariable(0, 1, L"Wifi"), 1);
}

}  // namespace
