/*
 * Makes repeated calls of one plug-in on arrays built once, and supplies the inputs and the
 * expected rates to judge them by. The constructor wires the arrays into call_, and call refills
 * the rates and copies them out, so one object must not serve two threads at once.
 */
#include "rxnscheck/prepared_call.hpp"

#include "chain/chain_rates.hpp"
#include "contract/bits.hpp"

namespace rxnscheck {

PreparedCall::PreparedCall(GuardedHost& host, chain::CellIndex cell, const CallInputs& inputs)
    : inputs_(inputs), cell_(cell), has_cell_(false), species_(inputs), call_(host.call_at(cell)) {
    species_.into(call_);
    // A null index pointer means this call carries no cell, so describe leaves it out.
    has_cell_ = call_.cell_index_1 != nullptr;
}

PerSpecies PreparedCall::call(rxns_fn rxns) {
    for (int n = 0; n < 4; ++n) call_.rates[n] = contract::from_bits(0x7FF4A5A5A5A5A5A5);
    call_plugin(rxns, call_);
    return {call_.rates[0], call_.rates[1], call_.rates[2], call_.rates[3]};
}

std::string PreparedCall::describe() const {
    std::string text = "amounts " + describe_rates(inputs_.amounts) + ", divisors " +
                       describe_rates(inputs_.divisors);
    return has_cell_ ? text + " at " + describe_cell(cell_) : text;
}

PerSpecies expected_rates(const chain::ChainConstants& k, const CallInputs& c) {
    const chain::SpeciesValues r =
        chain::compute_chain_rates(k, {c.amounts[0], c.amounts[1], c.amounts[2], c.amounts[3]},
                                   {c.divisors[0], c.divisors[1], c.divisors[2], c.divisors[3]});
    return {r.s1, r.s2, r.s3, r.s4};
}

std::vector<CallInputs> distinct_inputs(int count, int family) {
    std::vector<CallInputs> cases;
    for (int n = 0; n < count; ++n) {
        // Both grow with n, so cases differ within a family: n = 0 gives a = 1, n = 7 gives a = 2.
        // `family` shifts both.
        const double a = 1.0 + n / 7.0 + family * 0.031, d = 1.0 + n / 13.0 + family * 0.017;
        cases.push_back(
            {"ordinary", {a, 2 * a + 0.5, 3.25 * a, 4 + a / 3}, {d, 1.5 * d, 2 + d / 5, 2.5 * d}});
    }
    return cases;
}

}  // namespace rxnscheck
