#pragma once

#include <array>
#include <cstdint>

#include "chain/rxns.h"

namespace testsupport {

// The fifteen references of one RXNS call, in the host's order. Everything a plug-in does not
// use stays null, so a plug-in that touched it would fault.
struct RxnsArgs {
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
};

inline std::int32_t call_rxns(rxns_fn rxns, const RxnsArgs& a) {
    return rxns(a.host_arg_1, a.host_arg_2, a.cell_index_1, a.cell_index_2, a.cell_index_3,
                a.amounts, a.rates, a.host_arg_8, a.host_arg_9, a.divisors, a.host_constants,
                a.grid_extent_3, a.grid_extent_2, a.grid_extent_1, a.cell_values);
}

using Species = std::array<double, 4>;

// The usual fixedchain call: amounts and divisors in, rates out, everything else null.
inline Species species_rates(rxns_fn rxns, const Species& amounts, const Species& divisors) {
    Species rates{};
    RxnsArgs args;
    args.amounts = amounts.data();
    args.divisors = divisors.data();
    args.rates = rates.data();
    call_rxns(rxns, args);
    return rates;
}

}  // namespace testsupport
