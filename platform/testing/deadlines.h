// Deadlines for tests that wait on something another thread or process brings about. A test
// never sleeps to let something happen and never asserts how long it took: it polls a condition
// up to a generous deadline and then checks the outcome. The deadline only bounds a failure, so
// it is long, and longer still in a sanitizer build, whose programs run several times slower.
#pragma once

#include <chrono>
#include <functional>

namespace platform::testing {

// How much slower this build's programs run than a plain build's (set by the build).
#ifndef PAVREL_TEST_TIME_SCALE
#define PAVREL_TEST_TIME_SCALE 1
#endif
inline constexpr int kTimeScale = PAVREL_TEST_TIME_SCALE;

// `wait` grown for this build: what a plain build on a busy machine needs at most, times the
// build's scale.
[[nodiscard]] constexpr std::chrono::milliseconds Generous(std::chrono::milliseconds wait) {
    return wait * kTimeScale;
}

// Polls `condition` every `pause` until it holds or Generous(`wait`) has passed; whether it held.
// A condition that starts a program or draws is polled less often.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds wait = std::chrono::seconds(30),
                             std::chrono::milliseconds pause = std::chrono::milliseconds(5));

}  // namespace platform::testing
