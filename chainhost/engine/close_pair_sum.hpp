#pragma once

#include <array>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/linear_probe.hpp"

namespace chainhost {

class ChainPropagator;

// A chain's Bateman sum with the terms of its two closest rates merged, for the amounts whose
// plain Bateman sum cancels because of them (two slow rates within 1/t of each other, the
// others far away: the sum's terms in exp(A(p, p) t) and exp(A(q, q) t) are huge and nearly
// opposite). With A(p, p) >= A(q, q) and w(x) = 1 / prod (x - A(i, i)) over the other species
// i of a path, the pair's two terms of the path are w(A(p, p)) E + w[A(p, p), A(q, q)]
// exp(A(q, q) t) (Leibniz's rule), where E = (exp(A(p, p) t) - exp(A(q, q) t)) / (A(p, p) -
// A(q, q)) is worked out without cancellation: by its all-positive series t exp(A(q, q) t)
// sum_k d^k / (k + 1)! for d = (A(p, p) - A(q, q)) t < 1 (by Horner's rule, with as many terms
// as d's binade needs), as the quotient past that. The coefficients of E and of exp(A(q, q) t)
// are made once per cell and block; the other terms are the Bateman sum's own. Coincident
// pairs are handled too (d = 0).
//
// Its rounding bound: each coefficient is within 16 u of the sum of the absolute values of its
// terms (a term of w[A(p, p), A(q, q)] is a sum of two products of three reciprocals: 13
// roundings with the path, three more to add up to four of them; the others are the Bateman
// sum's, within 15 u); the exps are within 3.5 u (BlockExps, with the products split exactly);
// E is within 14 u: as the series, Horner's rule within 3.3 u (every coefficient positive, each
// step's error shrunk by d h_(k+1) / h_k <= 0.42 in the next), d's two roundings 1.2 u, the exp
// and two products 5.5 u; as the quotient, the exps' errors grow by at most (e + 1) / (e - 1)
// and four roundings more; and the sum of five products rounds up to five times. So the
// computed amount is within
//     u (sum_j M(n, j) exp(A(j, j) t) 24.5 + M(n, E) E 35)
// of the exact one; the bound takes 25.5 and 36, covering the second-order terms and its own
// roundings, and 2^-1073 a term and 2^-1071 in all for steps that underflow.
class ClosePairSum {
   public:
    // a is a chain, initial its amounts and bateman the propagator made from them.
    ClosePairSum(const RateMatrix& a, const PerSpecies& initial, const ChainPropagator& bateman);

    // At each time times[k], k < count, for the species in wanted[k] (bit n for species n),
    // given exps[j][k] = exp(A(j, j) times[k]) (BlockExps's, within 3.5 u): the amounts whose
    // bound is within `allowance` of them go to amounts[k * stride], and wanted[k] keeps their
    // bits alone.
    // Species before the later of the pair, times that are not above 0 and times or rates past
    // 2^990 (whose exps carry more than 3.5 u) are never kept. All the times in one pass, none
    // waiting on the one before; what each gives depends on its own time alone.
    void keep(const double* times, const std::array<const double*, 4>& exps, std::size_t count,
              unsigned* wanted, PerSpecies* amounts, std::size_t stride, double allowance) const;

    // The two species merged: A(p, p) >= A(q, q), the closest pair of rates.
    int p() const { return p_; }
    int q() const { return q_; }

   private:
    int p_ = 0, q_ = 1;
    int later_ = 1;  // max(p, q): the amounts from it on have both rates in some path
    double gap_ = 0, reciprocal_gap_ = 0;
    bool usable_ = false;  // every |A(j, j)| <= 2^990
    // Per species from the later of the pair on: the coefficients of exp(A(j, j) t) (slot j) and
    // of E (slot 4), the sums of the absolute values of their terms, and what the bound allows
    // for steps that underflow.
    std::array<std::array<double, 5>, 4> coefficient_{}, magnitude_{};
    std::array<double, 4> slack_{};
};

}  // namespace chainhost
