#pragma once

#include <atomic>
#include <cstdint>

#include "chain/rxns.h"

// Functions with RXNS's signature that stand between a host and a plug-in, for measuring the
// host: they forward to `forwarded_rxns`, which must be set before a run and left alone during
// it (every thread of the run reads it).
namespace bench {

inline rxns_fn forwarded_rxns = nullptr;
inline std::atomic<std::uint64_t> forwarded_calls{0};

#define BENCH_RXNS_ARGUMENTS                                                                  \
    host_arg_1, host_arg_2, cell_index_1, cell_index_2, cell_index_3, amounts, rates,        \
        host_arg_8, host_arg_9, divisors, host_constants, grid_extent_3, grid_extent_2,      \
        grid_extent_1, cell_values

// Counts the calls (an atomic on one cache line: for counting, not for timing).
inline std::int32_t RXNS_CALL counting_rxns(RXNS_PARAMETERS) {
    forwarded_calls.fetch_add(1, std::memory_order_relaxed);
    return forwarded_rxns(BENCH_RXNS_ARGUMENTS);
}

// Calls the plug-in once, as a host does, but from one more call level: the baseline of
// twice_rxns, so that the difference between the two is one call of the plug-in and nothing
// of the shim.
inline std::int32_t RXNS_CALL once_rxns(RXNS_PARAMETERS) {
    return forwarded_rxns(BENCH_RXNS_ARGUMENTS);
}

// Calls the plug-in twice with the same arguments. The rates are a pure function of the
// inputs, so the second call stores what the first did and the host's integration takes the
// very same steps: a run through twice_rxns takes longer than one through once_rxns by the
// time the run spends in RXNS.
inline std::int32_t RXNS_CALL twice_rxns(RXNS_PARAMETERS) {
    forwarded_rxns(BENCH_RXNS_ARGUMENTS);
    return forwarded_rxns(BENCH_RXNS_ARGUMENTS);
}

#undef BENCH_RXNS_ARGUMENTS

}  // namespace bench
