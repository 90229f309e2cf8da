/*
 * Gives checks their input list and, for a single input, the four rates the chain law yields.
 */
#include "rxnscheck/check_inputs.hpp"

#include "chain/chain_rates.hpp"
#include "rxnscheck/call_watch.hpp"

namespace rxnscheck {

PerSpecies law_rates(const chain::ChainConstants& k, const CallInputs& c) {
    const chain::SpeciesValues r =
        chain::compute_chain_rates(k, {c.amounts[0], c.amounts[1], c.amounts[2], c.amounts[3]},
                                   {c.divisors[0], c.divisors[1], c.divisors[2], c.divisors[3]});
    return {r.s1, r.s2, r.s3, r.s4};
}

std::vector<CallInputs> law_free_inputs(const Target& t) {
    // Inputs dropped here are counted, and run_here adds that count to the check's outcome, so a
    // shortened list does not go unmentioned.
    return without_hung_inputs(
        generated_inputs(t.model == Model::fixed
                             ? t.constants
                             : chain::ChainConstants{0.005, 0.003, 0.002, 0.001, 0.8, 0.75, 0.65}));
}

}  // namespace rxnscheck
