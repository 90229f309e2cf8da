#pragma once

#include <atomic>

#include "chain/chain_constants.hpp"

namespace cellchain {

// The five constants copied from host_constants on the first call after load: k1 k2 y2 y3 y4.
struct HostConstants {
    double k1, k2, y2, y3, y4;
};

// The latch: unlatched at load (zero-initialised data, no constructor runs), set once by the
// first call, read-only afterwards. Concurrent first calls all compute with the one set that
// the winning call copied: a loser waits for the winner's release store. Once latched, a call
// does one acquire load (a plain load on x86) and no read-modify-write.
class ConstantsLatch {
   public:
    const HostConstants& latch(const double* host_constants) {
        if (state_.load(std::memory_order_acquire) != kLatched) latch_slow(host_constants);
        return constants_;
    }

   private:
    enum : int { kUnlatched = 0, kLatching = 1, kLatched = 2 };
    // Inline on purpose: a call here, even one never taken, would make every call of RXNS save
    // and restore the registers that live across it.
    inline void latch_slow(const double* host_constants);

    std::atomic<int> state_{kUnlatched};
    HostConstants constants_{};
};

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
