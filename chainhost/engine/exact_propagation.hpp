#pragma once

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/linear_probe.hpp"

namespace chainhost {

// Whether A has nothing above its diagonal: every chain and every branching network whose
// species are numbered parents first.
bool lower_triangular(const RateMatrix& a);

// c(t) = exp(A t) c(0), computed from the start for every t, so its error does not grow with
// the number of output times and its cost depends on neither t nor the stiffness of A.
//   - Lower-triangular A: entry (n, m) of exp(A t) is the sum, over every path
//     m = s_0 < s_1 < ... < s_k = n, of (A(s_1, s_0) t) ... (A(s_k, s_(k-1)) t) times the
//     divided difference of exp over A(s_0, s_0) t ... A(s_k, s_k) t (exp_divided_difference),
//     which is accurate to a few units in the last place however close or far apart the rates
//     are. With non-negative off-diagonal entries every term is non-negative, so each amount is
//     accurate to a few units in its own last place, however small it is.
//   - Any other A: Eigen's matrix exponential (scaling and squaring with a Pade approximant
//     of degree up to 13), whose result is exp(A t + E) with ||E||_1 <= u ||A t||_1 in exact
//     arithmetic; in floating point the error is normwise, about cond_exp(A t) u ||exp(A t)||,
//     so an amount far below the largest can lose relative accuracy. Its cost grows with
//     log2 ||A t||_1 (one squaring per doubling).
PerSpecies exact_amounts(const RateMatrix& a, const PerSpecies& initial, double t);

// Amount n alone of exact_amounts for a lower-triangular A with t > 0, the same bits, given
// exps[j] = exp(A(j, j) t).
double triangular_amount(const RateMatrix& a, const PerSpecies& initial, double t,
                         const PerSpecies& exps, int n);

}  // namespace chainhost
