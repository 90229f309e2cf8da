#pragma once

#include <array>
#include <limits>
#include <optional>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/linear_probe.hpp"

namespace chainhost {

// exp(rate t) for one t, for the last rate of each species asked for, so that cells sharing a
// rate (most rates are the same in every cell) share its exp: the same bits as computing it
// again, so sharing depends on nothing but the cells of the chunk.
// exp(rate t) is exp(x) (1 + r), x = rate t rounded and r = rate t - x exactly (Dekker's
// product, no fused multiply-add: the Windows run-times' is not correctly rounded), so that
// rounding x costs nothing: within 4 units of roundoff of exp(rate t) (std::exp taken to be
// within one unit in the last place, 2 u, which the 50-digit tests check on every build;
// 1 + r and the product round once each;
// exp(r) - (1 + r) is below (|x| u)^2). Where the product cannot be split exactly (|x| below
// 2^-960, a factor above 2^990) r is left out and `extra_units` is |x|: exp(x) is then within
// 2 + |x| units of exp(rate t).
class NodeExps {
   public:
    explicit NodeExps(double t);
    struct Node {
        double x = 0;            // rate t, rounded
        double e = 0;            // exp(rate t)
        double extra_units = 0;  // 0, or |x| when r was left out
        // What the Bateman sum's bound weighs the exp by (ChainPropagator::wide), worked out
        // once for every cell that shares the rate.
        double weight = 0;
    };
    // Kept in the slot of `species` (where the same species of the next cell will look first).
    const Node& of(int species, double rate) {
        const std::size_t own = std::size_t(species);
        return rate_[own] == rate ? node_[own] : another(own, rate);
    }
    double t() const { return t_; }

   private:
    const Node& another(std::size_t own, double rate);

    double t_;
    // t split for Dekker's product once, not for every rate: t_high_ + t_low_ = t exactly;
    // t_splits_: |t| <= 2^990, where the split cannot overflow.
    double t_high_ = 0, t_low_ = 0;
    bool t_splits_ = false;
    std::array<double, 4> rate_;
    std::array<Node, 4> node_{};
};

// exp(A t) c(0) for one cell whose operator is a chain (A lower bidiagonal: nothing but
// A(n, n) and A(n, n - 1)), from amounts fixed for the whole run. What does not depend on t is
// worked out once, so an output time costs one or four exps and a few dozen multiply-adds:
//   - nodes within 1 of each other (spread (max A(n, n) - min A(n, n)) t <= 1): the Taylor
//     series of every divided difference about the smallest node, all terms positive, one exp;
//   - otherwise the Bateman sum amount_n = sum_j B(n, j) exp(A(j, j) t), its coefficients
//     computed once, kept only where an a-posteriori bound on its rounding error is within
//     kBatemanAllowance of the amount (see wide()); each other amount by the same series while
//     the spread is at most 8, past that by the divided differences (exact_propagation's
//     triangular_amount), with the same exps.
// Every output time is computed from the start, so errors do not grow with their number, and
// which path an amount takes depends only on the cell and t, never on the other output times
// or on the thread. Per cell it keeps 20 doubles (the coefficients and their magnitudes).
class ChainPropagator {
   public:
    // Empty when A is not a chain: exact_amounts propagates it.
    static std::optional<ChainPropagator> make(const RateMatrix& a, const PerSpecies& initial);

    // At time exps.t(); a and initial are those it was made from (kept by the caller, who
    // has them anyway, rather than twice).
    PerSpecies at(NodeExps& exps, const RateMatrix& a, const PerSpecies& initial) const;

    // The largest error the Bateman sum is kept with, relative to the amount: 2^-44, some
    // 5.7e-14 (512 units of roundoff).
    static constexpr double kBatemanAllowance = 0x1p-44;

    // The terms past the first the narrow series takes at a spread of at most 8.
    static int series_terms(double spread);

    // Bateman coefficient B(n, j), j <= n, and the sum of the absolute values of the terms it
    // was summed from, which the Bateman sum's bound takes it to be within 15 u of.
    double coefficient(int n, int j) const { return coefficient_[packed(n, j)]; }
    double magnitude(int n, int j) const { return magnitude_[packed(n, j)]; }

   private:
    ChainPropagator() = default;
    static constexpr std::size_t packed(int n, int j) { return std::size_t(n * (n + 1) / 2 + j); }
    PerSpecies narrow(double t, double base, int terms, double lowest, const RateMatrix& a,
                      const PerSpecies& initial) const;
    PerSpecies wide(NodeExps& exps, const RateMatrix& a, const PerSpecies& initial, int lowest,
                    double spread) const;

    // Packed by row, (n, j) at n (n + 1) / 2 + j for j <= n: the Bateman coefficients and the
    // sum of the absolute values of the terms each was summed from.
    std::array<double, 10> coefficient_{}, magnitude_{};
    int lowest_ = 0;          // the species of the smallest A(n, n)
    double rate_spread_ = 0;  // max A(n, n) - min A(n, n)
};

}  // namespace chainhost
