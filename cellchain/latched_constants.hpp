#pragma once

#include <atomic>

#include "chain/chain_constants.hpp"
#include "chain/packed_chain_rates.hpp"

namespace cellchain {

// The five constants copied from host_constants (k1 k2 y2 y3 y4) on the first call after
// load, kept as the packed rate law reads them: (k1, k2) and (y3, y4) as aligned pairs.
struct alignas(16) HostConstants {
    double k1, k2, y3, y4, y2;

    // The rate law's constants at a cell with these k3 and k4.
#if CHAIN_PACKED_RATE_LAW
    chain::PackedConstants for_cell(const double& k3, const double& k4) const {
        return {_mm_load_pd(&k1), _mm_loadh_pd(_mm_load_sd(&k3), &k4), _mm_load_pd(&y3), y2};
    }
#else
    chain::ChainConstants for_cell(double k3, double k4) const {
        return {.k1 = k1, .k2 = k2, .k3 = k3, .k4 = k4, .y2 = y2, .y3 = y3, .y4 = y4};
    }
#endif
};

// The latch: unlatched at load (zero-initialised data, no constructor runs), set once by the
// first call, read-only afterwards. Concurrent first calls all compute with the one set that
// the winning call copied: a loser waits for the winner's release store. Once latched, a call
// does one acquire load (a plain load on x86) and no read-modify-write.
class ConstantsLatch {
   public:
    // One acquire load: a plain load on x86.
    bool latched() const { return state_.load(std::memory_order_acquire) == kLatched; }

    // Latches if no call has yet; returns once the constants are there, whoever copied them.
    inline void latch(const double* host_constants);

    // Only once latched() has been seen true (or latch() has returned).
    const HostConstants& constants() const { return constants_; }

   private:
    enum : int { kUnlatched = 0, kLatching = 1, kLatched = 2 };

    std::atomic<int> state_{kUnlatched};
    HostConstants constants_{};
};

// Only ever runs before the latch is set, on the first call or calls of a fresh load.
inline void ConstantsLatch::latch(const double* host_constants) {
    int expected = kUnlatched;
    if (state_.compare_exchange_strong(expected, kLatching, std::memory_order_acquire)) {
        // host_constants is indexed from 1 by the host.
        constants_ = {.k1 = host_constants[0],
                      .k2 = host_constants[1],
                      .y3 = host_constants[3],
                      .y4 = host_constants[4],
                      .y2 = host_constants[2]};
        state_.store(kLatched, std::memory_order_release);
        return;
    }
    while (!latched()) {
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace cellchain
