#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "chainhost/engine/chain_amounts.hpp"
#include "chainhost/engine/linear_probe.hpp"

namespace chainhost {

// exp(rate t) at each output time t of a block (up to kMaxTimes of them), for the last rates
// asked for, so that cells sharing a rate (most rates are the same in every cell) share its
// exps: the same bits as computing them again, so sharing depends on nothing but the cells of
// the chunk. Each rate's exps over the block are one loop with no branch (vectorised).
// exp(rate t) is exp(x) (1 + r), x = rate t rounded and r = rate t - x exactly (Dekker's
// product, no fused multiply-add: the Windows run-times' is not correctly rounded), so that
// rounding x costs nothing: within 3.5 units of roundoff of exp(rate t) (exp(x) by
// portable_exp, the same bits on every build, within kPortableExpUlps = 0.75 units in the
// last place, 1.5 u; 1 + r and the product round once each; exp(r) - (1 + r) is below
// (|x| u)^2). Where the product cannot be split exactly (|x| below 2^-960, a factor above
// 2^990) r is left out and `extra_units` is |x|: exp(x) is then within 1.5 + |x| units of
// exp(rate t).
class BlockExps {
   public:
    static constexpr std::size_t kMaxTimes = 32;
    // Blocks of fewer times are worked out one time at a time (the same bits), where setting
    // up the pairs of SSE2 registers would cost more than it saves.
    static constexpr std::size_t kPairsFrom = 4;
    // times[0..count), count from 1 to kMaxTimes; kept by the caller.
    BlockExps(const double* times, std::size_t count);
    struct Nodes {
        // Left uninitialised (a block may be one time, on a grid with many cells): what is
        // read is written first, the times of the block rounded up to an even count.
        std::array<double, kMaxTimes> e;  // exp(rate t)
        // What the Bateman sum's bound weighs the exp by (ChainPropagator::at), worked out
        // once for every cell that shares the rate: e (25.5 + extra_units) u + 2^-1073.
        std::array<double, kMaxTimes> weight;
    };
    // The exps of a cell's four rates A(j, j); rates it shares with the cell before are not
    // worked out again. Valid until the next call.
    std::array<const Nodes*, 4> of(const RateMatrix& a);
    std::size_t count() const { return count_; }
    double t(std::size_t k) const { return t_[k]; }
    const double* times() const { return t_.data(); }

   private:
    void place(const RateMatrix& a, unsigned missing, std::array<std::size_t, 4>& slot);
    void work_out(std::size_t slot, double rate);
    void work_out_pairs(Nodes& node, double rate, bool rate_splits, double rate_high,
                        double rate_low) const;

    std::size_t count_;
    std::array<double, kMaxTimes> t_;
    // Each t split for Dekker's product once, not for every rate: t_high_ + t_low_ = t
    // exactly where |t| <= 2^990 (where the split cannot overflow), 0 elsewhere; past the
    // block's times, to an even count, t is 0.
    std::array<double, kMaxTimes> t_high_, t_low_;
    std::array<double, 4> rate_;
    std::array<Nodes, 4> node_;
};

// exp(A t) c(0) for one cell whose operator is a chain (A lower bidiagonal: nothing but
// A(n, n) and A(n, n - 1)), from amounts fixed for the whole run. What does not depend on t is
// worked out once, so an output time costs one or four exps and a few dozen multiply-adds:
//   - nodes within 1 of each other (spread (max A(n, n) - min A(n, n)) t <= 1): the Taylor
//     series of every divided difference about the smallest node, all terms positive, one exp;
//   - otherwise the Bateman sum amount_n = sum_j B(n, j) exp(A(j, j) t), its coefficients
//     computed once, kept only where an a-posteriori bound on its rounding error is within
//     kBatemanAllowance of the amount (see at()); each other amount by the same series while
//     the spread is at most 8, past that by the Bateman sum with the terms of the two closest
//     rates merged (ClosePairSum) where its own bound says so, else by the divided differences
//     (exact_propagation's triangular_amount), with the same exps.
// Every output time is computed from the start, so errors do not grow with their number, and
// which path an amount takes depends only on the cell and t, never on the other output times
// or on the thread. Per cell it keeps 20 doubles (the coefficients and their magnitudes).
class ChainPropagator {
   public:
    // Empty when A is not a chain: exact_amounts propagates it.
    static std::optional<ChainPropagator> make(const RateMatrix& a, const PerSpecies& initial);

    // At each time exps.t(k) of the block, into amounts[k * stride]; a and initial are those it
    // was made from (kept by the caller, who has them anyway, rather than twice). The Bateman
    // sums and their bounds of every time are one loop over the block's times; the fallbacks
    // are taken only at the times that need them.
    void at(BlockExps& exps, const RateMatrix& a, const PerSpecies& initial, PerSpecies* amounts,
            std::size_t stride) const;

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
    // narrow at the block's times at[0..count), two or four of them at once where SSE2 is
    // there (the same bits), each into out[at[i] * stride] where unsure[at[i]] says.
    void narrow_at(const BlockExps& exps, const BlockExps::Nodes& base, const std::uint8_t* at,
                   std::size_t count, const RateMatrix& a, const PerSpecies& initial,
                   const std::array<unsigned, BlockExps::kMaxTimes>& unsure, PerSpecies* out,
                   std::size_t stride) const;
    void bateman_pairs(const std::array<const BlockExps::Nodes*, 4>& nodes, std::size_t count,
                       PerSpecies* amounts, std::size_t stride,
                       std::array<unsigned, BlockExps::kMaxTimes>& unsure) const;
    PerSpecies fall_back(double t, unsigned unsure, const PerSpecies& sums, const PerSpecies& e,
                         const RateMatrix& a, const PerSpecies& initial) const;
    void merge_close_pair(const BlockExps& exps,
                          const std::array<const BlockExps::Nodes*, 4>& nodes, std::size_t from,
                          const RateMatrix& a, const PerSpecies& initial, PerSpecies* amounts,
                          std::size_t stride,
                          std::array<unsigned, BlockExps::kMaxTimes>& unsure) const;

    // Packed by row, (n, j) at n (n + 1) / 2 + j for j <= n: the Bateman coefficients and the
    // sum of the absolute values of the terms each was summed from.
    std::array<double, 10> coefficient_{}, magnitude_{};
    int lowest_ = 0;          // the species of the smallest A(n, n)
    double rate_spread_ = 0;  // max A(n, n) - min A(n, n)
};

}  // namespace chainhost
