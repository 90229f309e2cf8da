#include "cellchain/latched_constants.hpp"

namespace cellchain {

// Only ever runs before the latch is set, on the first call or calls of a fresh load.
void ConstantsLatch::latch_slow(const double* host_constants) {
    int expected = kUnlatched;
    if (state_.compare_exchange_strong(expected, kLatching, std::memory_order_acquire)) {
        // host_constants is indexed from 1 by the host.
        constants_ = {host_constants[0], host_constants[1], host_constants[2], host_constants[3],
                      host_constants[4]};
        state_.store(kLatched, std::memory_order_release);
        return;
    }
    while (state_.load(std::memory_order_acquire) != kLatched) {
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace cellchain
