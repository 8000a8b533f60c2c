/*
 * Polls a condition until a deadline scaled for the build.
 */
#include "deadlines.h"

#include <thread>

namespace platform::testing {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds wait,
               std::chrono::milliseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + Generous(wait);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(pause);
    }
    // One last check, so a condition that came true during the final pause still counts.
    return condition();
}

}  // namespace platform::testing
