#pragma once

#include <cstdint>

#include "chain/chain_rates.hpp"
#include "chain/host_arrays.hpp"
#include "chain/packed_chain_rates.hpp"

namespace chain {

// Everything one RXNS call does once any latching is done: read the four amounts, complete
// the constants (from `constants_for_call`, which may read the host's per-cell values and
// returns ChainConstants or, where the packed law is built, PackedConstants), read the four
// divisors, then store the four rates. Every input is read before the first store, which is
// what lets a host pass one array as amounts and rates, or as divisors and rates.
template <class ConstantsForCall>
inline std::int32_t run_rxns(const double* amounts, double* rates, const double* divisors,
                             ConstantsForCall&& constants_for_call) {
#if CHAIN_PACKED_RATE_LAW
    store_packed_chain_rates(packed_constants(constants_for_call()), amounts, divisors, rates);
#else
    const SpeciesValues c = load_species(amounts);
    const ChainConstants k = constants_for_call();
    const SpeciesValues d = load_species(divisors);
    store_species(rates, compute_chain_rates(k, c, d));
#endif
    return 0;
}

}  // namespace chain
