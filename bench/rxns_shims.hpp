#pragma once

#include <atomic>
#include <cstdint>

#include "decaychain/rxns.h"

// A function with RXNS's signature that stands between a host and a plug-in, for measuring the
// host: it forwards to `forwarded_rxns`, which must be set before a run and left alone during
// it (every thread of the run reads it).
namespace bench {

inline rxns_fn forwarded_rxns = nullptr;
inline std::atomic<std::uint64_t> forwarded_calls{0};

#define BENCH_RXNS_ARGUMENTS                                                                      \
    host_arg_1, host_arg_2, cell_index_1, cell_index_2, cell_index_3, amounts, rates, host_arg_8, \
        host_arg_9, divisors, host_constants, grid_extent_3, grid_extent_2, grid_extent_1,        \
        cell_values

// Counts the calls (an atomic on one cache line: for counting, not for timing).
inline std::int32_t RXNS_CALL counting_rxns(RXNS_PARAMETERS) {
    forwarded_calls.fetch_add(1, std::memory_order_relaxed);
    return forwarded_rxns(BENCH_RXNS_ARGUMENTS);
}

#undef BENCH_RXNS_ARGUMENTS

}  // namespace bench
