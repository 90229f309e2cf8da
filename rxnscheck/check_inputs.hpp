#pragma once

#include <vector>

#include "chain/cell_values.hpp"
#include "chain/chain_constants.hpp"
#include "rxns_call/rxns_call.hpp"
#include "rxnscheck/check.hpp"
#include "rxnscheck/generated_inputs.hpp"

// What many checks call a plug-in with, and what the rate law gives for it.
namespace rxnscheck {

// The grid the checks' hosts describe: small, every extent its own.
inline const chain::GridExtents kCheckGrid{3, 4, 2};

// The rate law's rates for inputs `c` under constants `k`.
PerSpecies law_rates(const chain::ChainConstants& k, const CallInputs& c);

// The inputs of the checks that do not hold rates to the law: the generated set for a fixed
// plug-in's constants (any set does for a plug-in whose law is its own; every set includes
// every special value), without the inputs the plug-in hung on.
std::vector<CallInputs> law_free_inputs(const Target& t);

}  // namespace rxnscheck
