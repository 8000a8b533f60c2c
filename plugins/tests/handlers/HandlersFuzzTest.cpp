// Random requests for the plugin's entry point on throw-away XP and Vista machines: nothing may
// crash, hang or write past a buffer. CI runs a few hundred inputs per version; a longer run by
// hand sets PAVREL_HANDLERS_FUZZ_INPUTS (inputs per version) and, to replay or vary a run,
// PAVREL_HANDLERS_FUZZ_SEED.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HandlersFuzzInput.h"
#include "test_labels.h"

PAVREL_SUITE_LABELS(HandlersFuzzTest, process, slow);

namespace {

using handlers_fuzz::CFuzzStage;

unsigned long FromEnvironment(const char* szName, unsigned long nDefault) {
    const char* szValue = std::getenv(szName);
    return szValue != nullptr && *szValue != '\0' ? std::strtoul(szValue, nullptr, 10) : nDefault;
}

// Ends the process with the input at hand when one input takes longer than this.
constexpr auto HANG_LIMIT = std::chrono::seconds(30);

class HandlersFuzzTest : public ::testing::TestWithParam<platform::WindowsVersion> {};

TEST_P(HandlersFuzzTest, RandomRequestsNeitherCrashNorHangNorWritePastABuffer) {
    unsigned long nInputs = FromEnvironment("PAVREL_HANDLERS_FUZZ_INPUTS", 400);
    unsigned long nSeed = FromEnvironment("PAVREL_HANDLERS_FUZZ_SEED", 20240611);
    CFuzzStage stage(GetParam(), true);
    ASSERT_TRUE(stage.Ready()) << stage.Error();

    std::atomic<long long> nLastProgress{0};
    std::atomic<bool> bDone{false};
    auto Now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    nLastProgress = Now();
    std::thread watchdog([&] {
        while (!bDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Now() - nLastProgress >
                std::chrono::duration_cast<std::chrono::milliseconds>(HANG_LIMIT).count()) {
                std::fprintf(stderr, "an input hangs: %s\n", stage.LastRequest().c_str());
                std::abort();
            }
        }
    });

    std::mt19937 random(static_cast<std::mt19937::result_type>(nSeed));
    std::vector<std::uint8_t> input;
    unsigned long nFailures = 0;
    for (unsigned long i = 0; i < nInputs && nFailures < 10; i++) {
        input.resize(random() % 2048);
        for (auto& b : input)
            b = static_cast<std::uint8_t>(random());
        std::string why;
        if (!stage.Run(input.data(), input.size(), &why)) {
            ADD_FAILURE() << "input " << i << ": " << why << "\n  " << stage.LastRequest();
            nFailures++;
        }
        nLastProgress = Now();
    }
    bDone = true;
    watchdog.join();
    std::printf("%lu inputs (seed %lu); statuses per request:\n%s", nInputs, nSeed,
                stage.Summary().c_str());
}

INSTANTIATE_TEST_SUITE_P(Versions, HandlersFuzzTest,
                         ::testing::Values(platform::WindowsVersion::Xp,
                                           platform::WindowsVersion::Vista),
                         [](const auto& test) {
                             return std::string(
                                 test.param == platform::WindowsVersion::Xp ? "Xp" : "Vista");
                         });

}  // namespace
