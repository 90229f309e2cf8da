#pragma once

#include <array>
#include <cstdint>

#include "decaychain/rxns.h"

namespace decaychain {

// One double per species, species 1..4 at index 0..3: the amounts, rates or divisors of one
// cell, as the four-entry arrays RXNS takes. Hosts, tests and the validator all name it so.
using PerSpecies = std::array<double, 4>;

// The fifteen references of one RXNS call, in the order the host passes them, and the call
// itself. Whatever a caller leaves unset stays null, so a plug-in that touched an argument it
// must ignore would fault. Hosts, tests, benchmarks and the validator all call through this,
// so the argument order is written out once.
struct RxnsCall {
    const std::int32_t* host_arg_1 = nullptr;
    const std::int32_t* host_arg_2 = nullptr;
    const std::int32_t* cell_index_1 = nullptr;
    const std::int32_t* cell_index_2 = nullptr;
    const std::int32_t* cell_index_3 = nullptr;
    const double* amounts = nullptr;
    double* rates = nullptr;
    const void* host_arg_8 = nullptr;
    const void* host_arg_9 = nullptr;
    const double* divisors = nullptr;
    const double* host_constants = nullptr;
    const std::int32_t* grid_extent_3 = nullptr;
    const std::int32_t* grid_extent_2 = nullptr;
    const std::int32_t* grid_extent_1 = nullptr;
    const double* cell_values = nullptr;

    // The arguments in call order, as an assembly caller pushes them.
    static constexpr int kArguments = 15;
    void to_array(const void* (&out)[kArguments]) const {
        const void* all[kArguments] = {host_arg_1,    host_arg_2,    cell_index_1,   cell_index_2,
                                       cell_index_3,  amounts,       rates,          host_arg_8,
                                       host_arg_9,    divisors,      host_constants, grid_extent_3,
                                       grid_extent_2, grid_extent_1, cell_values};
        for (int n = 0; n < kArguments; ++n) out[n] = all[n];
    }

    std::int32_t call(rxns_fn rxns) const {
        return rxns(host_arg_1, host_arg_2, cell_index_1, cell_index_2, cell_index_3, amounts,
                    rates, host_arg_8, host_arg_9, divisors, host_constants, grid_extent_3,
                    grid_extent_2, grid_extent_1, cell_values);
    }
};

}  // namespace decaychain
