#pragma once

#include <span>

#include "chain/chain_constants.hpp"
#include "chainhost/engine/chain_amounts.hpp"

namespace chainhost {

// The linear system the plug-ins' rate law integrates to: dc/dt = A c with A lower
// bidiagonal, A(n, n) = -decay[n] and A(n, n - 1) = gain[n], where for species n
//   decay[n] = kn / dn               (the species decays at its own rate over its divisor)
//   gain[n]  = yn * k(n-1) / dn      (it gains its yield of what its parent loses)
// gain[0] is 0: species 1 has no parent.
struct LinearChain {
    PerSpecies decay;
    PerSpecies gain;
};

LinearChain linear_chain(const chain::ChainConstants& constants, const PerSpecies& divisors);

// c(t) = exp(A t) c(0), exactly as mathematics has it, to within a few units in the last
// place. Entry (n, m) of exp(A t) is (gain[m+1] t)...(gain[n] t) times the divided difference
// of exp over the nodes -decay[m] t ... -decay[n] t. Those divided differences are computed
// without dividing by differences of nearly equal rates (which the textbook Bateman formula
// does, and which fails when two rates coincide or nearly coincide).
PerSpecies chain_solution(const LinearChain& chain, const PerSpecies& initial, double t);

// The divided difference exp[x0, ..., xn] of the exponential over up to four nodes, in any
// order, coincident or not. Accurate to a few units in the last place for all finite nodes.
double exp_divided_difference(std::span<const double> nodes);

}  // namespace chainhost
