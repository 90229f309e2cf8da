#pragma once

#include <vector>

#include "chain/chain_constants.hpp"
#include "rxns_call/rxns_call.hpp"

namespace rxnscheck {

using decaychain::PerSpecies;

// One set of inputs of a call: the four amounts and the four divisors.
struct CallInputs {
    const char* kind;  // which family it comes from, for reports
    PerSpecies amounts, divisors;
};

// The inputs the law-bound checks feed a plug-in: every pair of special values (±0, the
// smallest and largest subnormals, the smallest normal, ±huge, ±infinity, NaN, tiny,
// negative), random bit patterns, and cases whose bits change if a multiply-add is fused or
// a division is done as a multiplication by the reciprocal, found for constants `k`. The same
// list every run: the random parts come from fixed seeds.
std::vector<CallInputs> generated_inputs(const chain::ChainConstants& k);

// Zero divisors, NaN and infinities in every position: inputs on which a plug-in must neither
// crash nor hang.
std::vector<CallInputs> hostile_inputs();

}  // namespace rxnscheck
