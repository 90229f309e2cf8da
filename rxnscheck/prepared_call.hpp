#pragma once

#include <vector>

#include "chain/chain_constants.hpp"
#include "rxnscheck/guarded_host.hpp"

namespace rxnscheck {

// One call made over and over on guarded arrays built once, for the checks that make many
// calls (a long run, threads released together), where pages of their own for every call
// would cost more than the calls. The rates are set to a NaN no rate law stores before each
// call, so a call that leaves a rate unwritten shows.
class PreparedCall {
   public:
    PreparedCall(GuardedHost& host, chain::CellIndex cell, const CallInputs& inputs);
    PerSpecies call(rxns_fn rxns);
    // The cell values later calls are given (the host's array of the step).
    void call_values(const double* cell_values) { call_.cell_values = cell_values; }
    void call_host_constants(const double* host_constants) {
        call_.host_constants = host_constants;
    }
    const CallInputs& inputs() const { return inputs_; }
    chain::CellIndex cell() const { return cell_; }
    // "amounts [..], divisors [..] at cell (2, 1, 1)", the cell only where the model reads it.
    std::string describe() const;

   private:
    CallInputs inputs_;
    chain::CellIndex cell_;
    bool has_cell_;
    GuardedSpecies species_;
    decaychain::RxnsCall call_;
};

// The rate law's bits for `c` with constants `k`.
PerSpecies expected_rates(const chain::ChainConstants& k, const CallInputs& c);

// Inputs of ordinary magnitudes, each of `count` different from every other: what threads or
// a long run call with, so that a result computed from another call's inputs shows.
std::vector<CallInputs> distinct_inputs(int count, int family = 0);

}  // namespace rxnscheck
