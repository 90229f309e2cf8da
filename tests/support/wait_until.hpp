#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Long enough that a hold ending at its limit shows as a timed-out hold, not as a pass.
constexpr auto kNever = std::chrono::milliseconds(20000);

// False if `ready` is not true within kNever.
inline bool wait_until(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + kNever;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace test_support
